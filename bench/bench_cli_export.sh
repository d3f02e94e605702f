#!/usr/bin/env bash
# Runs querysheet-export on a table of ROWS rows (default 1,000,000) from SQLite and, when the
# test servers' settings are readable, from PostgreSQL, and reports its time and peak memory as
# /usr/bin/time -v measures them; last, a table of 3,000 rows of 100,000 characters each, for the
# peak with wide rows.
#
#   bench/bench_cli_export.sh [BUILD_DIR] [ROWS]
#
# The SQLite table is the one bench_app_export makes (ten columns: integers, a 17-digit code,
# doubles, a decimal, texts with markup characters and NULLs, dates, timestamps, booleans); it is
# created in BUILD_DIR/bench on first use. PostgreSQL gets the same rows in the table bench_cli of
# the test database. One line per run:
#   source=sqlite mode=plain rows=N sheets=S bytes=B seconds=T cpu_seconds=C peak_rss_mb=M
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
rows=${2:-1000000}
exporter=$build/cli/querysheet-export
[ -x "$exporter" ] || { echo "build querysheet-export first: $exporter" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is missing (Debian package: time)" >&2; exit 1; }

work=$build/bench
out=$work/bench_cli.xlsx
# shellcheck source=bench/bench_tables.sh
. "$here/bench_tables.sh"

run() { # SOURCE SQL MODE [OPTIONS...]
  local source=$1 sql=$2 mode=$3
  shift 3
  local log=$work/bench_cli_time.log line
  line=$(/usr/bin/time -v -o "$log" "$exporter" --definitions "$defs" --connection "$source" \
    --sql "$sql" --out "$out" --quiet "$@")
  local rss user sys
  rss=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$log")
  user=$(sed -n 's/.*User time (seconds): //p' "$log")
  sys=$(sed -n 's/.*System time (seconds): //p' "$log")
  # CPU time as well: on a shared machine the wall time says more about the neighbours.
  echo "source=$source mode=$mode $line cpu_seconds=$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.2f", u + s }') peak_rss_mb=$((rss / 1024))"
}

for mode in plain typed; do
  opts=()
  [ "$mode" = typed ] && opts=(--typed)
  run sqlite "SELECT * FROM t ORDER BY id" "$mode" "${opts[@]}"
  [ "$have_pg" = 1 ] && run pg "SELECT * FROM bench_cli ORDER BY id" "$mode" "${opts[@]}"
done
run wide "SELECT * FROM w" plain 2>/dev/null  # every text is cut to a cell's size: said on stderr
rm -f "$out"
