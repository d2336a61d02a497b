#!/usr/bin/env bash
# Fails when a C++ file of ours is not formatted by the repository's
# .clang-format (clang-format -i fixes it).
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.hpp' | grep -v -E '(^|/)node_modules/')
clang-format --dry-run --Werror "${files[@]}"
