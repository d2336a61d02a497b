#!/usr/bin/env bash
# Installs what is missing, checks the format and clang-tidy's findings in
# the sources a change touches (scripts/check-tidy.sh --changed: against the
# merge base with origin/main, every source when there is none), builds
# everything and runs every test: the C++ test programs (ctest), the desktop
# checks under Xvfb and the browser tests, then the Debian package's checks.
# Then a second build with clang, AddressSanitizer and UndefinedBehaviorSanitizer
# runs the C++ test programs again and every fuzz harness for a short time
# (KORVO_FUZZ_SECONDS each, 60 unless set).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --test
scripts/check-format.sh
scripts/check-tidy.sh --changed
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"
# Desktop tests need a display: the whole run goes under one Xvfb server.
export GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1
xvfb-run -a -s "-screen 0 1600x1000x24" ctest --test-dir build --output-on-failure -j"$(nproc)"
# The Debian package from that build, validated and run from an unpacked root.
xvfb-run -a -s "-screen 0 1600x1000x24" scripts/check-package.sh build

# The sanitizer build: our code, the C++ tests and the fuzz harnesses; no
# desktop program and no browser tests. Any sanitizer report fails its test.
CC=clang-14 CXX=clang++-14 cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKORVO_SANITIZE=ON -DKORVO_FUZZ=ON -DKORVO_BUILD_DESKTOP=OFF -DKORVO_BROWSER_TESTS=OFF >/dev/null
cmake --build build-sanitize -j"$(nproc)"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS="suppressions=$PWD/tests/sanitizer-leaks.supp:print_suppressions=0"
ctest --test-dir build-sanitize --output-on-failure -j"$(nproc)"
fuzz/run.sh build-sanitize "${KORVO_FUZZ_SECONDS:-60}"
