# The Release-like build with warnings as errors, and every CTest test.
packages+=(cmake g++ make libgtest-dev faketime)
stages+=(unit_and_e2e)

stage_unit_and_e2e() {
  cmake -S . -B build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVIDEL_WERROR=ON
  cmake --build build/test -j "$jobs"
  ctest --test-dir build/test --output-on-failure -j "$jobs"
}
