# The texts that name the version but are not generated from project(): the footer (.Os) of each
# manual page, the version its examples show, the installer package that korvidel(1) names, and
# the newest entry of debian/changelog. Run as a test: cmake -DVERSION=<project version>
# -DSOURCE_DIR=<top of the source tree> -P this file.
set(faults "")

function(expect_version file what found)
  if(NOT found STREQUAL VERSION)
    set(faults "${faults}\n  ${file}: ${what} names version '${found}'" PARENT_SCOPE)
  endif()
endfunction()

# Each line of `file` that matches `regex` (whose first group is the version) names this one,
# and there is at least one.
function(expect_lines file regex what)
  file(STRINGS "${SOURCE_DIR}/${file}" lines REGEX "${regex}")
  if(NOT lines)
    set(faults "${faults}\n  ${file}: no ${what}" PARENT_SCOPE)
    return()
  endif()
  foreach(line IN LISTS lines)
    string(REGEX MATCH "${regex}" matched "${line}")
    expect_version("${file}" "${what}" "${CMAKE_MATCH_1}")
  endforeach()
  set(faults "${faults}" PARENT_SCOPE)
endfunction()

expect_lines(man/korvidel.1 "^\\.Os korvidel (.*)$" ".Os line")
expect_lines(man/korvidel-check.1 "^\\.Os korvidel (.*)$" ".Os line")
expect_lines(man/korvidel.1 "^KORVIDEL Version ([^ ]*) " "banner in the example")
expect_lines(man/korvidel-check.1 "^korvidel\\\\-check ([^ ]*)$" "--version text")
expect_lines(man/korvidel.1 "korvidel\\\\-([0-9.]+)\\\\-x64\\.msi" "installer package name")

file(STRINGS "${SOURCE_DIR}/debian/changelog" newest LIMIT_COUNT 1)
if(newest MATCHES "^korvidel \\(([^)]*)\\) ")
  expect_version(debian/changelog "the newest entry" "${CMAKE_MATCH_1}")
else()
  set(faults "${faults}\n  debian/changelog: its first line is no entry of korvidel")
endif()

if(faults)
  message(FATAL_ERROR "The project's version is ${VERSION}, but${faults}")
endif()
message(STATUS "Manual pages and debian/changelog name version ${VERSION}")
