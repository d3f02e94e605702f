#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# bench_export built for Windows (run under Wine) against the Linux build, both with zlib:
# whether the workbooks are the same (bench/same_workbook.py: byte for byte apart from when they
# were written) and the medians of the export times, file and --stream, per row count.
#   bench/compare_windows.sh [LINUX_BUILD] [WINDOWS_BUILD] [ROUNDS] [ROWS...]
# (defaults build, build-windows, 5, 20000 1000000). Runs alternate, so that the machine's load
# moves both alike. The seconds are bench_export's own (the export, not Wine's start).
set -euo pipefail
cd "$(dirname "$0")/.."
linux=${1:-build}
windows=${2:-build-windows}
rounds=${3:-5}
shift $(($# < 3 ? $# : 3))
rows_list=("$@")
[ ${#rows_list[@]} -gt 0 ] || rows_list=(20000 1000000)

export WINEPREFIX="$(cd "$windows" && pwd)/wine" WINEDEBUG=-all WINEARCH=win64
unset DISPLAY WAYLAND_DISPLAY
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

seconds() { sed -n 's/.*seconds=\([0-9.]*\).*/\1/p'; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

status=0
for rows in "${rows_list[@]}"; do
  for mode in file stream; do
    opts=()
    [ "$mode" = stream ] && opts=(--stream)
    : >"$work/linux.t"
    : >"$work/wine.t"
    for ((i = 0; i < rounds; i++)); do
      "$linux/bench/bench_export" --rows "$rows" --out "$work/linux.xlsx" --deflate zlib "${opts[@]}" |
        seconds >>"$work/linux.t"
      wine "$windows/bench/bench_export.exe" --rows "$rows" --out "$work/wine.xlsx" "${opts[@]}" |
        tr -d '\r' | seconds >>"$work/wine.t"
    done
    same=$(/usr/bin/python3 bench/same_workbook.py "$work/linux.xlsx" "$work/wine.xlsx") || status=1
    l=$(median <"$work/linux.t")
    w=$(median <"$work/wine.t")
    printf 'rows=%s %-6s linux=%ss wine=%ss ratio=%s  %s\n' "$rows" "$mode" "$l" "$w" \
      "$(awk -v l="$l" -v w="$w" 'BEGIN { printf "%.2f", w / l }')" "$same"
  done
done
wineserver --wait
exit "$status"
