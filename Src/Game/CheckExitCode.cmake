# Runs the program headless and non-interactive (with ARGS, a list, before -noninteractive) and
# fails unless it ends with EXPECTED. Optional checks of its standard error:
# - LAST_LINE: the last line matches, and standard output is empty (the failure's line is the
#   program's last word);
# - MATCH: some line matches;
# - AFTER (a text) and NOT_AFTER: nothing from the first line holding AFTER on matches NOT_AFTER.
execute_process(COMMAND ${PROGRAM} ${ARGS} -noninteractive RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT "${code}" STREQUAL "${EXPECTED}")
  message(FATAL_ERROR "${PROGRAM} ended with ${code}, expected ${EXPECTED}\n${err}")
endif()
if(DEFINED LAST_LINE)
  string(STRIP "${err}" stripped)
  string(REGEX REPLACE ".*\n" "" last "${stripped}")
  if(NOT last MATCHES "${LAST_LINE}")
    message(FATAL_ERROR "the last line is '${last}', expected one matching '${LAST_LINE}'\n${err}")
  endif()
  if(NOT "${out}" STREQUAL "")
    message(FATAL_ERROR "standard output is not empty: ${out}")
  endif()
endif()
if(DEFINED MATCH AND NOT err MATCHES "${MATCH}")
  message(FATAL_ERROR "no line matches '${MATCH}'\n${err}")
endif()
if(DEFINED AFTER)
  string(FIND "${err}" "${AFTER}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "no line holds '${AFTER}'\n${err}")
  endif()
  string(SUBSTRING "${err}" ${at} -1 rest)
  if(rest MATCHES "${NOT_AFTER}")
    message(FATAL_ERROR "after '${AFTER}' a line matches '${NOT_AFTER}': ${CMAKE_MATCH_0}\n${err}")
  endif()
endif()
