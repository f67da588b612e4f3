# Fails unless every exported function of the program is a defined dynamic symbol of it.
# Run as: cmake -DPROGRAM=<QLM.final.bin> -DNM=<nm> -P CheckExports.cmake
execute_process(COMMAND ${NM} -D --defined-only -C ${PROGRAM} OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${PROGRAM}")
endif()
foreach(name "fLogSetLevel" "fLogSetGlobalLogLevel" "fLogGetGlobalLogLevel" "fTask::PrintSuspendedCallStacks()")
  string(REGEX REPLACE "([().])" "\\\\\\1" pattern "${name}")
  if(NOT symbols MATCHES " T ${pattern}\n")
    message(FATAL_ERROR "${name} is not exported by ${PROGRAM}")
  endif()
endforeach()
# Nothing else of the engine's own leaks into the dynamic symbol table: spot-check a few.
foreach(name "RunLoop(" "EngineCore::Start(" "fLogPrint(")
  string(FIND "${symbols}" " ${name}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "${name} is exported by ${PROGRAM} but should not be")
  endif()
endforeach()
