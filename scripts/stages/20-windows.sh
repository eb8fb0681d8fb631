#!/usr/bin/env bash
# The Windows program: korvidel.exe cross-built with mingw-w64 (warnings as errors), checked to
# need no DLL beyond Windows' own, and its end-to-end table run under Wine.
# packages: cmake make g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 wine64 bsdutils
set -euo pipefail
cd "$(dirname "$0")/../.."
jobs=${jobs:-$(nproc 2>/dev/null || echo 2)}

cmake -S . -B build/windows --toolchain cmake/mingw-w64-x86_64.cmake -DKORVIDEL_WERROR=ON
cmake --build build/windows -j "$jobs" --target korvidel korvidel_ctrl_c_shell
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/windows/CMakeCache.txt)
bash tests/windows/e2e.sh build/windows/korvidel.exe \
  build/windows/tests/korvidel_ctrl_c_shell.exe "$version"
