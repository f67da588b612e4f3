# Runs kestro_lua on CASE.lua (from its own folder, so messages name the file alone) and compares
# stdout, stderr and the exit status with CASE.expected: the stdout text, a line "--- stderr",
# the stderr text, a line "--- exit" and the status.
get_filename_component(dir ${CASE} DIRECTORY)
get_filename_component(name ${CASE} NAME)
execute_process(COMMAND ${RUNNER} ${name}.lua arg1 WORKING_DIRECTORY ${dir}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(actual "${out}--- stderr\n${err}--- exit\n${status}\n")
file(READ ${CASE}.expected expected)
if(NOT actual STREQUAL expected)
  message(FATAL_ERROR "kestro_lua output differs for ${name}.lua\n--- actual\n${actual}--- expected\n${expected}")
endif()
