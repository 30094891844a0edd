# Every library the system builds on, found once for all targets.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
pkg_check_modules(LIBEVENT REQUIRED IMPORTED_TARGET libevent libevent_pthreads)
pkg_check_modules(LIBYAML REQUIRED IMPORTED_TARGET yaml-0.1)
find_package(CURL REQUIRED COMPONENTS HTTP HTTPS SSL)
find_package(yaml-cpp REQUIRED)
find_package(toml11 REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(RapidJSON REQUIRED)
find_package(GTest REQUIRED)
if(TW_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()

# RapidJSON's package defines no target; every user goes through our config
# header, which routes the library's assertions to an exception.
add_library(tw_rapidjson INTERFACE)
target_include_directories(tw_rapidjson SYSTEM INTERFACE ${RAPIDJSON_INCLUDE_DIRS})
