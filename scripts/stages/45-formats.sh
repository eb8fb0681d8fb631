#!/usr/bin/env bash
# korvidel-check's forms for editors, machines and calendars, read by the programs that use
# them (tests/check/formats_e2e.sh): vim's quickfix, ajv with the JSON Schema, Microsoft's SARIF
# multitool (a .NET program that its npm package ships, with the SARIF schema), Mozilla's
# ical.js and python-dateutil, which expand the calendars' recurrences; vim and dateutil from
# Debian, the others from npm, installed under build/npm.
# packages: cmake g++ make libgtest-dev faketime vim python3 python3-dateutil
# packages where node or npm is missing: nodejs npm
set -euo pipefail
cd "$(dirname "$0")/../.."
jobs=${jobs:-$(nproc 2>/dev/null || echo 2)}
# shellcheck source=scripts/progress
. scripts/progress

cmake -S . -B build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVIDEL_WERROR=ON >/dev/null
heartbeat 45-formats cmake --build build/test -j "$jobs" --target korvidel-check >/dev/null

# The versions the tests were written against; a newer one of the same major version is taken.
npm_reachable 45-formats
echo "45-formats: npm install ajv, ajv-formats, @microsoft/sarif-multitool, ical.js"
heartbeat 45-formats npm install --prefix build/npm --no-audit --no-fund --no-save \
  --loglevel=error ajv@^8.17 ajv-formats@^3 @microsoft/sarif-multitool@^5 ical.js@^2

# The multitool must really run here: a validator that cannot start would pass nothing.
if ! build/npm/node_modules/.bin/sarif-multitool --version >build/npm/multitool-version.txt 2>&1; then
  cat build/npm/multitool-version.txt >&2
  echo "45-formats: the SARIF multitool from npm cannot run on this machine" >&2
  exit 1
fi

# The passed checks are counted in its last line; the failed ones are shown with their output.
bash tests/check/formats_e2e.sh build/test/src/check/korvidel-check build/npm | grep -v '^ok: '
