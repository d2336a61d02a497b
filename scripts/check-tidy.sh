#!/usr/bin/env bash
# Runs clang-tidy (the checks of .clang-tidy) over our C++ sources with the
# compile commands of a build tree configured for it (default: build-tidy).
# Fails on any finding. Usage: scripts/check-tidy.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build-tidy}"
# clang-tidy reads GCC's precompiled headers no better than clang does: a
# tree of its own without them.
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVO_PCH=OFF -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
mapfile -t files < <(git ls-files '*.cpp' | grep -v -E '(^|/)node_modules/|^fuzz/')
run-clang-tidy-14 -p "$build" -j "$(nproc)" -quiet "${files[@]}"
