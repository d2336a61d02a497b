#!/usr/bin/env bash
# Runs clang-tidy (the checks of .clang-tidy) over our C++ sources with the
# compile commands of a configured build tree (default: build). Fails on any
# finding. Usage: scripts/check-tidy.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
mapfile -t files < <(git ls-files '*.cpp' | grep -v -E '(^|/)node_modules/|^fuzz/')
run-clang-tidy-14 -p "$build" -j "$(nproc)" -quiet "${files[@]}"
