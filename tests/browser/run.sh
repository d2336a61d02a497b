#!/usr/bin/env bash
# Runs the browser tests of the KORVO interface: installs playwright-core from
# the lock file (never a browser: the tests drive Debian's chromium from PATH)
# and runs node's test runner over every *.test.js here.
# Needs KORVO_SERVER_BIN, the path of the korvo-server program.
set -euo pipefail
cd "$(dirname "$0")"
: "${KORVO_SERVER_BIN:?KORVO_SERVER_BIN must name the korvo-server program}"
export KORVO_SERVER_BIN
export PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1
if [[ -f package-lock.json ]]; then
  npm ci --no-audit --no-fund --loglevel=error
else
  npm install --no-audit --no-fund --loglevel=error
fi
mkdir -p output
exec node --test ./*.test.js
