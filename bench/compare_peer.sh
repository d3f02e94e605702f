#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Runs bench_export and peer_libxlsxwriter in alternation and prints each run and the medians:
# wall and CPU seconds and peak memory (from /usr/bin/time), file sizes, and the time ratio of
# each pair, since the machine's load moves single runs a lot.
#
#   bench/compare_peer.sh [BUILD_DIR] [ROWS] [ROUNDS] [-- extra bench_export options]
#
# Defaults: ../build, 1,000,000 rows, 5 rounds. One line per run, then the medians:
#   round=1 who=ours wall=0.61 cpu=0.88 peak_mb=18.3 bytes=72023606 deflate=isal
#   median ours wall=... cpu=... peak_mb=... ; peer wall=... ; time ratio=... size ratio=...
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
rows=${2:-1000000}
rounds=${3:-5}
shift $(($# < 3 ? $# : 3))
[ "${1:-}" = "--" ] && shift
extra=("$@")
ours=$build/bench/bench_export
peer=$build/bench/peer_libxlsxwriter
for p in "$ours" "$peer"; do
  [ -x "$p" ] || { echo "build it first: $p (the peer needs libxlsxwriter-dev)" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "/usr/bin/time is missing (Debian package: time)" >&2; exit 1; }

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

# run WHO PROGRAM ARGS...: one line of figures.
run() {
  local who=$1 out=$dir/$1.xlsx
  shift
  /usr/bin/time -f '%e %U %S %M' -o "$dir/time" "$@" --rows "$rows" --out "$out" >"$dir/line"
  read -r wall user sys peak <"$dir/time"
  local deflate
  deflate=$(sed -n 's/.*deflate=\([a-z]*\).*/\1/p' "$dir/line")
  printf 'round=%d who=%s wall=%s cpu=%.2f peak_mb=%.1f bytes=%d%s\n' "$round" "$who" "$wall" \
    "$(echo "$user + $sys" | bc)" "$(echo "$peak / 1024" | bc -l)" "$(stat -c %s "$out")" \
    "${deflate:+ deflate=$deflate}"
}

for round in $(seq 1 "$rounds"); do
  run ours "$ours" "${extra[@]}"
  run peer "$peer"
done | tee "$dir/runs"

/usr/bin/python3 - "$dir/runs" <<'PY'
import statistics, sys
runs = [dict(kv.split("=", 1) for kv in line.split()) for line in open(sys.argv[1])]
def med(who, key):
    return statistics.median(float(r[key]) for r in runs if r["who"] == who)
ratios = {}
for r in runs:
    ratios.setdefault(r["round"], {})[r["who"]] = float(r["wall"])
pair = statistics.median(v["ours"] / v["peer"] for v in ratios.values() if len(v) == 2)
print("median ours wall=%.2f cpu=%.2f peak_mb=%.1f ; peer wall=%.2f cpu=%.2f peak_mb=%.1f"
      % (med("ours", "wall"), med("ours", "cpu"), med("ours", "peak_mb"),
         med("peer", "wall"), med("peer", "cpu"), med("peer", "peak_mb")))
print("time ratio of medians=%.3f median of pair ratios=%.3f size ratio=%.3f"
      % (med("ours", "wall") / med("peer", "wall"), pair,
         med("ours", "bytes") / med("peer", "bytes")))
PY
