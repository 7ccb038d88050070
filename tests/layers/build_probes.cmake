# SPDX-License-Identifier: MIT
# Builds the allowed probe, which must succeed, then each forbidden probe,
# which must fail with a missing header.
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${ALLOWED}
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the allowed includes did not build:\n${output}")
endif()
foreach(probe IN LISTS PROBES)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${probe}
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(result EQUAL 0)
    message(FATAL_ERROR "${probe} built: its layer sees a header it must not")
  endif()
  if(NOT output MATCHES "No such file or directory|file not found")
    message(FATAL_ERROR "${probe} failed for another reason than a missing header:\n${output}")
  endif()
  message(STATUS "${probe}: refused, as it must be")
endforeach()
