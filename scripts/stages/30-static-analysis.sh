#!/usr/bin/env bash
# Hardening, first part: cppcheck and clang-tidy on the code of korvidel and korvidel-check in
# src/ (configuration: .clang-tidy, .cppcheck-suppressions).
# packages: cmake make clang clang-tidy cppcheck
set -euo pipefail
cd "$(dirname "$0")/../.."
jobs=${jobs:-$(nproc 2>/dev/null || echo 2)}
# shellcheck source=scripts/progress
. scripts/progress

cmake -S . -B build/analyse -DCMAKE_CXX_COMPILER=clang++ -DKORVIDEL_TESTS=OFF \
  -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
echo "30-static-analysis: cppcheck"
heartbeat 30-static-analysis cppcheck --project=build/analyse/compile_commands.json \
  --enable=all --inconclusive --std=c++20 --inline-suppr \
  --suppressions-list=.cppcheck-suppressions --error-exitcode=1 --quiet
# Only the findings: not the command lines, nor the counts of warnings in system headers.
echo "30-static-analysis: clang-tidy"
clang_tidy() {
  run-clang-tidy -p build/analyse -quiet -j "$jobs" "$PWD/src/" 2>&1 |
    { grep -v -E '^clang-tidy(-[0-9]+)? |^[0-9]+ warnings? generated\.$' || true; }
}
heartbeat 30-static-analysis clang_tidy
