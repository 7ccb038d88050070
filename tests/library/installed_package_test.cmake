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

# find_package(Skelvane CONFIG) and the target Skelvane::skelvane.
run(${CMAKE_COMMAND} -S ${example} -B ${WORK_DIR}/example -G Ninja
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_CXX_COMPILER=${CXX} "-DCMAKE_CXX_FLAGS=${EXTRA_FLAGS}"
    "-DCMAKE_EXE_LINKER_FLAGS=${EXTRA_FLAGS}")
run(${CMAKE_COMMAND} --build ${WORK_DIR}/example)
run(${WORK_DIR}/example/example)
if(NOT run_output STREQUAL expected)
  message(FATAL_ERROR "the example printed:\n${run_output}")
endif()

# pkg-config, with the prefix as installed.
get_filename_component(libdir ${libraries} DIRECTORY)
set(ENV{PKG_CONFIG_PATH} ${libdir}/pkgconfig)
run(pkg-config --cflags --libs skelvane)
string(STRIP "${run_output}" flags)
separate_arguments(flags UNIX_COMMAND "${flags}")
separate_arguments(extra UNIX_COMMAND "${EXTRA_FLAGS}")
run(${CXX} -std=c++20 ${extra} ${example}/example.cpp ${flags} -o ${WORK_DIR}/example_pc)
set(ENV{LD_LIBRARY_PATH} ${libdir})
run(${WORK_DIR}/example_pc)
if(NOT run_output STREQUAL expected)
  message(FATAL_ERROR "the pkg-config build printed:\n${run_output}")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
