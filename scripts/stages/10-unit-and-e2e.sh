#!/usr/bin/env bash
# The Release-like build with warnings as errors, and every CTest test. The build is
# scripts/build --test's, so that the one a developer makes to run one test is this one.
# packages: cmake g++ make libgtest-dev faketime
set -euo pipefail
cd "$(dirname "$0")/../.."
jobs=${jobs:-$(nproc 2>/dev/null || echo 2)}

jobs=$jobs bash scripts/build --test
ctest --test-dir build/test --output-on-failure -j "$jobs"
