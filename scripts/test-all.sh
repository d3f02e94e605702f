#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs what the tests need, starts the test database servers on loopback, builds everything
# and runs every test. This is what CI runs.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
scripts/start-test-servers.sh

build=${QS_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j2
# The tests share two database servers and one display-less Qt; run them two at a time.
ctest --test-dir "$build" --output-on-failure -j2 --timeout 900
# The export core built for Windows, its tests run under Wine.
scripts/test-windows.sh "${QS_WINDOWS_BUILD_DIR:-build-windows}"
# The same under sanitizers, and the fuzz targets (QS_SKIP_SANITIZERS=1 leaves them out).
if [ "${QS_SKIP_SANITIZERS:-0}" != 1 ]; then
  scripts/test-sanitizers.sh
fi
