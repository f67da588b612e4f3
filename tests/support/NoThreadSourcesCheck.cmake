# Checks the reading of test sources against the no-thread list (cmake/KestroNoThreadSources.cmake)
# and the failing test a listing registers when that reading missed a test
# (cmake/KestroTestGroups.cmake). A source wrongly read as all listed leaves a threaded test out of
# the ThreadSanitizer run, so every doubtful form must keep its source.
# Usage: cmake -DWORK=<empty folder> -P NoThreadSourcesCheck.cmake
cmake_minimum_required(VERSION 3.24)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/KestroNoThreadSources.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/KestroTestGroups.cmake)
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/tests")

file(WRITE "${WORK}/tests/Plain.cpp" "#include <gtest/gtest.h>\nTEST_F(Shops,\n       AShopServes) {}\nTEST(Shops, ALongRunOfGuests) {}\n")
file(WRITE "${WORK}/tests/Rides.cpp" "TEST(Rides, Open) {}\nTEST(Queues, Join) {}\n")
file(WRITE "${WORK}/tests/Param.cpp" "TEST_P(Queues, Fill) {}\nINSTANTIATE_TEST_SUITE_P(Sizes, Queues, testing::Values(1));\n")
# The instantiation may sit in another source than the cases.
file(WRITE "${WORK}/tests/ParamCases.cpp" "TEST(Shops, Open) {}\nTEST_P(Queues, Fill) {}\n")
file(WRITE "${WORK}/tests/Typed.cpp" "TEST(Shops, Open) {}\nTYPED_TEST(Pools, Grow) {}\n")
file(WRITE "${WORK}/tests/MacroSuite.cpp" "TEST(SHOP_SUITE, Serves) {}\n")
file(WRITE "${WORK}/tests/Helpers.cpp" "// helpers only; KESTRO_UNIT_TEST(Shops, X) and FRIEND_TEST(Shops, Y) declare no CTest name\n")

# expect(<sources left out> <listed names, ";"-joined> <LONG regex> <source>...)
function(expect expected names long)
  string(REPLACE ";" "\n" text "${names}")
  string(MD5 key "${names}")
  # A list file of its own per case: the reader keeps what it read of each list file.
  file(WRITE "${WORK}/list-${key}.txt" "# no-thread tests\n${text}\n")
  set(srcs)
  foreach(src IN LISTS ARGN)
    list(APPEND srcs "${WORK}/tests/${src}")
  endforeach()
  kestro_no_thread_sources(answer "${long}" "${WORK}/list-${key}.txt" ${srcs})
  list(TRANSFORM answer REPLACE "^.*/" "")
  if(NOT answer STREQUAL expected)
    message(SEND_ERROR "${ARGN} with [${names}] and LONG [${long}]: left out [${answer}], expected [${expected}]")
  endif()
endfunction()

expect("Plain.cpp" "Shops" "" Plain.cpp)
expect("Plain.cpp" "Shops;Shops.ALongRunOfGuests" "^Shops[.]ALong" Plain.cpp)
# A long case is a test of its own: its suite's name does not cover it, nor it the suite.
expect("" "Shops" "^Shops[.]ALong" Plain.cpp)
expect("" "Shops.ALongRunOfGuests" "^Shops[.]ALong" Plain.cpp)
expect("" "Shops.AShopServes;Shops.ALongRunOfGuests" "" Plain.cpp)
# Each source on its own: one with an unlisted suite stays, the others go.
expect("Plain.cpp" "Shops;Rides" "" Plain.cpp Rides.cpp Helpers.cpp)
expect("Plain.cpp;Rides.cpp" "Shops;Rides;Queues" "" Plain.cpp Rides.cpp Helpers.cpp)
# Forms whose CTest names the sources do not spell out keep their source.
expect("Plain.cpp" "Shops;Queues;Sizes/Queues" "" Plain.cpp Param.cpp ParamCases.cpp)
expect("" "Shops;Pools;Pools/0" "" Typed.cpp)
expect("" "Shops;Serves" "" MacroSuite.cpp)
expect("" "Shops" "" Helpers.cpp)
expect("" "" "" Plain.cpp)

set(answer)
kestro_declares_tests(answer "${WORK}/tests/Helpers.cpp")
kestro_declares_tests(typed "${WORK}/tests/Helpers.cpp" "${WORK}/tests/Typed.cpp")
if(answer OR NOT typed)
  message(SEND_ERROR "declares tests: helpers only ${answer}, with a typed source ${typed}")
endif()

# A listing whose case comes from a source read as all listed, though its test is not listed,
# registers a failing test naming it; a listing whose cases are all accounted for registers none.
file(WRITE "${WORK}/list.txt" "Shops\n")
file(WRITE "${WORK}/sources.txt" "${WORK}\n${WORK}/tests/Plain.cpp\n${WORK}/tests/Rides.cpp\n")
set(listing "${WORK}/listing.sh")
# $2 is --gtest_output=json:<file>; Plain.cpp (read as all listed) also declares HiddenQueues.Fill
# through a macro, as the unity batch's relative path names it.
foreach(hidden ON OFF)
  set(extra "")
  if(hidden)
    set(extra ",\n    {\n      \"name\": \"HiddenQueues\",\n      \"tests\": 1,\n      \"testsuite\": [\n        {\n          \"name\": \"Fill\",\n          \"file\": \"tests\\/kestro-unity\\/x\\/..\\/..\\/..\\/tests\\/Plain.cpp\",\n          \"line\": 9\n        }\n      ]\n    }")
  endif()
  file(WRITE "${listing}" "#!/bin/sh\nprintf 'Shops.\\n  AShopServes\\nRides.\\n  Open\\n'\nf=\${2#--gtest_output=json:}\ncat > \"\$f\" <<'JSON'\n{\n  \"testsuites\": [\n    {\n      \"name\": \"Shops\",\n      \"tests\": 1,\n      \"testsuite\": [\n        {\n          \"name\": \"AShopServes\",\n          \"file\": \"tests\\/kestro-unity\\/x\\/..\\/..\\/..\\/tests\\/Plain.cpp\",\n          \"line\": 2\n        }\n      ]\n    },\n    {\n      \"name\": \"Rides\",\n      \"tests\": 1,\n      \"testsuite\": [\n        {\n          \"name\": \"Open\",\n          \"file\": \"tests\\/kestro-unity\\/x\\/..\\/..\\/..\\/tests\\/Rides.cpp\",\n          \"line\": 1\n        }\n      ]\n    }${extra}\n  ]\n}\nJSON\n")
  file(CHMOD "${listing}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  kestro_write_test_groups("${listing}" "${WORK}" "${WORK}/tests_${hidden}.cmake" 60 "" "" "" "" 1 ""
                           "${WORK}/list.txt" "${WORK}/sources.txt")
  file(READ "${WORK}/tests_${hidden}.cmake" registered)
  set(has_check OFF)
  if(registered MATCHES "listing.sh_LEFT_OUT_UNDER_TSAN.*HiddenQueues")
    set(has_check ON)
  endif()
  if(NOT has_check STREQUAL hidden OR registered MATCHES "LEFT_OUT_UNDER_TSAN[^\n]*Rides")
    message(SEND_ERROR "a hidden case ${hidden}: failing test registered ${has_check}\n${registered}")
  endif()
endforeach()
