# Registers a GoogleTest program's cases with CTest, one test per suite. Run by CTest when it
# starts (the program's include file, written by kestro_add_test), never while building.
#
# Every process pays the program's start-up and exit (the dynamic loader, static constructors,
# the sanitizers' shadow set-up and LeakSanitizer's scan at exit: 20 ms in a release test program,
# 80 to 90 ms under the sanitizers), so one process per case spent more of a sanitizer run
# starting programs than running the suites' short cases. A suite's cases run in one process, the
# way GoogleTest runs them; a case that runs for seconds (the LONG patterns) is a test of its own,
# so the longest start first and spread over the cores.
#
# kestro_write_test_groups(<program> <working folder> <file of add_test calls to write> <timeout>
#                          <environment> <concurrency regex> <long regex> <runs regex>
#                          <run memory units> <batches regex> <no-thread list>)
# The regular expressions ("|"-joined patterns; empty for none) match a case's full name,
# "<suite>.<case>", as GoogleTest's filter writes it: CONCURRENCY gives a case's test the label
# "concurrency", LONG makes a case a test of its own. A long case that also matches RUNS starts
# the whole program: its test takes RUN_MEMORY units of the "memory" resource, four times that
# when it also matches BATCHES (cases that run four programs at once).
# Every test's environment names it (KESTRO_TEST_NAME). A test named in the no-thread list (one
# name a line, "#" comments) starts no thread and no other process: it is labelled "no-threads",
# which the ThreadSanitizer run leaves out, and KESTRO_NO_THREAD_LIST makes the test main fail it
# if it starts one after all (tests/support/ThreadRecorder.h).
# SOURCES_FILE (empty for none) names the tree's root and then the program's sources, one a line:
# the ThreadSanitizer
# build leaves out those whose tests it reads as all listed (cmake/KestroNoThreadSources.cmake).
# A case of the listing declared in one of them whose test is not listed gets a failing test of
# its own: the source declares it in a way that reading cannot see, and ThreadSanitizer would
# never build it.

include(${CMAKE_CURRENT_LIST_DIR}/KestroNoThreadSources.cmake)

function(kestro_write_test_groups EXE WORKDIR OUT TIMEOUT ENV CONCURRENCY LONG RUNS RUN_MEMORY BATCHES NO_THREAD_LIST SOURCES_FILE)
  set(json_args)
  if(SOURCES_FILE)
    set(json "${OUT}.listing.json")
    file(REMOVE "${json}")
    set(json_args "--gtest_output=json:${json}")
  endif()
  execute_process(COMMAND "${EXE}" --gtest_list_tests ${json_args}
                  WORKING_DIRECTORY "${WORKDIR}" TIMEOUT 60
                  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "Listing the cases of ${EXE} failed (${result}):\n${listing}\n${errors}")
  endif()

  # The listing names a suite on a line of its own ("Suite." or "Prefix/Suite.  # TypeParam = ...")
  # and its cases below it, indented ("  Case/0  # GetParam() = ...").
  string(REPLACE ";" "\\;" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(suites)
  set(suite)
  set(long_cases)
  set(split_suites)  # suites with a long case, whose other cases are named one by one
  set(concurrent_tests)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE " *#.*$" "" line "${line}")
    if(line MATCHES "^  ([^ ]+)$")
      set(case "${CMAKE_MATCH_1}")
      set(name "${suite}.${case}")
      set(concurrent OFF)
      if(CONCURRENCY AND name MATCHES "${CONCURRENCY}")
        set(concurrent ON)
      endif()
      if(LONG AND name MATCHES "${LONG}")
        list(APPEND long_cases "${name}")
        list(APPEND split_suites "${suite}")
        if(concurrent)
          list(APPEND concurrent_tests "${name}")
        endif()
      else()
        list(APPEND "cases_${suite}" "${case}")
        if(concurrent)
          list(APPEND concurrent_tests "${suite}")
        endif()
      endif()
    elseif(line MATCHES "^([^ ]+)\\.$")
      set(suite "${CMAKE_MATCH_1}")
      list(APPEND suites "${suite}")
    endif()
  endforeach()

  set(no_threads)
  if(NO_THREAD_LIST AND EXISTS "${NO_THREAD_LIST}")
    file(STRINGS "${NO_THREAD_LIST}" no_threads REGEX "^[^#]")
  endif()

  set(common "WORKING_DIRECTORY [==[${WORKDIR}]==] SKIP_RETURN_CODE 77 TIMEOUT ${TIMEOUT}")
  set(text "")
  # name, filter, properties, labels
  macro(kestro_test_group_add name filter properties labels)
    set(environment "${ENV};KESTRO_TEST_NAME=${name}")
    set(test_labels ${labels})
    list(FIND no_threads "${name}" listed)
    if(listed GREATER -1)
      string(APPEND environment ";KESTRO_NO_THREAD_LIST=${NO_THREAD_LIST}")
      list(APPEND test_labels no-threads)
    endif()
    set(label_property "")
    if(test_labels)
      set(label_property "LABELS [==[${test_labels}]==]")
    endif()
    string(APPEND text "add_test([=[${name}]=] [==[${EXE}]==] [==[--gtest_filter=${filter}]==] --gtest_also_run_disabled_tests)\n"
                       "set_tests_properties([=[${name}]=] PROPERTIES ${common} ENVIRONMENT [==[${environment}]==] ${properties} ${label_property})\n")
  endmacro()

  foreach(name IN LISTS long_cases)
    set(props "COST 1000")
    set(labels)
    list(FIND concurrent_tests "${name}" at)
    if(at GREATER -1)
      list(APPEND labels concurrency)
    endif()
    if(RUNS AND name MATCHES "${RUNS}")
      set(units ${RUN_MEMORY})
      if(BATCHES AND name MATCHES "${BATCHES}")
        math(EXPR units "${units} * 4")
      endif()
      string(APPEND props " RESOURCE_GROUPS memory:${units}")
    endif()
    kestro_test_group_add("${name}" "${name}" "${props}" "${labels}")
  endforeach()
  foreach(suite IN LISTS suites)
    if(NOT DEFINED "cases_${suite}")
      continue()
    endif()
    # A suite whose long cases run on their own names the rest one by one.
    set(filter "${suite}.*")
    list(FIND split_suites "${suite}" split)
    if(split GREATER -1)
      list(TRANSFORM "cases_${suite}" PREPEND "${suite}." OUTPUT_VARIABLE named)
      list(JOIN named ":" filter)
    endif()
    # No cost: after the long cases, CTest takes the suites in the order they are declared, as it
    # took the cases. Ordering them by their number of cases started the whole-program runs last,
    # two at a time on a machine of two cores, and a ThreadSanitizer run took a twentieth longer.
    set(labels)
    list(FIND concurrent_tests "${suite}" at)
    if(at GREATER -1)
      list(APPEND labels concurrency)
    endif()
    kestro_test_group_add("${suite}" "${filter}" "" "${labels}")
  endforeach()
  if(SOURCES_FILE)
    _kestro_check_left_out_sources("${json}" "${SOURCES_FILE}" "${LONG}" "${NO_THREAD_LIST}" "${no_threads}" unseen)
    if(unseen)
      get_filename_component(program "${EXE}" NAME)
      list(JOIN unseen ", " unseen)
      string(APPEND text "add_test([=[${program}_LEFT_OUT_UNDER_TSAN]=] /bin/sh -c [==[echo '${program}: the ThreadSanitizer build "
                         "leaves out sources whose tests it reads as all on ${NO_THREAD_LIST}, but they also declare ${unseen}: "
                         "declare those with TEST or TEST_F (cmake/KestroNoThreadSources.cmake)' >&2; exit 1]==])\n")
    endif()
  endif()
  file(WRITE "${OUT}" "${text}")
endfunction()

# _kestro_check_left_out_sources(<listing json> <sources file> <long regex> <no-thread list>
#                                <listed names> <out>)
# Sets <out> to the CTest names of the listing's cases that a source the ThreadSanitizer build
# leaves out declares but the list does not hold. The listing names each case's file as the
# compile saw it (a unity batch includes its sources by relative path), so a case belongs to a
# source when its file ends with the source's path below the tree.
function(_kestro_check_left_out_sources json sources_file long list_file listed out)
  set(${out} "" PARENT_SCOPE)
  file(STRINGS "${sources_file}" srcs)
  list(POP_FRONT srcs root)
  kestro_no_thread_sources(left_out "${long}" "${list_file}" ${srcs})
  if(NOT left_out OR NOT EXISTS "${json}")
    return()
  endif()
  set(tails)
  foreach(src IN LISTS left_out)
    file(RELATIVE_PATH tail "${root}" "${src}")
    list(APPEND tails "/${tail}")
  endforeach()
  # GoogleTest's JSON listing puts a suite's name six spaces in, its cases' ten, each case's file
  # on the line after its name. Only those lines are read: a list element holding an open bracket
  # would swallow the elements after it.
  file(STRINGS "${json}" lines REGEX "^ *\"(name|file)\": \"[^][;]*\",$")
  set(suite)
  set(case)
  set(unseen)
  foreach(line IN LISTS lines)
    if(line MATCHES "^      \"name\": \"([^\"]*)\",$")
      set(suite "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^          \"name\": \"([^\"]*)\",$")
      set(case "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^          \"file\": \"([^\"]*)\",$")
      string(REPLACE "\\/" "/" file "${CMAKE_MATCH_1}")
      kestro_unlisted_test_name(name "${suite}" "${case}" "${long}" "${listed}")
      if(NOT name)
        continue()
      endif()
      foreach(tail IN LISTS tails)
        string(LENGTH "${tail}" n)
        string(LENGTH "${file}" m)
        if(m GREATER_EQUAL n)
          math(EXPR at "${m} - ${n}")
          string(SUBSTRING "${file}" ${at} -1 end)
          if(end STREQUAL tail)
            list(APPEND unseen "${name}")
            break()
          endif()
        endif()
      endforeach()
    endif()
  endforeach()
  list(REMOVE_DUPLICATES unseen)
  set(${out} "${unseen}" PARENT_SCOPE)
endfunction()
