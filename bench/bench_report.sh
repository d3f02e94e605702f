#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# A three-sheet report of ROWS + 10 + 1 rows (default 1,000,000) through querysheet-export: one
# run with three statements into one workbook, against three separate runs of one statement
# each, from SQLite and, when the test servers' settings are readable, from PostgreSQL. The two
# ways alternate for ROUNDS rounds (default 5); every run is printed, then per source the medians
# of wall seconds, CPU seconds and peak resident memory (the separate runs: their summed times and
# their largest peak), and the time ratio.
#
#   bench/bench_report.sh [BUILD_DIR] [ROWS] [ROUNDS]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
rows=${2:-1000000}
rounds=${3:-5}
exporter=$build/cli/querysheet-export
[ -x "$exporter" ] || { echo "build querysheet-export first: $exporter" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is missing (Debian package: time)" >&2; exit 1; }

work=$build/bench
out=$work/bench_report.xlsx
# shellcheck source=bench/bench_tables.sh
. "$here/bench_tables.sh"
log=$work/bench_report_time.log

timed() { # exporter arguments; prints "wall cpu peak_kb"
  /usr/bin/time -f "%e %U %S %M" -o "$log" "$exporter" --definitions "$defs" --quiet \
    --out "$out" "$@" >/dev/null
  awk '{ printf "%s %.2f %s\n", $1, $2 + $3, $4 }' "$log"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

bench() { # SOURCE TABLE
  local source=$1 table=$2
  local big="SELECT * FROM $table ORDER BY id"
  local small="SELECT * FROM $table WHERE id <= 10 ORDER BY id"
  local one="SELECT count(*) AS n FROM $table"
  local results=$work/bench_report_$source.txt
  : >"$results"
  for ((round = 1; round <= rounds; round++)); do
    local r
    r=$(timed --connection "$source" --sheet Big --sql "$big" --sheet Small --sql "$small" \
      --sheet Count --sql "$one")
    echo "source=$source round=$round way=one-run wall cpu peak_kb: $r"
    echo "one $r" >>"$results"
    local a b c
    a=$(timed --connection "$source" --sql "$big")
    b=$(timed --connection "$source" --sql "$small")
    c=$(timed --connection "$source" --sql "$one")
    r=$(printf '%s\n%s\n%s\n' "$a" "$b" "$c" |
      awk '{ w += $1; u += $2; if ($3 > m) m = $3 } END { printf "%.2f %.2f %d\n", w, u, m }')
    echo "source=$source round=$round way=separate wall cpu peak_kb: $r"
    echo "sep $r" >>"$results"
  done
  local way
  for way in one sep; do
    local wall cpu peak
    wall=$(awk -v w=$way '$1 == w { print $2 }' "$results" | median)
    cpu=$(awk -v w=$way '$1 == w { print $3 }' "$results" | median)
    peak=$(awk -v w=$way '$1 == w { print $4 }' "$results" | median)
    echo "source=$source way=$way median_wall_s=$wall median_cpu_s=$cpu median_peak_rss_mb=$((${peak%.*} / 1024))"
    eval "wall_$way=$wall"
  done
  awk -v a="$wall_one" -v b="$wall_sep" \
    'BEGIN { printf "source=%s one-run/separate wall ratio=%.3f\n", "'"$source"'", a / b }'
}

bench sqlite t
[ "$have_pg" = 1 ] && bench pg bench_cli
rm -f "$out"
