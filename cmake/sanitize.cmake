# Sanitizer and fuzzing builds. Included before the targets, so that every target defined
# after it is instrumented; a target that must stay plain opts out with -fno-sanitize=all.

if(KORVIDEL_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "KORVIDEL_FUZZ needs clang, whose runtime has libFuzzer")
  endif()
  # The fuzz targets are only worth their time with the sanitizers watching.
  set(KORVIDEL_SANITIZE ON)
  # Coverage feedback for libFuzzer from the program's own code, not only the fuzz target.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

if(KORVIDEL_SANITIZE)
  # Without vptr: the core is built without run-time type information (src/core/CMakeLists.txt),
  # which that check needs of every polymorphic class it meets, korvidel-check's command_file too.
  set(korvidel_sanitizers -fsanitize=address,undefined -fno-sanitize=vptr
                          -fno-sanitize-recover=all)
  add_compile_options(${korvidel_sanitizers} -fno-omit-frame-pointer)
  add_link_options(${korvidel_sanitizers})
  # Linked in statically, the runtime needs no preload of its own: the libraries that the tests
  # preload into korvidel (libfaketime, the fault injector) stay as they are, and the commands
  # korvidel starts run uninstrumented.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_link_options(-static-libasan -static-libubsan)
  else()
    add_link_options(-static-libsan)
  endif()
endif()
