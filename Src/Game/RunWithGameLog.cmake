# Runs the program on the content (ARGS added to -noninteractive -language English), keeps its log in
# LOG, then lets CHECKER read the log (its cases matching FILTER). Fails unless both end with 0, the
# checker's cases ran, and the log matches none of the FAULTS (a regular expression).
# USER_CONFIG, when given, is copied to USER_CONFIG_AS first: the player's settings for the run.
# EMPTY, when given, names a folder the run must leave empty (a plain run writes no saves) but for
# the files whose paths match EMPTY_EXCEPT, when that is given.
# SCENARIO, when given, names a scenario's "Content*" folder: the run then starts in a private copy
# of the content (LOG's name with ".run"), the scenario's folder added below its win64/ovldata. A
# list names folders of several scenarios that do not conflict, added as Content0, Content1, ... in
# its order (the engine loads the higher number first).
# HOME, when given, is made empty first and holds the run's five user folders, as on a machine
# that never ran the program (checks of what the run wrote there may follow it).
# KEEP_HOME, when set, keeps what HOME holds (a second run reading the first one's saves).
# PARK_HOURS, when given, runs that many park hours (QLM_PARK_HOURS) in place of -noninteractive.
# REMOVE, when given, names a file the run writes: it is removed first, so the checker never reads
# an older run's.
# CHECK_ENV, when given, is a list of NAME=value settings the checker runs with beside QLM_GAME_LOG.
# INPUT_SCRIPT, when given, is the run's KESTRO_INPUT_SCRIPT: timed keys for the headless devices.
# PROBE, when given, is a program that starts the game itself (its first argument) and writes its
# own lines into the game's log, such as a tool that reads the park's remote files while it runs.
separate_arguments(args UNIX_COMMAND "${ARGS}")
if(HOME)
  include(${CMAKE_CURRENT_LIST_DIR}/FreshUserFolders.cmake)
endif()
if(USER_CONFIG)
  configure_file(${USER_CONFIG} ${USER_CONFIG_AS} COPYONLY)
endif()
if(REMOVE)
  file(REMOVE ${REMOVE})
endif()
set(folder ${CONTENT})
if(SCENARIO)
  set(folder ${LOG}.run)
  file(REMOVE_RECURSE ${folder})
  file(COPY ${CONTENT}/ DESTINATION ${folder})
  set(number 0)
  foreach(scenario IN LISTS SCENARIO)
    file(COPY ${scenario}/ DESTINATION ${folder}/win64/ovldata/Content${number})
    math(EXPR number "${number} + 1")
  endforeach()
endif()
if(INPUT_SCRIPT)
  set(ENV{KESTRO_INPUT_SCRIPT} ${INPUT_SCRIPT})
endif()
set(ending -noninteractive)
if(PARK_HOURS)
  set(ENV{QLM_PARK_HOURS} ${PARK_HOURS})
  set(ending)
endif()
execute_process(COMMAND ${PROBE} ${PROGRAM} ${ending} -language English ${args} WORKING_DIRECTORY ${folder}
                RESULT_VARIABLE code ERROR_FILE ${LOG})
if(NOT "${code}" STREQUAL "0")
  # A sanitizer's report names the fault where only this output survives (a CI machine's log):
  # show it from its first line, or else the log's last lines.
  file(READ ${LOG} text)
  string(FIND "${text}" "==================\nWARNING: ThreadSanitizer" at)
  if(at EQUAL -1)
    string(REGEX MATCH "[^\n]*(ERROR: AddressSanitizer|runtime error:|WARNING: ThreadSanitizer)" first "${text}")
    if(first)
      string(FIND "${text}" "${first}" at)
    endif()
  endif()
  if(at EQUAL -1)
    string(LENGTH "${text}" size)
    math(EXPR at "${size} - 6000")
    if(at LESS 0)
      set(at 0)
    endif()
  endif()
  string(SUBSTRING "${text}" ${at} 12000 shown)
  message(FATAL_ERROR "${PROGRAM} ended with ${code}; its log is ${LOG}; it shows:\n${shown}")
endif()
if(EMPTY)
  file(GLOB_RECURSE left ${EMPTY}/*)
  if(EMPTY_EXCEPT)
    list(FILTER left EXCLUDE REGEX "${EMPTY_EXCEPT}")
  endif()
  if(left)
    message(FATAL_ERROR "the run wrote below ${EMPTY}:\n${left}")
  endif()
endif()
if(FAULTS)
  file(STRINGS ${LOG} faults REGEX "${FAULTS}")
  if(faults)
    message(FATAL_ERROR "the log ${LOG} shows faults:\n${faults}")
  endif()
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E env QLM_GAME_LOG=${LOG} ${CHECK_ENV} ${CHECKER} --gtest_filter=${FILTER}
                RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT "${code}" STREQUAL "0" OR out MATCHES "SKIPPED" OR NOT out MATCHES "PASSED")
  message(FATAL_ERROR "the log checks failed (${code}):\n${out}")
endif()
