#!/bin/sh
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
for f in bin/querysheet bin/querysheet-export share/applications/querysheet.desktop \
  share/man/man1/querysheet-export.1 share/bash-completion/completions/querysheet-export; do
  [ -f "$work/staged/$f" ] || fail "cmake --install did not put $f in place"
done
[ -x "$work/staged/bin/querysheet-export" ] || fail "the installed exporter is not executable"
grep -qx 'Exec=querysheet' "$work/staged/share/applications/querysheet.desktop" ||
  fail "the desktop entry does not start querysheet"

(cd "$build" && cpack -G DEB -B "$work/pack") >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack -G DEB failed"; }
deb=$(ls "$work"/pack/*.deb)
dpkg-deb -c "$deb" >"$work/contents"
for f in ./usr/bin/querysheet ./usr/bin/querysheet-export \
  ./usr/share/applications/querysheet.desktop ./usr/share/man/man1/querysheet-export.1 \
  ./usr/share/bash-completion/completions/querysheet-export; do
  grep -q " $f\$" "$work/contents" || { cat "$work/contents" >&2; fail "the package lacks $f"; }
done
dpkg-deb -f "$deb" Package Architecture Depends Recommends >"$work/control"
depends=$(sed -n 's/^Depends: //p' "$work/control")
for d in libqt6core6 libqt6sql6 libqt6sql6-sqlite libpq5 libc6; do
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
echo "package_test: $(basename "$deb") ok"
