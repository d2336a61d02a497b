#!/usr/bin/env bash
# Installs what is missing, builds korvo-server and starts it on
# http://127.0.0.1:8765 (or KORVO_PORT). Ctrl-C stops it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target korvo-server
exec build/korvo/server/korvo-server
