# Runs the program headless and non-interactive and fails unless it ends with EXPECTED.
execute_process(COMMAND ${PROGRAM} -noninteractive RESULT_VARIABLE code ERROR_VARIABLE err)
if(NOT "${code}" STREQUAL "${EXPECTED}")
  message(FATAL_ERROR "${PROGRAM} ended with ${code}, expected ${EXPECTED}\n${err}")
endif()
