#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs what the app needs, builds it against a demo SQLite database and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

build=${QS_BUILD_DIR:-build-run}
demo="$PWD/$build/demo"
mkdir -p "$demo"
scripts/make-demo-data.sh "$demo"
# The app reads its connection definitions from one fixed path, chosen when it is built.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQS_BUILD_TESTS=OFF \
    -DQS_CONNECTION_DEFS="$demo/FDConnectionDefs.ini"
cmake --build "$build" -j2 --target querysheet
exec "$build/app/querysheet"
