#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Writes the demo SQLite database and a connection-definitions file into a folder:
#   scripts/make-demo-data.sh OUTDIR
# See scripts/demo/make_demo_data.py for what the files hold.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
if [ "$#" -ne 1 ]; then
  echo "usage: $0 OUTDIR" >&2
  exit 2
fi
# Debian's interpreter first: it is the one install-deps.sh provides.
python=/usr/bin/python3
[ -x "$python" ] || python=python3
exec "$python" "$here/demo/make_demo_data.py" "$1"
