#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the C++
# test programs (ctest), the desktop checks under Xvfb and the browser tests.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --test
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"
# Desktop tests need a display: the whole run goes under one Xvfb server.
export GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1
xvfb-run -a -s "-screen 0 1600x1000x24" ctest --test-dir build --output-on-failure -j"$(nproc)"
