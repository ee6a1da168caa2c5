find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
# Boost.JSON is used header-only (platform/foundation/JSONLibrary.cpp compiles its sources once).
find_package(Boost 1.81 REQUIRED)
pkg_check_modules(JSC REQUIRED IMPORTED_TARGET javascriptcoregtk-4.1)
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
find_package(ICU REQUIRED COMPONENTS uc i18n)

# Asio is Boost.Asio (header-only, as Boost.Beast on top of it): one Asio for
# the whole project, through this one target.
add_library(asio INTERFACE)
target_link_libraries(asio INTERFACE Boost::headers Threads::Threads)
target_compile_definitions(asio INTERFACE BOOST_ASIO_NO_DEPRECATED)
# Asio picks its aligned allocation by a library macro that is only set once
# a standard header has been included, so a file that includes Asio first
# frees with operator delete what another allocated with aligned_alloc (both
# are inline; the linker keeps one of each). One choice for every file.
add_compile_definitions(BOOST_ASIO_DISABLE_STD_ALIGNED_ALLOC)

# Tests: one executable per folder, discovered by CTest.
# Each test carries its executable's name as its label, so CI can pick
# suites (`ctest -L`), e.g. the concurrency suites it runs under TSan.
function(brivana_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} brivana_test_support GTest::gtest GTest::gmock)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 LABELS ${name})
endfunction()
