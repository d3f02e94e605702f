#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs every Debian package that QuerySheet needs to build, run and test:
# the toolchain, Qt 6 with its SQL drivers, the Firebird and PostgreSQL servers,
# the ODBC drivers, and the tools the tests check exported files with.
# Safe to run again: when everything is installed it touches neither the
# network nor apt and returns at once.
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build ccache pkg-config git clang-format
  # the fuzz targets: clang with libFuzzer and its sanitizer runtimes
  clang libclang-rt-14-dev
  zlib1g-dev libisal-dev libgtest-dev libgmock-dev googletest
  # client library headers: statements are described through them before they run
  libsqlite3-dev libpq-dev
  # Qt 6 and its SQL drivers (QSQLITE, QIBASE, QODBC, QPSQL)
  qt6-base-dev qt6-base-dev-tools libgl1-mesa-dev
  libqt6sql6-sqlite libqt6sql6-ibase libqt6sql6-odbc libqt6sql6-psql
  # passwords in the desktop keyring, and a private Secret Service for its tests
  qtkeychain-qt6-dev gnome-keyring dbus-daemon
  # Firebird 3: server, embedded engine, isql-fb, client headers
  firebird3.0-server firebird3.0-server-core firebird3.0-utils firebird-dev
  # ODBC: driver manager and the drivers the "MSSQL"/"MSAcc" paths are tried with
  unixodbc unixodbc-dev odbcinst libsqliteodbc tdsodbc odbc-mdbtools
  # PostgreSQL server and client, and a pool in front of it in transaction mode
  postgresql pgbouncer
  # test tools: reading exported workbooks, SQLite files, headless windows
  python3 python3-openpyxl sqlite3 unzip libreoffice-calc-nogui time strace
  xvfb xauth fonts-thai-tlwg fonts-dejavu-core fonts-wqy-microhei
  # the package's checks: lintian, AppStream validation, the completion driven in a real bash
  lintian appstream bash-completion
  # a locale whose decimal separator is a comma, for the locale-independence tests
  locales
  # the export core cross-built for Windows and its tests run under Wine
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine wine64
  # peer writer for the benchmark comparison
  libxlsxwriter-dev
)

if [ "$(id -u)" -eq 0 ]; then
  as_root=()
else
  as_root=(sudo)
fi

missing_packages() {
  # A package counts as installed only in state "ii"; unknown names are missing.
  local installed
  # (dpkg-query fails on names it has never seen; its output still counts.)
  installed=$({ dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' "${packages[@]}" 2>/dev/null || true; } |
    awk '$1 == "ii" { print $2 }' | sed 's/:.*//' | sort -u)
  local p
  for p in "${packages[@]}"; do
    if ! grep -qxF "$p" <<<"$installed"; then
      echo "$p"
    fi
  done
}

ensure_comma_locale() {
  if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
    echo "install-deps: generating the de_DE.UTF-8 locale"
    "${as_root[@]}" sed -i 's/^# *\(de_DE.UTF-8 UTF-8\)/\1/' /etc/locale.gen
    grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen ||
      echo 'de_DE.UTF-8 UTF-8' | "${as_root[@]}" tee -a /etc/locale.gen >/dev/null
    "${as_root[@]}" locale-gen >/dev/null
  fi
}

# Real Access files for the "MSAcc" tests, taken from the Debian packages that ship them
# (testodbc.mdb, Jet 3; Monitor.mdb, Jet 4); fetched here, never kept in the repository.
access_dir=${QS_ACCESS_DIR:-/var/lib/querysheet-test/access}
ensure_access_files() {
  [ -f "$access_dir/testodbc.mdb" ] && [ -f "$access_dir/Monitor.mdb" ] && return 0
  echo "install-deps: fetching the Access test files into $access_dir"
  local tmp
  tmp=$(mktemp -d)
  chmod 0755 "$tmp"  # apt fetches as its own user
  (cd "$tmp" && apt-get download fp-units-db-3.2.2 mrtg-contrib >/dev/null) || {
    "${as_root[@]}" apt-get update >/dev/null
    (cd "$tmp" && apt-get download fp-units-db-3.2.2 mrtg-contrib >/dev/null)
  }
  local deb
  for deb in "$tmp"/*.deb; do dpkg -x "$deb" "$tmp/x"; done
  "${as_root[@]}" mkdir -p "$access_dir"
  gunzip -c "$(find "$tmp/x" -name testodbc.mdb.gz | head -n 1)" >"$tmp/testodbc.mdb"
  "${as_root[@]}" install -m 0644 "$tmp/testodbc.mdb" "$(find "$tmp/x" -name Monitor.mdb | head -n 1)" \
    "$access_dir/"
  rm -rf "$tmp"
}

mapfile -t missing < <(missing_packages)
if [ "${#missing[@]}" -eq 0 ]; then
  ensure_comma_locale
  ensure_access_files
  echo "install-deps: all ${#packages[@]} packages already installed"
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt_install=("${as_root[@]}" env DEBIAN_FRONTEND=noninteractive
  apt-get install -y --no-install-recommends -o Dpkg::Options::=--force-confold)

# Try with the package lists we have first; refresh them only when that fails
# (no lists yet, a name unknown to them, or a version that moved on).
if ! "${apt_install[@]}" "${missing[@]}"; then
  echo "install-deps: refreshing the package lists and trying again"
  "${as_root[@]}" apt-get update
  "${apt_install[@]}" "${missing[@]}"
fi

mapfile -t still_missing < <(missing_packages)
if [ "${#still_missing[@]}" -ne 0 ]; then
  echo "install-deps: still missing after install: ${still_missing[*]}" >&2
  exit 1
fi
ensure_comma_locale
ensure_access_files
echo "install-deps: done"
