# Warnings and sanitizers for the project's own targets (third-party code sets its own).
add_library(tw_options INTERFACE)
target_compile_options(tw_options INTERFACE -Wall -Wextra)
target_compile_definitions(tw_options INTERFACE PCRE2_CODE_UNIT_WIDTH=8)
target_include_directories(tw_options INTERFACE ${PROJECT_SOURCE_DIR}/src)

if(TW_SANITIZE)
  # Line tables only: sanitizer builds are for finding faults, and their
  # compile time bounds the CI run. The project's code builds at -O1 (half
  # the time of -O2, and the optimiser's warnings stay on); test code (see
  # tw_test_code) at -O0: it is most of what these builds compile, and
  # optimising it buys nothing. The ThreadSanitizer build compiles the same
  # sources a second time only for the concurrency tests, whose races show
  # at any level: -O0 there throughout.
  set(TW_SANITIZE_FLAGS -fsanitize=${TW_SANITIZE} -fno-omit-frame-pointer -g1)
  if(TW_SANITIZE MATCHES "undefined")
    list(APPEND TW_SANITIZE_FLAGS -fno-sanitize-recover=undefined)
  endif()
  if(TW_SANITIZE STREQUAL "thread")
    set(code_level -O0)
  else()
    set(code_level -O1)
  endif()
  target_compile_options(tw_options INTERFACE ${TW_SANITIZE_FLAGS}
                         $<IF:$<BOOL:$<TARGET_PROPERTY:TW_TEST_CODE>>,-O0,${code_level}>)
  # Not position-independent: the loader then has no relocations to apply
  # (800,000 in a test binary), which was most of the start-up time of each
  # of the many test processes ctest runs.
  target_link_options(tw_options INTERFACE ${TW_SANITIZE_FLAGS} -no-pie)
endif()

if(TW_BUILD_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "TW_BUILD_FUZZ needs clang: configure with CC=clang CXX=clang++")
  endif()
  # Coverage feedback in all of our code; only the fuzz programs link the
  # fuzzer's own main. Pointer overflow stays recoverable so that the one
  # known report in RapidJSON can be suppressed (fuzz/ubsan.supp); the runs
  # set halt_on_error, so every other report still stops the fuzzer.
  target_compile_options(tw_options INTERFACE -fsanitize=fuzzer-no-link -fsanitize-recover=pointer-overflow)
  target_link_options(tw_options INTERFACE -fsanitize=fuzzer-no-link)
endif()

# tw_add_library(name folder deps...): one static library per top source
# folder, its subfolders included.
function(tw_add_library name folder)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${folder}/*.cpp)
  # A folder's main.cpp is a program's entry, built by its own target.
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  if(NOT sources)
    return()
  endif()
  add_library(${name} STATIC ${sources})
  target_link_libraries(${name} PUBLIC tw_options ${ARGN})
  target_link_libraries(tw_all INTERFACE ${name})
endfunction()

# tw_test_code(target): marks a target built only for the tests or the
# benchmarks, which sanitizer builds compile without optimisation.
function(tw_test_code target)
  set_target_properties(${target} PROPERTIES TW_TEST_CODE ON)
endfunction()

# tw_add_test_shards(name label shards): the test binary runs whole, its
# cases split among that many processes that CTest runs side by side. A
# process for every case would start the sanitized binary over a thousand
# times, which took longer than the tests themselves. One case runs with
# `build/tests/<binary> --gtest_filter=Suite.Case` from tests/.
set(TW_TEST_SHARDS 4 CACHE STRING "Processes each test binary is split into")
function(tw_add_test_shards name label shards)
  math(EXPR last "${shards} - 1")
  foreach(index RANGE ${last})
    add_test(NAME ${name}/${index} COMMAND ${name} --gtest_brief=1
             WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}/tests)
    set_tests_properties(${name}/${index} PROPERTIES LABELS ${label}
                         ENVIRONMENT "GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${index}")
  endforeach()
endfunction()

# tw_add_tests(name folder label deps...): one test binary per top test
# folder, its subfolders included.
# Files named *_tsan_test.cpp go to a separate binary labelled "tsan" that
# the ThreadSanitizer build runs.
function(tw_add_tests name folder label)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/${folder}/*_test.cpp)
  file(GLOB_RECURSE tsan_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/${folder}/*_tsan_test.cpp)
  if(tsan_sources)
    list(REMOVE_ITEM sources ${tsan_sources})
  endif()
  if(sources)
    add_executable(${name} ${sources})
    tw_test_code(${name})
    target_link_libraries(${name} PRIVATE ${ARGN} tw_testing GTest::gtest_main)
    target_precompile_headers(${name} REUSE_FROM tw_testing)
    tw_add_test_shards(${name} ${label} ${TW_TEST_SHARDS})
  endif()
  if(tsan_sources)
    add_executable(${name}_tsan ${tsan_sources})
    tw_test_code(${name}_tsan)
    target_link_libraries(${name}_tsan PRIVATE ${ARGN} tw_testing GTest::gtest_main)
    target_precompile_headers(${name}_tsan REUSE_FROM tw_testing)
    # A few cases each: one process is enough.
    tw_add_test_shards(${name}_tsan tsan 1)
    set_property(GLOBAL APPEND PROPERTY TW_TSAN_TARGETS ${name}_tsan)
  endif()
endfunction()
