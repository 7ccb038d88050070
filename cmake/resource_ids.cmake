# SPDX-License-Identifier: MIT
# Writes the control and resource ids of form/control_ids.h as #defines,
# for the resource compiler, which reads no C++ enumerations. Run as
#   cmake -DINPUT=control_ids.h -DOUTPUT=resource_ids.h -P resource_ids.cmake
file(STRINGS "${INPUT}" lines REGEX "^[ \t]*ID[A-Z]_[A-Z0-9_]+ = -?[0-9]+,")
set(text "// Written by the build from form/control_ids.h; do not edit.\n#pragma once\n\n")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^[ \t]*(ID[A-Z]_[A-Z0-9_]+) = (-?[0-9]+),.*$" "#define \\1 \\2" define "${line}")
  string(APPEND text "${define}\n")
endforeach()
file(WRITE "${OUTPUT}.tmp" "${text}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
