#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Installs the build into a staging folder and packs it as a Debian package, then checks what
# both hold and that the packed exporter runs.
#   package_test.sh BUILD_DIR
set -eu
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "package_test: $*" >&2
  exit 1
}

cmake --install "$build" --prefix "$work/staged" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log" >&2; fail "cmake --install failed"; }
# What a distribution's package carries: programs, desktop entry and AppStream metadata,
# compressed manual pages, completion, and copyright, changelog and an example in its doc folder.
files="bin/querysheet bin/querysheet-export share/applications/querysheet.desktop
  share/metainfo/org.querysheet.QuerySheet.metainfo.xml
  share/man/man1/querysheet.1.gz share/man/man1/querysheet-export.1.gz
  share/bash-completion/completions/querysheet-export share/doc/querysheet/copyright
  share/doc/querysheet/changelog.gz share/doc/querysheet/examples/FDConnectionDefs.ini"
for f in $files; do
  [ -f "$work/staged/$f" ] || fail "cmake --install did not put $f in place"
done
[ -x "$work/staged/bin/querysheet-export" ] || fail "the installed exporter is not executable"
grep -qx 'Exec=querysheet' "$work/staged/share/applications/querysheet.desktop" ||
  fail "the desktop entry does not start querysheet"

(cd "$build" && cpack -G DEB -B "$work/pack") >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack -G DEB failed"; }
deb=$(ls "$work"/pack/*.deb)
dpkg-deb -c "$deb" >"$work/contents"
for f in $files; do
  grep -q " ./usr/$f\$" "$work/contents" || { cat "$work/contents" >&2; fail "the package lacks $f"; }
done
dpkg-deb -f "$deb" Package Version Architecture Depends Recommends >"$work/control"
depends=$(sed -n 's/^Depends: //p' "$work/control")
# The platform plugins and bash-completion too: a --no-install-recommends install must start.
for d in libqt6core6 libqt6sql6 libqt6sql6-sqlite libpq5 libc6 qt6-qpa-plugins bash-completion; do
  echo "$depends" | tr ',' '\n' | sed 's/^ *//; s/ .*//' | grep -qx "$d" ||
    { cat "$work/control" >&2; fail "the package does not depend on $d"; }
done
grep -q '^Recommends: .*libqt6sql6-psql' "$work/control" || fail "PostgreSQL driver not recommended"

dpkg-deb -x "$deb" "$work/root"
"$work/root/usr/bin/querysheet-export" --help >"$work/help" || fail "the packed exporter does not run"
grep -q '^Usage: querysheet-export' "$work/help" || fail "the packed exporter printed no usage"
bash -c '. "$1" && complete -p querysheet-export' sh \
  "$work/root/usr/share/bash-completion/completions/querysheet-export" >/dev/null ||
  fail "the bash completion does not load"
"$work/root/usr/bin/querysheet-export" --version | grep -q '^querysheet-export [0-9]' ||
  fail "the packed exporter shows no version"

# The changelog speaks of the version packed.
version=$(sed -n 's/^Version: //p' "$work/control")
zcat "$work/root/usr/share/doc/querysheet/changelog.gz" | head -n 1 | grep -q "^querysheet ($version) " ||
  fail "the changelog's first entry is not version $version"

# The example definitions: one section per driver kind, read by the packed exporter.
example=$work/root/usr/share/doc/querysheet/examples/FDConnectionDefs.ini
for id in SQLite FB PG MSSQL MSAcc; do
  grep -q "^DriverID=$id\$" "$example" || fail "the example definitions have no $id section"
done
grep -q '@' "$example" && fail "the example definitions hold an unconfigured @name@"
if "$work/root/usr/bin/querysheet-export" --definitions "$example" --connection "Demo SQLite" \
  --sql "SELECT 1" --out "$work/example.xlsx" 2>"$work/example.err"; then
  fail "the example's SQLite database should not exist here"
fi
grep -q 'demo.db.*does not exist' "$work/example.err" ||
  { cat "$work/example.err" >&2; fail "the exporter did not read the example definitions"; }

# The AppStream metadata is valid (offline) and names the desktop entry packed beside it.
appstreamcli validate --no-net "$work/root/usr/share/metainfo/org.querysheet.QuerySheet.metainfo.xml" \
  >"$work/appstream.log" 2>&1 || { cat "$work/appstream.log" >&2; fail "appstreamcli validate failed"; }
launchable=$(sed -n 's:.*<launchable type="desktop-id">\(.*\)</launchable>.*:\1:p' \
  "$work/root/usr/share/metainfo/org.querysheet.QuerySheet.metainfo.xml")
[ -f "$work/root/usr/share/applications/$launchable" ] ||
  fail "the AppStream metadata launches $launchable, which the package lacks"

# lintian at its default level: no error and no warning; and the hardening and stripping that
# it only mentions as information are checked too.
command -v lintian >/dev/null || fail "lintian is not installed (scripts/install-deps.sh)"
lintian --fail-on error,warning --display-info "$deb" >"$work/lintian.log" 2>&1 ||
  { cat "$work/lintian.log" >&2; fail "lintian objects to the package (above)"; }
if grep -E 'hardening-no-|binary-has-unneeded-section' "$work/lintian.log" >&2; then
  fail "the packed programs lack hardening or keep unneeded sections"
fi
echo "package_test: $(basename "$deb") ok"
