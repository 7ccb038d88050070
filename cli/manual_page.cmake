# SPDX-License-Identifier: MIT
# Makes the manual page quorril-cli.1 from the program's --help and --version
# and the sections of quorril-cli.h2m, with help2man:
#   cmake -DHELP2MAN=... -DPROGRAM=... -DINCLUDE=... -DOUTPUT=... -P manual_page.cmake
execute_process(
  COMMAND ${HELP2MAN} --no-info --no-discard-stderr --include=${INCLUDE} --output=${OUTPUT}.in
          ${PROGRAM}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "help2man failed on ${PROGRAM}")
endif()
file(READ ${OUTPUT}.in page)
# The help lists "-r,--read-bits": set the long name in bold as well.
string(REGEX REPLACE "\\\\fB\\\\-([A-Za-z])\\\\fR,\\\\-\\\\-([A-Za-z\\\\-]+)"
       "\\\\fB\\\\-\\1\\\\fR, \\\\fB\\\\-\\\\-\\2\\\\fR" page "${page}")
file(WRITE ${OUTPUT} "${page}")
file(REMOVE ${OUTPUT}.in)
