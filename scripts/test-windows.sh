#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Cross-builds the export core for 64-bit Windows (mingw-w64, cmake/mingw-w64-x86_64.cmake) and
# runs its whole test program under Wine, without a display: console programs need none.
#   scripts/test-windows.sh [BUILD_DIR]        (default build-windows)
# The Wine prefix lives in the build folder, so that a clean clone starts from nothing and the
# user's own ~/.wine is never touched. Tests that judge their result with the Linux tools
# (Python, unzip, LibreOffice) report themselves skipped there; the Linux run covers them. Then
# bench_export's workbook is compared with the Linux build's (bench/compare_windows.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build-windows}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DQS_BUILD_APP=OFF \
  -DQS_GTEST_SOURCES=/usr/src/googletest >/dev/null
cmake --build "$build" -j2 --target core_tests bench_export

export WINEPREFIX="$(cd "$build" && pwd)/wine" WINEDEBUG=-all WINEARCH=win64 WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "test-windows: creating the Wine prefix $WINEPREFIX"
  wine wineboot --init >/dev/null 2>&1 || true
  wineserver --wait
fi
status=0
wine "$build/tests/core_tests.exe" --gtest_brief=1 || status=$?
wineserver --wait
# The same workbook as the Linux build writes with zlib, where that build is there.
linux=${QS_BUILD_DIR:-build}
if [ -x "$linux/bench/bench_export" ]; then
  bench/compare_windows.sh "$linux" "$build" 1 20000 || status=1
fi
exit "$status"
