#!/usr/bin/env bash
# The Release-like build with warnings as errors, and every CTest test. The build is
# scripts/build --test's, so that the one a developer makes to run one test is this one.
# packages: cmake g++ make libgtest-dev faketime
set -euo pipefail
cd "$(dirname "$0")/../.."
jobs=${jobs:-$(nproc 2>/dev/null || echo 2)}
# shellcheck source=scripts/progress
. scripts/progress

# The compiler's lines are left out, its warnings and errors are not (standard error).
jobs=$jobs heartbeat 10-unit-and-e2e bash scripts/build --test >/dev/null
echo "10-unit-and-e2e: built build/test; ctest:"
heartbeat 10-unit-and-e2e ctest_quietly --test-dir build/test -j "$jobs"
