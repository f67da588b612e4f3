# Runs the program on the content with the "Game" channel at debug level, keeps its log in LOG,
# then lets CHECKER read the log (its GameProgramLog cases). Fails unless both end with 0 and the
# checker's cases ran.
execute_process(COMMAND ${PROGRAM} -noninteractive -language English WORKING_DIRECTORY ${CONTENT}
                RESULT_VARIABLE code ERROR_FILE ${LOG})
if(NOT "${code}" STREQUAL "0")
  message(FATAL_ERROR "${PROGRAM} ended with ${code}; its log is ${LOG}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E env QLM_GAME_LOG=${LOG} ${CHECKER} --gtest_filter=GameProgramLog.*
                RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT "${code}" STREQUAL "0" OR out MATCHES "SKIPPED" OR NOT out MATCHES "PASSED")
  message(FATAL_ERROR "the log checks failed (${code}):\n${out}")
endif()
