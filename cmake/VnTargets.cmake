# Helpers that keep every library and test target declared the same way.
#
# vn_library(NAME [LIBS lib...] [PUBLIC_LIBS lib...] [DEFINES d...])
#   One static library from every .cpp/.c file below the calling folder (recursive, so internal/
#   sub-folders are included). Adding a source file needs no CMake edit.
#
# vn_test(LIBS lib... [NO_MAIN] [TSAN])
#   One GoogleTest executable from the .cpp files of the calling folder under tests/, linked with the
#   shared test helpers (tests/support). Its name is derived from the folder path. Each test case is registered with CTest; the label is "e2e" below
#   tests/e2e and "unit" elsewhere. TSAN adds the test to the ThreadSanitizer set (target vn_tsan_tests).
#
# vn_bench(NAME SOURCES src... LIBS lib...)
#   One Google Benchmark program.

include(${CMAKE_CURRENT_LIST_DIR}/VnVersion.cmake)
set(VN_INCLUDE_ROOTS
  ${CMAKE_SOURCE_DIR}/prog
  ${CMAKE_SOURCE_DIR}/prog/1stPartyLibs
  ${CMAKE_SOURCE_DIR}/launcher/client)

add_custom_target(vn_unit_tests)
add_custom_target(vn_tsan_tests)
add_custom_target(vn_e2e_tests)

function(vn_library name)
  cmake_parse_arguments(A "" "" "LIBS;PUBLIC_LIBS;DEFINES" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  if(NOT srcs)
    # A folder without sources yet still gives a library target, so dependents link.
    set(srcs ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${VN_INCLUDE_ROOTS})
  target_link_libraries(${name} PUBLIC ${A_PUBLIC_LIBS} ${A_LIBS} Threads::Threads)
  if(A_DEFINES)
    target_compile_definitions(${name} PUBLIC ${A_DEFINES})
  endif()
endfunction()

function(vn_test)
  cmake_parse_arguments(A "NO_MAIN;TSAN" "" "LIBS" ${ARGN})
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" "_" name "${rel}")
  string(REPLACE "1stPartyLibs_" "" name "${name}")
  string(REPLACE "prog_" "" name "${name}")
  set(name "test_${name}")
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(${name} ${srcs})
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
  if(A_NO_MAIN)
    target_link_libraries(${name} PRIVATE ${A_LIBS} vn_test_support GTest::gtest GTest::gmock)
  else()
    target_link_libraries(${name} PRIVATE ${A_LIBS} vn_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  endif()
  if(rel MATCHES "^e2e")
    set(label e2e)
    add_dependencies(vn_e2e_tests ${name})
  else()
    set(label unit)
    add_dependencies(vn_unit_tests ${name})
  endif()
  if(A_TSAN)
    # Built (and so run) by the ThreadSanitizer stage of scripts/test, which runs every test it built.
    add_dependencies(vn_tsan_tests ${name})
  endif()
  # One label per test: gtest_discover_tests cannot carry a list of labels to the discovered cases.
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS ${label} TIMEOUT 300)
endfunction()

function(vn_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS} benchmark::benchmark)
endfunction()
