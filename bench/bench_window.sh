#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The window's road to a workbook beside the exporter's, on the same SQLite table:
# bench_window (the real main window offscreen: the statement typed, Execute, Export to excel,
# the save dialog answered) and querysheet-export, in alternation, since the machine's load moves
# single runs a lot. Each process is measured by /usr/bin/time (wall and CPU seconds, peak
# resident size); the window also says how long it took from Execute to the "File is saved"
# question and from the save dialog's answer to it. One discarded round of each goes first (it
# makes the table on first use and warms the file cache). Last, whether the two workbooks are the
# same (bench/same_workbook.py) and, where not, what differs.
#
#   bench/bench_window.sh [BUILD_DIR] [ROWS] [ROUNDS] [--typed]
#
# Defaults: ../build, 1,000,000 rows (bench_app_export's table, BUILD_DIR/bench/bench_app_ROWS.db),
# 5 rounds. One line per run, then the medians and the ratios:
#   round=1 who=window wall=2.61 cpu=3.10 peak_mb=169.2 window_seconds=2.26 save_seconds=2.20
#   round=1 who=exporter wall=1.30 cpu=1.95 peak_mb=37.9
#   median window: Execute to question=... ; exporter wall=... ; ratio=...
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
rows=${2:-1000000}
rounds=${3:-5}
typed=()
[ "${4:-}" = "--typed" ] && typed=(--typed)
window=$build/bench/bench_window
exporter=$build/cli/querysheet-export
for p in "$window" "$exporter"; do
  [ -x "$p" ] || { echo "build it first: $p" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "/usr/bin/time is missing (Debian package: time)" >&2; exit 1; }

db=$build/bench/bench_app_$rows.db
sql="SELECT * FROM t ORDER BY id"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
printf '[sqlite]\nDriverID=SQLite\nDatabase=%s\n' "$db" >"$dir/defs.ini"

# run WHO: one line of figures; the workbook goes to $dir/WHO.xlsx.
run() {
  local who=$1 out=$dir/$1.xlsx
  if [ "$who" = window ]; then
    QT_QPA_PLATFORM=offscreen /usr/bin/time -f '%e %U %S %M' -o "$dir/time" "$window" \
      --rows "$rows" --db "$db" --out "$out" --sql "$sql" "${typed[@]}" >"$dir/line" \
      2>"$dir/err" || { cat "$dir/err" >&2; exit 1; }
  else
    /usr/bin/time -f '%e %U %S %M' -o "$dir/time" "$exporter" --definitions "$dir/defs.ini" \
      --connection sqlite --sql "$sql" --out "$out" --quiet "${typed[@]}" >"$dir/line"
  fi
  read -r wall user sys peak <"$dir/time"
  local own=""
  if [ "$who" = window ]; then
    own=$(tr ' ' '\n' <"$dir/line" | grep -E '^(window|execute|save|read|take|write)_seconds=' |
      tr '\n' ' ')
  fi
  printf 'round=%s who=%s wall=%s cpu=%.2f peak_mb=%.1f %s\n' "$round" "$who" "$wall" \
    "$(echo "$user + $sys" | bc)" "$(echo "$peak / 1024" | bc -l)" "$own"
}

round=0
run window >/dev/null
run exporter >/dev/null
for round in $(seq 1 "$rounds"); do
  run window
  run exporter
done | tee "$dir/runs"

/usr/bin/python3 - "$dir/runs" <<'PY'
import statistics, sys
runs = [dict(kv.split("=", 1) for kv in line.split()) for line in open(sys.argv[1])]
def med(who, key):
    return statistics.median(float(r[key]) for r in runs if r["who"] == who)
rounds = {}
for r in runs:
    rounds.setdefault(r["round"], {})[r["who"]] = r
pairs = [v for v in rounds.values() if len(v) == 2]
pair = statistics.median(float(v["window"]["window_seconds"]) / float(v["exporter"]["wall"])
                         for v in pairs)
w, e = med("window", "window_seconds"), med("exporter", "wall")
print("median window: Execute to question=%.2f (save to question=%.2f) process wall=%.2f "
      "cpu=%.2f peak_mb=%.1f" % (w, med("window", "save_seconds"), med("window", "wall"),
                                 med("window", "cpu"), med("window", "peak_mb")))
print("median exporter: wall=%.2f cpu=%.2f peak_mb=%.1f"
      % (e, med("exporter", "cpu"), med("exporter", "peak_mb")))
print("window/exporter: time ratio of medians=%.2f median of pair ratios=%.2f cpu ratio=%.2f "
      "peak ratio=%.2f" % (w / e, pair, med("window", "cpu") / med("exporter", "cpu"),
                           med("window", "peak_mb") / med("exporter", "peak_mb")))
PY

/usr/bin/python3 "$here/same_workbook.py" --explain "$dir/window.xlsx" "$dir/exporter.xlsx" || true
