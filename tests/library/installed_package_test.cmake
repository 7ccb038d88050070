# SPDX-License-Identifier: MIT
# Installs the build into a new prefix and builds the documented example
# program against it, once with find_package and once with pkg-config, and
# runs both. Also checks that docs/library.md shows the example's files as
# they are, and that the prefix holds no header but skelvane/skelvane.h.
#
#   cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DWORK_DIR=... -DCXX=...
#         [-DEXTRA_FLAGS=...] -P installed_package_test.cmake
cmake_minimum_required(VERSION 3.22)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT code EQUAL 0)
    message(FATAL_ERROR "${ARGN} failed (${code}):\n${out}\n${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

set(example ${SOURCE_DIR}/library/example)
set(expected "words: 0a bc 0d ef
again: ab cd ef
layout: x x x x X X X X X X X X X X X X
raw12: 0a b1 0c d2
packed: ab cd 21
error: -r/--read-bits: 40 is out of range; allowed: 1 to 32
")

# docs/library.md holds both files verbatim, but for their licence lines.
file(READ ${SOURCE_DIR}/docs/library.md page)
foreach(name example.cpp CMakeLists.txt)
  file(READ ${example}/${name} text)
  string(REGEX REPLACE "[^\n]*SPDX-License-Identifier[^\n]*\n" "" text "${text}")
  string(FIND "${page}" "${text}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "docs/library.md does not show library/example/${name} as it is")
  endif()
endforeach()

file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

file(GLOB_RECURSE headers RELATIVE ${prefix}/include ${prefix}/include/*)
if(NOT headers STREQUAL "skelvane/skelvane.h")
  message(FATAL_ERROR "installed headers: ${headers}")
endif()
file(GLOB libraries ${prefix}/lib*/libskelvane.so.1 ${prefix}/lib*/*/libskelvane.so.1)
if(libraries STREQUAL "")
  message(FATAL_ERROR "no libskelvane.so.1 under ${prefix}")
endif()

# The recipe of docs/library.md, its lines as they are written but for the
# prefix: find_package(Skelvane CONFIG) with CMake, then pkg-config, each
# program run without LD_LIBRARY_PATH. In a folder of its own, with a copy
# of library/example where the recipe names it. The compiler is the build's,
# with its sanitizer flags.
string(REGEX MATCH "```sh\n(prefix=[^\n]*\n[^`]*pkg-config[^`]*)```" recipe "${page}")
if(NOT recipe)
  message(FATAL_ERROR "docs/library.md has no recipe that sets prefix= and uses pkg-config")
endif()
set(recipe "${CMAKE_MATCH_1}")
string(REGEX REPLACE "^prefix=[^\n]*\n" "" recipe "${recipe}")
set(recipe_dir ${WORK_DIR}/recipe)
file(COPY ${example} DESTINATION ${recipe_dir}/library)
set(script "set -e -x
unset LD_LIBRARY_PATH PKG_CONFIG_PATH
export CXX='${CXX}' CXXFLAGS='${EXTRA_FLAGS}' LDFLAGS='${EXTRA_FLAGS}'
c++() { command \"\$CXX\" \$CXXFLAGS \"\$@\"; }
prefix='${prefix}'
${recipe}")
execute_process(COMMAND bash -c "${script}" WORKING_DIRECTORY ${recipe_dir}
                RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "the recipe of docs/library.md failed (${code}):\n${out}\n${err}")
endif()
# Each of the two programs printed the example's lines.
string(REPLACE "${expected}" "" rest "${out}")
string(LENGTH "${out}" with)
string(LENGTH "${rest}" without)
string(LENGTH "${expected}" once)
math(EXPR times "(${with} - ${without}) / ${once}")
if(NOT times EQUAL 2)
  message(FATAL_ERROR "the recipe's programs printed the example's output ${times} times, not 2:\n${out}\n${err}")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
