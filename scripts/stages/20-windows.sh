#!/usr/bin/env bash
# The Windows programs: korvidel.exe, korvidel-check.exe and korvidel-catchup.exe cross-built with mingw-w64
# (warnings as errors) as the README builds them, checked to need no DLL beyond Windows' own,
# and their end-to-end table run under Wine; then their Windows Installer package, built with
# wixl, installed, upgraded and uninstalled in a fresh Wine prefix, and its task run.
# packages: cmake make g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 wine64 bsdutils wixl msitools mandoc libxml2-utils
set -euo pipefail
cd "$(dirname "$0")/../.."
jobs=${jobs:-$(nproc 2>/dev/null || echo 2)}

# The README builds in the same folder without the tests; the helpers below are part of them.
cmake -S . -B build/windows --toolchain cmake/mingw-w64-x86_64.cmake -DKORVIDEL_WERROR=ON \
  -DKORVIDEL_TESTS=ON
# Everything that a plain build builds, the helpers of the tests, which it leaves out, and
# the package.
cmake --build build/windows -j "$jobs" --target all korvidel_ctrl_c_shell korvidel_vt_console \
  korvidel-msi
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/windows/CMakeCache.txt)
bash tests/windows/e2e.sh build/windows/korvidel.exe build/windows/src/check/korvidel-check.exe \
  build/windows/tests/korvidel_ctrl_c_shell.exe build/windows/tests/korvidel_vt_console.exe \
  "$version" build/windows/korvidel-catchup.exe
bash tests/windows/msi.sh "build/windows/korvidel-$version-x64.msi" "$version" \
  build/windows/korvidel.exe build/windows/src/check/korvidel-check.exe \
  build/windows/korvidel-catchup.exe
