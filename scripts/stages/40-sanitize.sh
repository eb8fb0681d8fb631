#!/usr/bin/env bash
# Hardening, second part: every test once more under AddressSanitizer and
# UndefinedBehaviorSanitizer, built with clang.
# packages: cmake make clang libclang-rt-14-dev libgtest-dev faketime
set -euo pipefail
cd "$(dirname "$0")/../.."
jobs=${jobs:-$(nproc 2>/dev/null || echo 2)}
# shellcheck source=scripts/progress
. scripts/progress

cmake -S . -B build/sanitize -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKORVIDEL_WERROR=ON -DKORVIDEL_SANITIZE=ON >/dev/null
# The compiler's lines are left out, its warnings and errors are not (standard error).
heartbeat 40-sanitize cmake --build build/sanitize -j "$jobs" >/dev/null
echo "40-sanitize: built build/sanitize; ctest:"
ASAN_OPTIONS=detect_stack_use_after_return=1:check_initialization_order=1:strict_string_checks=1 \
  UBSAN_OPTIONS=print_stacktrace=1 heartbeat 40-sanitize ctest_quietly --test-dir build/sanitize \
  -j "$jobs"
