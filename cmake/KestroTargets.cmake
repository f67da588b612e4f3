# Shared compile settings and the helpers every folder uses to declare its targets.
include_guard(GLOBAL)

# Unity builds: each target compiles its sources in batches of KESTRO_UNITY_BATCH files, one
# translation unit per batch, so the common headers are parsed once per batch instead of once per
# file. File-local names (static functions and variables, anonymous-namespace types, macros) must
# therefore be unique within a target; a file that cannot share a batch sets
# SKIP_UNITY_BUILD_INCLUSION. -DKESTRO_UNITY=OFF builds file by file (every target).
option(KESTRO_UNITY "Compile every target in unity batches" ON)
set(KESTRO_UNITY_BATCH 16 CACHE STRING "Source files per unity translation unit")
if(KESTRO_UNITY)
  set(CMAKE_UNITY_BUILD ON)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE ${KESTRO_UNITY_BATCH})
endif()

# The batch files are written by kestro_write_unity_batches (called at the end of the top-level
# CMakeLists.txt) from the targets' UNITY_BUILD, UNITY_BUILD_BATCH_SIZE and the sources'
# SKIP_UNITY_BUILD_INCLUSION, as CMake would batch them, but each includes its sources by their
# paths relative to the batch file. CMake's own batches include them by absolute path: a clone
# in another folder then compiles different text, and ccache serves it only after preprocessing
# every batch again (seconds each). With relative paths every clone whose build folder sits at the
# same place inside it (build/, build-tsan/, build-fuzz/) compiles the same text, and ccache
# answers from the source's hash alone.
function(_kestro_collect_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    _kestro_collect_targets(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(_kestro_unity_batch_target t)
  get_target_property(srcs ${t} SOURCES)
  get_target_property(sdir ${t} SOURCE_DIR)
  get_target_property(bdir ${t} BINARY_DIR)
  get_target_property(size ${t} UNITY_BUILD_BATCH_SIZE)
  if(NOT size)
    set(size ${KESTRO_UNITY_BATCH})
  endif()
  set(keep)
  set(cxx)
  set(c)
  foreach(s ${srcs})
    if(s MATCHES "\\$<")
      list(APPEND keep "${s}")
      continue()
    endif()
    cmake_path(ABSOLUTE_PATH s BASE_DIRECTORY ${sdir} NORMALIZE OUTPUT_VARIABLE abs)
    set(alone OFF)
    foreach(prop SKIP_UNITY_BUILD_INCLUSION HEADER_FILE_ONLY GENERATED COMPILE_OPTIONS COMPILE_DEFINITIONS
                 COMPILE_FLAGS INCLUDE_DIRECTORIES)
      get_source_file_property(v ${abs} TARGET_DIRECTORY ${t} ${prop})
      if(v)
        set(alone ON)
      endif()
    endforeach()
    if(NOT alone AND abs MATCHES "\\.(cpp|cxx|cc)$")
      list(APPEND cxx ${abs})
    elseif(NOT alone AND abs MATCHES "\\.c$")
      list(APPEND c ${abs})
    else()
      list(APPEND keep "${s}")
    endif()
  endforeach()
  set(udir ${bdir}/kestro-unity/${t})
  set(index 0)
  foreach(lang cxx c)
    set(files ${${lang}})
    while(files)
      list(LENGTH files n)
      if(n GREATER size)
        list(SUBLIST files 0 ${size} batch)
        list(SUBLIST files ${size} -1 files)
        set(n ${size})
      else()
        set(batch ${files})
        set(files)
      endif()
      if(n EQUAL 1)
        list(APPEND keep ${batch})
        continue()
      endif()
      set(text "/* Unity batch of ${t}, written by kestro_write_unity_batches. */\n")
      foreach(f ${batch})
        cmake_path(RELATIVE_PATH f BASE_DIRECTORY ${udir} OUTPUT_VARIABLE rel)
        string(APPEND text "#include \"${rel}\"\n")
      endforeach()
      set(out ${udir}/unity_${index}.${lang})
      file(CONFIGURE OUTPUT ${out} CONTENT "${text}")
      list(APPEND keep ${out})
      math(EXPR index "${index} + 1")
    endwhile()
  endforeach()
  set_property(TARGET ${t} PROPERTY SOURCES ${keep})
  set_property(TARGET ${t} PROPERTY UNITY_BUILD OFF)
endfunction()

function(kestro_write_unity_batches)
  if(NOT KESTRO_UNITY)
    return()
  endif()
  _kestro_collect_targets(${CMAKE_SOURCE_DIR} targets)
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    get_target_property(unity ${t} UNITY_BUILD)
    if(unity AND type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      _kestro_unity_batch_target(${t})
    endif()
  endforeach()
endfunction()

add_library(kestro_flags INTERFACE)
target_compile_options(kestro_flags INTERFACE
  $<$<COMPILE_LANGUAGE:C,CXX>:-msse2 -mcx16 -ffp-contract=off -fno-strict-aliasing -fno-math-errno>
  $<$<AND:$<COMPILE_LANGUAGE:CXX>,$<CXX_COMPILER_ID:GNU>>:-fcheck-new>
  $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers>
  # clang (the fuzz build) only: records keep fields for their binary layout, and the tables of
  # text cases join literals on purpose.
  $<$<AND:$<COMPILE_LANGUAGE:CXX>,$<CXX_COMPILER_ID:Clang>>:-Wno-unused-private-field -Wno-string-concatenation -Wno-format-zero-length>
  $<$<AND:$<COMPILE_LANGUAGE:C,CXX>,$<BOOL:${KESTRO_WERROR}>>:-Werror>)
# g++ collects its garbage each time its heap has grown by ggc-min-expand percent since the last
# collection, but not before it holds ggc-min-heapsize kilobytes (at most 128 MiB by default, and
# the growth less than 100% on a machine of little memory). A unity batch's compile holds 0.5 to
# 1.5 GiB, so it collected several times; collecting first at 512 MiB and then at each doubling
# takes a twentieth off the compiles (5 to 10% off the test batches) for a fifth more memory
# (0.9 to 1.1 GiB for a large batch), and changes no byte of the output but the compiler's
# switches recorded in the debug information (cmake/README.md). Set for every target, those
# without kestro_flags (the benchmark harness) included.
add_compile_options($<$<AND:$<COMPILE_LANGUAGE:C,CXX>,$<CXX_COMPILER_ID:GNU>>:--param=ggc-min-expand=100>
                    $<$<AND:$<COMPILE_LANGUAGE:C,CXX>,$<CXX_COMPILER_ID:GNU>>:--param=ggc-min-heapsize=524288>)
target_compile_definitions(kestro_flags INTERFACE $<$<CONFIG:Debug>:KESTRO_DEBUG=1>)
if(KESTRO_UNITY)
  # g++ takes every source after the first in a batch for a header, and warns of test fixtures
  # in anonymous namespaces used as bases there.
  target_compile_options(kestro_flags INTERFACE $<$<AND:$<COMPILE_LANGUAGE:CXX>,$<CXX_COMPILER_ID:GNU>>:-Wno-subobject-linkage>)
endif()
target_link_libraries(kestro_flags INTERFACE Threads::Threads ${CMAKE_DL_LIBS})
find_package(Threads REQUIRED)

if(KESTRO_SANITIZE STREQUAL "asan")
  set(_san -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_compile_definitions(kestro_flags INTERFACE KESTRO_ASAN=1)
  if(KESTRO_BUILD_FUZZ)
    # Every library carries the fuzzer's coverage and comparison hooks, so the targets get
    # feedback from whatever engine code they reach; only the targets link libFuzzer's main.
    # Test programs' own sources (KESTRO_TEST_CODE) are never fuzzed and go without: the hooks
    # add a fifth to their compile.
    target_compile_options(kestro_flags INTERFACE
      $<$<AND:$<COMPILE_LANGUAGE:C,CXX>,$<NOT:$<BOOL:$<TARGET_PROPERTY:KESTRO_TEST_CODE>>>>:-fsanitize=fuzzer-no-link>)
    # The fuzzing convention's macro: code that sizes memory from its input keeps the sizes small
    # under it, so a smoke run's memory limit measures leaks, not the largest input allowed.
    target_compile_definitions(kestro_flags INTERFACE FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION=1)
  endif()
elseif(KESTRO_SANITIZE STREQUAL "tsan")
  set(_san -fsanitize=thread -fno-omit-frame-pointer)
  target_compile_definitions(kestro_flags INTERFACE KESTRO_TSAN=1)
endif()
# What a whole-program run of the park holds at its peak, in the units of the "memory" resource
# scripts/test.sh gives ctest (256 MiB): about 400 MiB in a release build, 1.2 to 1.5 GiB under
# the sanitizers (shadow memory and the allocators' quarantine). ctest starts no more such runs at
# once than the machine's free memory holds; fifteen of them at once on a machine of 24 GiB had
# the kernel kill one.
if(_san)
  set(KESTRO_PROGRAM_RUN_MEMORY 6)
else()
  set(KESTRO_PROGRAM_RUN_MEMORY 2)
endif()
if(_san)
  target_compile_options(kestro_flags INTERFACE ${_san})
  target_link_options(kestro_flags INTERFACE ${_san})
endif()
# The sanitizer builds' optimisation of everything that is not test code (libraries, tools, the
# programs, the fuzz targets): KESTRO_SANITIZE_OPT takes the place of the build type's level in
# the optimised build types; empty, ThreadSanitizer takes -O1 and AddressSanitizer keeps the build
# type's. Under ThreadSanitizer g++'s -O1 takes a sixth off the build for up to a twentieth more
# test time; under AddressSanitizer clang's saves less than its slower code costs the tests and
# fuzz runs (cmake/README.md). Test code keeps KESTRO_TEST_OPT (given after it); the release build
# never reads this. Every other target then compiles at this one level (a target with a level of
# its own tests KESTRO_OWN_OPT_LEVELS): g++ crashes, an internal error in its IPA passes,
# compiling at -O3 over a standard-header PCH made at -O1.
set(KESTRO_SANITIZE_OPT "" CACHE STRING "Optimisation of the sanitizer builds' non-test code (empty: -O1 under tsan, the build type's under asan)")
set(_kestro_san_opt ${KESTRO_SANITIZE_OPT})
if(NOT _kestro_san_opt AND KESTRO_SANITIZE STREQUAL "tsan")
  set(_kestro_san_opt -O1)
endif()
set(KESTRO_OWN_OPT_LEVELS ON)
if(_san AND _kestro_san_opt)
  set(KESTRO_OWN_OPT_LEVELS OFF)
  foreach(lang C CXX)
    foreach(cfg RELWITHDEBINFO RELEASE)
      string(REGEX REPLACE "(^| )-O[0-9a-z]*( |$)" "\\1${_kestro_san_opt}\\2" CMAKE_${lang}_FLAGS_${cfg}
             "${CMAKE_${lang}_FLAGS_${cfg}}")
    endforeach()
  endforeach()
endif()
# Sanitizer reports need function names and source lines, not variables and types: line tables
# only, which halves the compile time of these builds and keeps their stacks symbolised. The CI
# preset's release build takes the same (crash reports and profiles need no more); a developer's
# default build keeps full debug information.
option(KESTRO_LINE_TABLES "Debug information of line tables only" OFF)
if(_san OR KESTRO_LINE_TABLES)
  target_compile_options(kestro_flags INTERFACE
    $<$<AND:$<COMPILE_LANGUAGE:C,CXX>,$<CXX_COMPILER_ID:GNU>>:-g1>
    $<$<AND:$<COMPILE_LANGUAGE:C,CXX>,$<CXX_COMPILER_ID:Clang>>:-gline-tables-only>)
endif()

# lld links the test programs several times faster than the BFD linker; without it (not
# installed) the default linker is used.
find_program(KESTRO_LLD NAMES ld.lld)
if(KESTRO_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# kestro_add_library(<name> [DIRS dir...] [EXCLUDE dir...] [DEPS target...] [SHARED] [NO_STD_PCH])
# Globs the C/C++/assembly sources under the given folders (default: the current one), so
# adding a file needs no edit here; EXCLUDE names subfolders that build as libraries of their own.
# The sources take the standard headers' precompiled header unless NO_STD_PCH is given (a library
# whose flags do not match it).
function(kestro_add_library name)
  cmake_parse_arguments(A "SHARED;NO_STD_PCH" "" "DIRS;EXCLUDE;DEPS;PUBLIC_INCLUDE" ${ARGN})
  if(NOT A_DIRS)
    set(A_DIRS ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  set(srcs)
  foreach(d ${A_DIRS})
    cmake_path(ABSOLUTE_PATH d BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
    file(GLOB_RECURSE s CONFIGURE_DEPENDS ${d}/*.cpp ${d}/*.c ${d}/*.S)
    list(APPEND srcs ${s})
  endforeach()
  foreach(x ${A_EXCLUDE})
    cmake_path(ABSOLUTE_PATH x BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
    list(FILTER srcs EXCLUDE REGEX "^${x}/")
  endforeach()
  if(A_SHARED)
    add_library(${name} SHARED ${srcs})
  elseif(srcs)
    add_library(${name} STATIC ${srcs})
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE kestro_flags ${A_DEPS})
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR} ${A_PUBLIC_INCLUDE})
    return()
  endif()
  target_link_libraries(${name} PUBLIC kestro_flags ${A_DEPS})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR} ${A_PUBLIC_INCLUDE})
  if(NOT A_NO_STD_PCH)
    kestro_use_std_pch(${name})
  endif()
endfunction()

# kestro_test_code_flags(<target>)
# A test program's own sources are fixtures and assertions; the code they test is compiled with
# its library's flags. Outside Debug builds they compile with line tables at KESTRO_TEST_OPT:
# - g++: -Og. g++ spends most of a test batch optimising the assertions' expansions, and -Og
#   takes a quarter to a third less than -O1 while the tests run about as fast (their time goes in
#   the libraries); -O0 saves little more and runs the fixtures' loops twice as slowly.
# - clang (the AddressSanitizer build): -O0. clang's -Og is -O1, and under the sanitizers its
#   optimiser makes up two thirds of a test batch's compile.
# Failures still name file and line. g++ below -O2 reports stringop-overflow on atomics stored
# into freshly allocated objects that -O2 sees through; the libraries, at -O2, keep the warning.
set(KESTRO_TEST_OPT "" CACHE STRING "Optimisation of test programs' own sources outside Debug builds (empty: by compiler)")
if(KESTRO_TEST_OPT)
  set(_kestro_test_opt ${KESTRO_TEST_OPT})
elseif(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(_kestro_test_opt -O0)
else()
  set(_kestro_test_opt -Og)
endif()
# Test programs' sources compile in batches of KESTRO_TEST_UNITY_BATCH (32), twice the libraries'.
# Every test batch parses and instantiates the engine headers its sources include, and at -Og or
# -O0 that is a large part of its compile (most of it with clang at -O0); the optimiser's budget
# is per function, so larger batches cost no more per source. Libraries keep 16: at -O2 their
# compile is the optimiser's, and their batches decide what their code inlines. 64 saved 1 to 3 %
# of the CPU and made the build's wall time longer (one large batch last), see cmake/README.md.
set(KESTRO_TEST_UNITY_BATCH 32 CACHE STRING "Source files per unity batch of test programs")
# Precompiled headers. The test programs share one (tests/support/TestPch.h, target
# kestro_test_pch); the libraries and tools share one of the standard headers (cmake/pch/StdPch.h,
# kestro_std_pch and kestro_std_pch_exe below). A header's compile writes a digest of its inputs
# beside it (cmake/pch-launch.sh). ccache hashes the digest in place of the header
# (pch_external_checksum), whose bytes g++ never writes the same twice; with the header's bytes
# every clone's sources would miss. ccache takes a precompiled header only with the sloppiness
# below: it cannot see what the header's macros or time macros did, so the digest (the header's
# command line, compiler and inputs) stands for them. The sloppiness also lets a source's own
# __DATE__ or __TIME__ hit: no source that uses a header may expand them.
option(KESTRO_TEST_PCH "Test programs share one precompiled header" ON)
option(KESTRO_STD_PCH "Libraries and tools share one precompiled header of the standard headers" ON)
# clang's header records its inputs by absolute path and checks them when it is loaded, so one
# served from the cache would name another clone's files: each build folder compiles its own
# (about ten seconds), and the sources that use it still hit through the digest. g++'s records
# the relative paths ccache gives it and is taken from the cache.
set(_kestro_pch_ccache CCACHE_PCH_EXTSUM=1 CCACHE_SLOPPINESS=pch_defines,time_macros)
set(_kestro_pch_make ${_kestro_pch_ccache})
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  list(APPEND _kestro_pch_make CCACHE_DISABLE=1)
  # clang's users take a header the way g++'s do, `-include <header>` (the driver finds
  # <header>.pch beside it): CMake's own form names the header by absolute path behind -Xclang,
  # which ccache does not make relative, so every clone's sources would hash another command.
  set(CMAKE_CXX_COMPILE_OPTIONS_USE_PCH -include <PCH_HEADER>)
endif()
set(KESTRO_PCH_LAUNCHER ${KESTRO_ENV_COMMAND} ${_kestro_pch_make} bash ${CMAKE_SOURCE_DIR}/cmake/pch-launch.sh
    ${CMAKE_SOURCE_DIR} ${CMAKE_CXX_COMPILER_LAUNCHER} --)
set(KESTRO_PCH_USER_LAUNCHER ${KESTRO_ENV_COMMAND} ${_kestro_pch_ccache} ${CMAKE_CXX_COMPILER_LAUNCHER})

# kestro_pch_header(<target> <header>)
# Makes <target> the one that compiles the precompiled header <header> (in angle brackets, so
# CMake's wrapper names it by include path rather than by the checkout's absolute path, and the
# wrapper is the same text in every clone). Its users (kestro_use_pch) must compile with the same
# flags that matter: g++ rejects a header made with another -fpic/-fpie, -fexceptions or
# sanitizer (-Winvalid-pch, an error under -Werror), clang refuses it outright.
function(kestro_pch_header name header)
  target_precompile_headers(${name} PRIVATE ${header})
  # clang stamps the header's inputs' times into it unless told not to.
  target_compile_options(${name} PRIVATE "$<$<CXX_COMPILER_ID:Clang>:SHELL:-Xclang -fno-pch-timestamp>")
  set_property(TARGET ${name} PROPERTY CXX_COMPILER_LAUNCHER ${KESTRO_PCH_LAUNCHER})
endfunction()

# kestro_use_pch(<target> <header target>)
# <target>'s C++ sources take the precompiled header of <header target> (kestro_pch_header), and
# ccache hashes its digest in place of its bytes.
function(kestro_use_pch name from)
  target_precompile_headers(${name} REUSE_FROM ${from})
  set_property(TARGET ${name} PROPERTY CXX_COMPILER_LAUNCHER ${KESTRO_PCH_USER_LAUNCHER})
endfunction()

# kestro_use_std_pch(<target>...)
# Libraries (kestro_add_library does it), programs outside the tests and the fuzz targets take the
# standard headers' precompiled header of their flag set.
function(kestro_use_std_pch)
  if(NOT KESTRO_STD_PCH)
    return()
  endif()
  foreach(t ${ARGN})
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "EXECUTABLE")
      kestro_use_pch(${t} kestro_std_pch_exe)
    elseif(type MATCHES "^(STATIC|SHARED|MODULE|OBJECT)_LIBRARY$")
      kestro_use_pch(${t} kestro_std_pch)
    endif()
  endforeach()
endfunction()

function(kestro_test_code_flags name)
  set_property(TARGET ${name} PROPERTY KESTRO_TEST_CODE ON)
  target_compile_options(${name} PRIVATE
    $<$<AND:$<COMPILE_LANGUAGE:C,CXX>,$<NOT:$<CONFIG:Debug>>>:${_kestro_test_opt}>
    $<$<AND:$<COMPILE_LANGUAGE:C,CXX>,$<NOT:$<CONFIG:Debug>>,$<CXX_COMPILER_ID:GNU>>:-g1 -Wno-stringop-overflow>
    $<$<AND:$<COMPILE_LANGUAGE:C,CXX>,$<NOT:$<CONFIG:Debug>>,$<CXX_COMPILER_ID:Clang>>:-gline-tables-only>)
endfunction()

# kestro_add_pch(<name> HEADER <header> SOURCE <source> [LIBRARY] [TEST_CODE] [DEPS target...])
# A precompiled header shared by a family of targets: a target that builds the header
# (kestro_pch_header) with the flags its users compile with (kestro_flags, DEPS' usage
# requirements, TEST_CODE's kestro_test_code_flags; the caller adds any other option its users
# have). It is an executable (position-independent executables), or with LIBRARY a static library
# (position-independent code). <header> is named relative to the source folder. A user whose
# flags differ is refused by the compiler (-Winvalid-pch with g++, an error with clang), never
# served wrongly.
function(kestro_add_pch name)
  cmake_parse_arguments(A "LIBRARY;TEST_CODE" "HEADER;SOURCE" "DEPS" ${ARGN})
  if(A_LIBRARY)
    add_library(${name} STATIC ${A_SOURCE})
  else()
    add_executable(${name} ${A_SOURCE})
  endif()
  target_link_libraries(${name} PRIVATE kestro_flags ${A_DEPS})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  if(A_TEST_CODE)
    kestro_test_code_flags(${name})
  endif()
  kestro_pch_header(${name} <${A_HEADER}>)
endfunction()

# The standard headers' precompiled header in its two flag sets: position-independent code
# (libraries) and position-independent executables (tools, programs and the fuzz targets). Both
# take the libraries' flags (kestro_flags, with the fuzz build's coverage hooks) and none of the
# test code's. The few sources with flags of their own (-O3, -fno-semantic-interposition,
# -fno-gcse) still match; the platform client, built without exceptions, goes without.
if(KESTRO_STD_PCH)
  kestro_add_pch(kestro_std_pch LIBRARY HEADER cmake/pch/StdPch.h SOURCE ${CMAKE_SOURCE_DIR}/cmake/pch/StdPch.cpp)
  kestro_add_pch(kestro_std_pch_exe HEADER cmake/pch/StdPch.h SOURCE ${CMAKE_SOURCE_DIR}/cmake/pch/StdPch.cpp)
endif()

# kestro_test_paths(<target> <NAME> <path> [<NAME> <path>]...)
# Gives a test or benchmark program the paths of its data files and tools: the macro NAME
# expands to KestroTestPath("NAME") (tests/support/TestPaths.h), which returns the path. The
# paths are compiled into one generated source of the program, so no other source's compile
# names the folder the tree was checked out to and a fresh clone's build is served from ccache.
# A path may hold generator expressions ($<TARGET_FILE:tool>).
function(kestro_test_paths name)
  # A program the ThreadSanitizer build leaves out (kestro_add_test) takes no paths there.
  get_property(left_out GLOBAL PROPERTY KESTRO_TSAN_LEFT_OUT_TESTS)
  if(NOT TARGET ${name} AND name IN_LIST left_out)
    return()
  endif()
  set(args ${ARGN})
  while(args)
    list(POP_FRONT args key value)
    set_property(TARGET ${name} APPEND PROPERTY KESTRO_TEST_PATH_ENTRIES "{\"${key}\", \"${value}\"},")
    target_compile_definitions(${name} PRIVATE "${key}=KestroTestPath(\"${key}\")")
  endwhile()
  get_property(made TARGET ${name} PROPERTY KESTRO_TEST_PATHS_SOURCE SET)
  if(made)
    return()
  endif()
  set(src ${CMAKE_BINARY_DIR}/test-paths/${name}_paths.cpp)
  set(entries "$<TARGET_GENEX_EVAL:${name},$<JOIN:$<TARGET_PROPERTY:${name},KESTRO_TEST_PATH_ENTRIES>,\n    >>")
  file(GENERATE OUTPUT ${src} CONTENT
"// Generated by kestro_test_paths (cmake/KestroTargets.cmake): where ${name} finds its data and tools.
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
struct KestroTestPathEntry
{
    const char* name;
    const char* path;
};
const KestroTestPathEntry kKestroTestPaths[] = {
    ${entries}
};
}

const char* KestroTestPath(const char* name)
{
    for (const KestroTestPathEntry& e : kKestroTestPaths)
        if (std::strcmp(e.name, name) == 0)
            return e.path;
    std::fprintf(stderr, \"${name} has no test path named %s\\n\", name);
    std::abort();
}
")
  target_sources(${name} PRIVATE ${src})
  # Outside the unity batches: only this file changes with the checkout's folder (its GENERATED
  # mark is not yet visible when the batches are written).
  # Nor does it take a precompiled header: it is a few lines, and loading one would cost it more.
  set_source_files_properties(${src} TARGET_DIRECTORY ${name} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON
                              SKIP_PRECOMPILE_HEADERS ON)
  set_property(TARGET ${name} PROPERTY KESTRO_TEST_PATHS_SOURCE ${src})
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/KestroNoThreadSources.cmake)

# kestro_add_test(<name> DIRS dir... [EXCLUDE dir...] [SOURCES file...] DEPS target...
#                 [RUN_BY_OTHER_TESTS])
# One GoogleTest executable per library, registered with CTest. RUN_BY_OTHER_TESTS marks a
# program that tests added outside this function run too (a log checker, a program run under a
# display): the ThreadSanitizer build keeps all of its sources.
function(kestro_add_test name)
  cmake_parse_arguments(A "RUN_BY_OTHER_TESTS" "TIMEOUT" "DIRS;EXCLUDE;DEPS;SOURCES" ${ARGN})
  set(srcs)
  foreach(d ${A_DIRS})
    cmake_path(ABSOLUTE_PATH d BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
    file(GLOB_RECURSE s CONFIGURE_DEPENDS ${d}/*.cpp)
    list(APPEND srcs ${s})
  endforeach()
  foreach(x ${A_EXCLUDE})
    cmake_path(ABSOLUTE_PATH x BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
    list(FILTER srcs EXCLUDE REGEX "^${x}/")
  endforeach()
  if(NOT srcs)
    return()
  endif()
  # Single files shared with another test executable (fixtures), added after the folders.
  foreach(f ${A_SOURCES})
    cmake_path(ABSOLUTE_PATH f BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND srcs ${f})
  endforeach()
  list(JOIN KESTRO_LONG_TESTS "|" long)
  # ThreadSanitizer runs none of the tests on the no-thread list, so its build leaves out the
  # sources whose every test is listed, and the program when no source with tests is left. A test
  # added to such a source and not listed brings it back, so the sources left out and the list
  # are read again when they change. Every other build builds them, and its listing check
  # (cmake/KestroTestGroups.cmake) fails when a source read as all listed holds a test that is not.
  set(sources_file)
  if(NOT A_RUN_BY_OTHER_TESTS)
    if(KESTRO_SANITIZE STREQUAL "tsan")
      kestro_no_thread_sources(left_out "${long}" "${KESTRO_NO_THREAD_LIST}" ${srcs})
      if(left_out)
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${left_out})
        list(REMOVE_ITEM srcs ${left_out})
        kestro_declares_tests(has_tests ${srcs})
        if(NOT has_tests)
          set_property(GLOBAL APPEND PROPERTY KESTRO_TSAN_LEFT_OUT_TESTS ${name})
          return()
        endif()
      endif()
    else()
      set(sources_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_sources.txt")
      list(JOIN srcs "\n" sources_text)
      set(sources_text "${CMAKE_SOURCE_DIR}\n${sources_text}")
      file(CONFIGURE OUTPUT "${sources_file}" CONTENT "${sources_text}\n" @ONLY)
    endif()
  endif()
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gtest GTest::gmock kestro_test_main)
  kestro_test_code_flags(${name})
  set_property(TARGET ${name} PROPERTY UNITY_BUILD_BATCH_SIZE ${KESTRO_TEST_UNITY_BATCH})
  # Under AddressSanitizer the libraries' coverage tables and the sanitizers' descriptors hold
  # close to a million absolute addresses, which a position-independent program relocates at
  # every start (a fifth of a test process's start-up, thousands of processes a run); a program
  # at a fixed address has them resolved when it is linked.
  if(KESTRO_SANITIZE STREQUAL "asan")
    target_link_options(${name} PRIVATE -no-pie)
  endif()
  kestro_test_paths(${name} KESTRO_TESTS_DIR ${CMAKE_SOURCE_DIR}/tests)
  if(TARGET kestro_test_pch)
    kestro_use_pch(${name} kestro_test_pch)
  endif()
  # CTest runs each suite of the program in a process of its own (cmake/KestroTestGroups.cmake),
  # and each case that takes seconds alone. The cases are listed when ctest starts, so building
  # never executes the binaries.
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  list(JOIN KESTRO_CONCURRENCY_TESTS "|" concurrency)
  list(JOIN KESTRO_PROGRAM_RUN_TESTS "|" runs)
  list(JOIN KESTRO_PROGRAM_BATCH_TESTS "|" batches)
  set(ctest_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_tests.cmake")
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake")
  set(script "${CMAKE_SOURCE_DIR}/cmake/KestroTestGroups.cmake")
  file(GENERATE OUTPUT "${include_file}" CONTENT
"if(EXISTS [==[$<TARGET_FILE:${name}>]==])
  if(NOT EXISTS [==[${ctest_file}]==] OR
     NOT [==[${ctest_file}]==] IS_NEWER_THAN [==[$<TARGET_FILE:${name}>]==] OR
     NOT [==[${ctest_file}]==] IS_NEWER_THAN \${CMAKE_CURRENT_LIST_FILE} OR
     NOT [==[${ctest_file}]==] IS_NEWER_THAN [==[${script}]==] OR
     NOT [==[${ctest_file}]==] IS_NEWER_THAN [==[${CMAKE_SOURCE_DIR}/cmake/KestroNoThreadSources.cmake]==] OR
     NOT [==[${ctest_file}]==] IS_NEWER_THAN [==[${KESTRO_NO_THREAD_LIST}]==])
    include([==[${script}]==])
    kestro_write_test_groups([==[$<TARGET_FILE:${name}>]==] [==[${CMAKE_CURRENT_BINARY_DIR}]==]
      [==[${ctest_file}]==] ${A_TIMEOUT} [==[KESTRO_HEADLESS=1]==] [==[${concurrency}]==] [==[${long}]==]
      [==[${runs}]==] ${KESTRO_PROGRAM_RUN_MEMORY} [==[${batches}]==] [==[${KESTRO_NO_THREAD_LIST}]==]
      [==[${sources_file}]==])
  endif()
  include([==[${ctest_file}]==])
else()
  add_test(${name}_NOT_BUILT ${name}_NOT_BUILT)
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()

# kestro_bench_code_flags(<target>)
# Line tables are all a profile of a pair needs; the peers' template libraries (OpenVDB, CGAL)
# would otherwise spend a sixth of each file's compile on type and variable records.
function(kestro_bench_code_flags name)
  target_compile_options(${name} PRIVATE
    $<$<AND:$<COMPILE_LANGUAGE:C,CXX>,$<NOT:$<CONFIG:Debug>>,$<CXX_COMPILER_ID:GNU>>:-g1>
    $<$<AND:$<COMPILE_LANGUAGE:C,CXX>,$<NOT:$<CONFIG:Debug>>,$<CXX_COMPILER_ID:Clang>>:-gline-tables-only>)
  if(KESTRO_BENCH_COMPILE_CHECK)
    target_compile_options(${name} PRIVATE $<$<COMPILE_LANGUAGE:C,CXX>:-O0>)
    target_compile_definitions(${name} PRIVATE KESTRO_BENCH_COMPILE_CHECK=1)
  endif()
endfunction()

# kestro_add_bench(<name> SOURCES file... DEPS target...)
function(kestro_add_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  # Each source compiles on its own, as the code it measures does: a batch would let the peer and
  # the engine's side share a translation unit (inlining) and reference Lua's macros meet ours.
  set_target_properties(${name} PROPERTIES UNITY_BUILD OFF)
  # The paired-ratio harness supplies main; Google Benchmark only its optimisation barriers.
  target_link_libraries(${name} PRIVATE ${A_DEPS} kestro_bench_harness benchmark::benchmark)
  kestro_bench_code_flags(${name})
  # The harness's standard headers come precompiled (bench/common/BenchPch.h) to the sources that
  # open with the harness's header: for them the header changes nothing but the compile time.
  if(TARGET kestro_bench_pch)
    kestro_use_pch(${name} kestro_bench_pch)
    foreach(src ${A_SOURCES})
      file(STRINGS ${src} first REGEX "^#include" LIMIT_COUNT 1)
      if(NOT first MATCHES "^#include \"(bench/)?common/PairedRatio\\.h\"")
        set_source_files_properties(${src} TARGET_DIRECTORY ${name} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
      endif()
    endforeach()
  endif()
endfunction()
