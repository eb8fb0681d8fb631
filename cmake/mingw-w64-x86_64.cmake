# Cross-builds korvidel.exe, korvidel-check.exe and korvidel-catchup.exe for 64-bit Windows with
# Debian's mingw-w64 (g++-mingw-w64-x86-64), and their installer package (packaging/windows/):
#   cmake -S . -B build/windows --toolchain cmake/mingw-w64-x86_64.cmake -DKORVIDEL_TESTS=OFF
#   cmake --build build/windows --target korvidel-msi
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(korvidel_mingw_triplet x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${korvidel_mingw_triplet}-gcc)
set(CMAKE_CXX_COMPILER ${korvidel_mingw_triplet}-g++)
set(CMAKE_RC_COMPILER ${korvidel_mingw_triplet}-windres)

# Headers and libraries come from the Windows side only; tools run here.
set(CMAKE_FIND_ROOT_PATH /usr/${korvidel_mingw_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
