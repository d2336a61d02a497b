#!/usr/bin/env bash
# Runs the page's own tests: node's test runner over every *.test.mjs here,
# with the page's modules imported as the browser imports them
# (support/register.mjs). No browser and no server are needed.
set -euo pipefail
cd "$(dirname "$0")"
exec node --import ./support/register.mjs --test ./*.test.mjs
