#!/usr/bin/env bash
# The Release-like build with warnings as errors, and every CTest test.
# packages: cmake g++ make libgtest-dev faketime
set -euo pipefail
cd "$(dirname "$0")/../.."
jobs=${jobs:-$(nproc 2>/dev/null || echo 2)}

cmake -S . -B build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVIDEL_WERROR=ON
cmake --build build/test -j "$jobs"
ctest --test-dir build/test --output-on-failure -j "$jobs"
