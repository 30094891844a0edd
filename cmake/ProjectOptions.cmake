# Warnings and sanitizers for the project's own targets (third-party code sets its own).
add_library(tw_options INTERFACE)
target_compile_options(tw_options INTERFACE -Wall -Wextra)
target_compile_definitions(tw_options INTERFACE PCRE2_CODE_UNIT_WIDTH=8)
target_include_directories(tw_options INTERFACE ${PROJECT_SOURCE_DIR}/src)

if(TW_SANITIZE)
  # -O1 and line tables only: sanitizer builds are for finding faults, and
  # this halves their compile time, which bounds the CI run.
  set(TW_SANITIZE_FLAGS -fsanitize=${TW_SANITIZE} -fno-omit-frame-pointer -O1 -g1)
  if(TW_SANITIZE MATCHES "undefined")
    list(APPEND TW_SANITIZE_FLAGS -fno-sanitize-recover=undefined)
  endif()
  target_compile_options(tw_options INTERFACE ${TW_SANITIZE_FLAGS})
  target_link_options(tw_options INTERFACE ${TW_SANITIZE_FLAGS})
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
    target_link_libraries(${name} PRIVATE ${ARGN} tw_testing GTest::gtest_main)
    gtest_discover_tests(${name} PROPERTIES LABELS "${label}"
                         WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}/tests DISCOVERY_TIMEOUT 60)
  endif()
  if(tsan_sources)
    add_executable(${name}_tsan ${tsan_sources})
    target_link_libraries(${name}_tsan PRIVATE ${ARGN} tw_testing GTest::gtest_main)
    # A list here would be flattened into separate arguments, so these
    # tests carry the one label the ThreadSanitizer run selects.
    gtest_discover_tests(${name}_tsan PROPERTIES LABELS tsan
                         WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}/tests DISCOVERY_TIMEOUT 60)
    set_property(GLOBAL APPEND PROPERTY TW_TSAN_TARGETS ${name}_tsan)
  endif()
endfunction()
