# Hardening: the analysers on the code of korvidel and korvidel-check, every test once more
# under ASan and UBSan, and a minute of fuzzing, shared by the reader with the line decision and
# korvidel-check's whole check of a file. README, "Hardening checks", runs each on its own.
packages+=(cmake make clang libclang-rt-14-dev clang-tidy cppcheck libgtest-dev faketime)
stages+=(static_analysis sanitize fuzz)

stage_static_analysis() {
  cmake -S . -B build/analyse -DCMAKE_CXX_COMPILER=clang++ -DKORVIDEL_TESTS=OFF \
    -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
  cppcheck --project=build/analyse/compile_commands.json --enable=all --inconclusive \
    --std=c++17 --inline-suppr --suppressions-list=.cppcheck-suppressions --error-exitcode=1 \
    --quiet
  # Only the findings: not the command lines, nor the counts of warnings in system headers.
  run-clang-tidy -p build/analyse -quiet -j "$jobs" "$PWD/src/" 2>&1 |
    { grep -v -E '^clang-tidy(-[0-9]+)? |^[0-9]+ warnings? generated\.$' || true; }
}

stage_sanitize() {
  cmake -S . -B build/sanitize -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKORVIDEL_WERROR=ON -DKORVIDEL_SANITIZE=ON
  cmake --build build/sanitize -j "$jobs"
  ASAN_OPTIONS=detect_stack_use_after_return=1:check_initialization_order=1:strict_string_checks=1 \
    UBSAN_OPTIONS=print_stacktrace=1 ctest --test-dir build/sanitize --output-on-failure -j "$jobs"
}

stage_fuzz() {
  bash scripts/fuzz 60
}
