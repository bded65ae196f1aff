# Helpers that keep every library, program and test target declared the same way, and the checks that
# keep the libraries layered (see "Layers" in the README).
#
# vn_library(NAME [LIBS lib...] [PUBLIC_LIBS lib...] [DEFINES d...] [EXCLUDE file...] [NO_UNITY])
#   One static library from every .cpp/.c file below the calling folder (recursive, so internal/
#   sub-folders are included; a sub-folder with its own CMakeLists.txt is another target and left out).
#   Adding a source file needs no CMake edit. EXCLUDE names sources (relative to the folder) that belong
#   to another target declared beside it.
#   Include roots: a library's headers are included by their path below the source root that holds the
#   library ("engine2/ioSys/dataBlock.h", "tessor2/base/tsPath.h"). The build exposes them through two
#   folders of links in the build tree: the public one (every header outside internal/) is what
#   dependents see; the private one (all headers) is seen by the library itself and by its own tests
#   (the test folder that mirrors the library's folder). A header of a library that is not linked, or an
#   internal/ header of another library, is not found.
#   LIBS and PUBLIC_LIBS are both linked PUBLIC (so their public headers reach dependents); list a
#   library under PUBLIC_LIBS when the public headers include it. vn_check_layering() then requires
#   that a library links exactly the libraries of the suite whose headers it includes, that there is no
#   cycle, and that public headers include no internal/ header.
#
# vn_library_internals(TARGET LIB)
#   Gives TARGET the private include root of LIB: for targets that compile LIB's own sources (the global
#   operator new, fuzz targets).
#
# vn_library_variant(LIB VARIANT DEFINES d...)
#   A build variant of LIB: the static library LIB_VARIANT compiled from LIB's sources with the extra
#   compile definitions (private to it: the headers stay the same, so code compiled against LIB links
#   with the variant unchanged), seeing the same headers and linking the same libraries. It is built
#   only for the targets that ask for it: a program or test declared with VARIANT VARIANT gets LIB_VARIANT
#   wherever it links LIB, directly or through other libraries of the suite (their links of LIB choose by
#   the final target's VN_VARIANT property). Declare it right after LIB, before the libraries that link
#   LIB. One variant per library.
#
# vn_program(NAME SOURCES src... LIBS lib... [VERSION a.b.c.d] [VARIANT v])
#   One program: links the global operator new/delete (vn_global_new) and carries its version in the
#   .vnversion section (cmake/VnVersion.cmake). With VARIANT, the libraries that have that variant are
#   linked in their variant form.
#
# vn_test(LIBS lib... [NO_MAIN] [NO_UNITY] [VARIANT v] [TSAN [gtest-filter...]] [TSAN_APART]
#         [PLAIN gtest-filter...])
#   One GoogleTest executable from the .cpp files of the calling folder under tests/. Its name is
#   derived from the folder path. Each test case is registered with CTest; the label is "e2e" below
#   tests/e2e and "unit" elsewhere. Every test links the shared test helpers (tests/support) and the
#   global operator new/delete. TSAN marks the tests that use threads: alone it marks every case of the
#   program, followed by gtest filters ("Suite.case", "Suite.*") only the matching cases. The
#   ThreadSanitizer build (VN_TSAN) builds only programs with TSAN and registers only the marked cases,
#   with the label "tsan". In the sanitizer builds the test code itself is compiled at -O0 (the
#   libraries under test keep their optimisation). VARIANT as for vn_program. NO_UNITY as for
#   vn_library.
#   A build with VN_UNIT_TESTS off (CI's main stage: the unit tests run in the sanitizer build) builds
#   and registers no unit test program, except the cases a PLAIN filter names: cases that the
#   sanitizer build cannot run (compiled out there) or whose point is the optimised code; they are
#   registered with the label "unit" there and still run in the sanitizer build too. Say why beside
#   the filter. The other targets of a unit test folder (helper programs and plug-ins) are left out of
#   "all" then, and built when a program that depends on them is.
#   With VN_TEST_PER_PROGRAM on (CI's asan and tsan stages), a unit test program is registered as one
#   test that runs its registered cases in one process, with GoogleTest's brief output (only failures
#   and the summary) and the time-out VN_PROGRAM_TEST_TIMEOUT: a sanitizer's start-up and leak check
#   cost about 0.2 s per process (a ThreadSanitizer process about 0.4 s), which per case was most of
#   the stage's time. e2e cases stay one test each, and so do the cases of a program marked
#   TSAN_APART in the ThreadSanitizer build: a program that runs libtorrent sessions, whose disk
#   threads can outlive one case into the next, where ThreadSanitizer (libtorrent is not
#   instrumented, so their ordering is not seen) reports them against the later case's teardown.
#
# vn_bench(NAME SOURCES src... LIBS lib...)
#   One Google Benchmark program.
#
# vn_check_layering()
#   Called once at the end of the top-level CMakeLists.txt: the layering checks above, and that every
#   program linking a library of the suite links vn_global_new itself.

# Unity builds (VN_UNITY, on unless turned off): the C++ sources of each library (vn_library) and test
# program (vn_test) are compiled as one translation unit, a generated file below build/vn_unity/ that
# includes each source by its path in the checkout (found through -iquote <checkout>). A header then
# costs once per library or program instead of once per file (GoogleTest, libtorrent and Boost headers
# take seconds each), and the template code they share is generated once. The generated file names no
# absolute path, and the compiler names each source <checkout>/<path>, which -ffile-prefix-map maps
# wherever the build folder lies: a compile cache with the checkout as base folder serves the unit to a
# clone in another folder, and no program built from it names the checkout or the build folder. (A
# quoted #include in a unit is looked for in the checkout's top folder before the include roots: no
# header is named by its path from there.)
#   What it asks of the sources: the files of one target share a namespace scope, so two files of a
#   target must not define the same name at file scope (helpers and constants in anonymous namespaces
#   included; give them distinct names or share them through a header), and a using-directive at file
#   scope reaches the files after it. A source that defines a macro before its first #include (the
#   macro is meant for the headers it includes) is compiled on its own, as is a C source, and so is a
#   source naming __DATE__, __TIME__ or __TIMESTAMP__: ccache never serves such a compile (its result
#   changes with the clock), so it must not take a whole target's unit with it. Where two
#   files cannot share a unit, compile one alone: set its SKIP_UNITY_BUILD_INCLUSION source property
#   before the vn_library()/vn_test() call, or pass NO_UNITY to compile every file of the target alone.
#   VN_UNITY=OFF compiles every file on its own (quicker rebuilds while editing one file of a large
#   target); CI builds with it on, so a clash shows there. The fuzz build (VN_FUZZ) compiles file by file.

include(${CMAKE_CURRENT_LIST_DIR}/VnVersion.cmake)

# Source roots: a library's include prefix is its folder's path below the deepest root holding it.
set(VN_INCLUDE_ROOTS
  ${CMAKE_SOURCE_DIR}/prog/1stPartyLibs
  ${CMAKE_SOURCE_DIR}/prog
  ${CMAKE_SOURCE_DIR}/launcher/client)
set(VN_INCLUDE_MIRROR ${CMAKE_BINARY_DIR}/vn_include)
set(VN_TEST_TIMEOUT 60 CACHE STRING "CTest time-out of one unit test case, in seconds")
# An e2e case waits for each step of the programs it drives (up to a minute each) and runs several;
# beside a parallel build on 2 cores the self-updater's cases take 4 to 8 times as long as alone, more
# than 2 minutes. The bound is for a case that hangs, not a slow one.
set(VN_E2E_TEST_TIMEOUT 300 CACHE STRING "CTest time-out of one e2e test case, in seconds")
set(VN_PROGRAM_TEST_TIMEOUT 600 CACHE STRING "CTest time-out of one unit test program run whole \
(VN_TEST_PER_PROGRAM), in seconds")

option(VN_TEST_PER_PROGRAM "Register each unit test program as one test running its cases in one \
process, instead of one test per case" OFF)
option(VN_UNITY "Compile the sources of each library and test program as one translation unit" ON)
option(VN_UNIT_TESTS "Build and register the unit test programs (CI's main stage turns it off: the unit \
tests run in the sanitizer build)" ON)

add_custom_target(vn_unit_tests)
add_custom_target(vn_tsan_tests)
add_custom_target(vn_e2e_tests)

# Escapes a path for use inside a regular expression.
function(_vn_regex_escape out text)
  string(REGEX REPLACE "([][+.*()^$?|\\\\{}])" "\\\\\\1" escaped "${text}")
  set(${out} "${escaped}" PARENT_SCOPE)
endfunction()

# Files below dir matching the globs, without those in sub-folders that have their own CMakeLists.txt.
function(_vn_own_files out dir)
  set(globs)
  foreach(pattern IN LISTS ARGN)
    list(APPEND globs ${dir}/${pattern})
  endforeach()
  file(GLOB_RECURSE files CONFIGURE_DEPENDS ${globs})
  file(GLOB_RECURSE nested CONFIGURE_DEPENDS ${dir}/*/CMakeLists.txt)
  foreach(list_file IN LISTS nested)
    get_filename_component(sub ${list_file} DIRECTORY)
    _vn_regex_escape(sub_re "${sub}/")
    list(FILTER files EXCLUDE REGEX "^${sub_re}")
  endforeach()
  set(${out} ${files} PARENT_SCOPE)
endfunction()

# The include prefix of a library folder ("engine2", "tessor2/base").
function(_vn_include_prefix out dir)
  foreach(root IN LISTS VN_INCLUDE_ROOTS)
    string(FIND "${dir}/" "${root}/" at)
    if(at EQUAL 0)
      file(RELATIVE_PATH rel ${root} ${dir})
      set(${out} ${rel} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "vn_library: ${dir} lies below none of the source roots (${VN_INCLUDE_ROOTS})")
endfunction()

# The link items with every library that has a variant replaced by the choice between the two, made by
# the VN_VARIANT property of the target being linked (see vn_library_variant).
function(_vn_link_items out)
  set(items)
  foreach(item IN LISTS ARGN)
    get_property(variant GLOBAL PROPERTY VN_VARIANT_OF_${item})
    if(variant)
      list(APPEND items "$<IF:$<STREQUAL:$<TARGET_PROPERTY:VN_VARIANT>,${variant}>,${item}_${variant},${item}>")
    else()
      list(APPEND items ${item})
    endif()
  endforeach()
  set(${out} ${items} PARENT_SCOPE)
endfunction()

# The sources to compile for target: with VN_UNITY, one generated file including the target's C++
# sources, followed by the sources compiled on their own (see the top of this file).
function(_vn_unity_sources out target no_unity)
  set(together)
  set(alone)
  foreach(src IN LISTS ARGN)
    get_source_file_property(skip ${src} SKIP_UNITY_BUILD_INCLUSION)
    if(NOT src MATCHES "\\.cpp$" OR skip)
      list(APPEND alone ${src})
      continue()
    endif()
    file(STRINGS ${src} lines REGEX "^[ \t]*#[ \t]*(include|define)[ \t]|__(DATE|TIME|TIMESTAMP)__")
    set(directives ${lines})
    list(FILTER directives INCLUDE REGEX "^[ \t]*#[ \t]*(include|define)[ \t]")
    list(LENGTH directives count)
    set(first "")
    if(count GREATER 0)
      list(GET directives 0 first)
    endif()
    set(stamps ${lines})
    list(FILTER stamps INCLUDE REGEX "__(DATE|TIME|TIMESTAMP)__")
    if(first MATCHES "^[ \t]*#[ \t]*define" OR stamps)
      list(APPEND alone ${src})
    else()
      list(APPEND together ${src})
    endif()
  endforeach()
  list(LENGTH together count)
  # A fuzz target compiles some library sources itself and links the library too: the linker then
  # takes only the library's other objects, which needs one object per source.
  if(NOT VN_UNITY OR VN_FUZZ OR no_unity OR count LESS 2)
    set(${out} ${ARGN} PARENT_SCOPE)
    return()
  endif()
  set(dir ${CMAKE_BINARY_DIR}/vn_unity)
  set(content "// Generated by cmake/VnTargets.cmake: the sources of ${target}, one translation unit.\n")
  foreach(src IN LISTS together)
    # A source of the checkout by its path in the checkout, found through -iquote <checkout>: the compiler
    # names it <checkout>/<path>, which -ffile-prefix-map turns into "../<path>" wherever the build
    # folder lies. (A path relative to this folder would name it "<build>/vn_unity/../<the way to the
    # checkout>/<path>", which holds the checkout's path once the build folder is outside it.) A source
    # generated in the build folder by its path from here, which stays inside the build folder.
    string(FIND "${src}/" "${CMAKE_BINARY_DIR}/" inBuild)
    if(inBuild EQUAL 0)
      file(RELATIVE_PATH rel ${dir} ${src})
    else()
      file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${src})
    endif()
    string(APPEND content "#include \"${rel}\"\n")
  endforeach()
  file(GENERATE OUTPUT ${dir}/${target}.cpp CONTENT "${content}")
  # The included files are not the main file: GCC would warn of every class that derives from a type
  # in an anonymous namespace (a test fixture) as it does in a header. Clang has no such warning.
  set_source_files_properties(${dir}/${target}.cpp PROPERTIES
    COMPILE_OPTIONS "$<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>;-iquote${CMAKE_SOURCE_DIR}")
  set(${out} ${dir}/${target}.cpp ${alone} PARENT_SCOPE)
endfunction()

function(vn_library name)
  cmake_parse_arguments(A "NO_UNITY" "" "LIBS;PUBLIC_LIBS;DEFINES;EXCLUDE" ${ARGN})
  set(dir ${CMAKE_CURRENT_SOURCE_DIR})
  _vn_own_files(srcs ${dir} *.cpp *.c)
  foreach(excluded IN LISTS A_EXCLUDE)
    list(REMOVE_ITEM srcs ${dir}/${excluded})
  endforeach()
  if(NOT srcs)
    # A folder without sources yet still gives a library target, so dependents link.
    set(srcs ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  _vn_unity_sources(compiled ${name} "${A_NO_UNITY}" ${srcs})
  add_library(${name} STATIC ${compiled})

  # The two include roots of links (see the top of this file). They are made anew at each configure;
  # a header added or removed re-runs the configure through the CONFIGURE_DEPENDS glob.
  _vn_include_prefix(prefix ${dir})
  _vn_own_files(headers ${dir} *.h *.hpp *.inl)
  set(mirror ${VN_INCLUDE_MIRROR}/${name})
  file(REMOVE_RECURSE ${mirror})
  set(public_headers)
  foreach(header IN LISTS headers)
    file(RELATIVE_PATH rel ${dir} ${header})
    set(kinds private)
    if(NOT rel MATCHES "(^|/)internal/")
      list(APPEND kinds public)
      list(APPEND public_headers ${header})
    endif()
    foreach(kind IN LISTS kinds)
      get_filename_component(link_dir ${mirror}/${kind}/${prefix}/${rel} DIRECTORY)
      file(MAKE_DIRECTORY ${link_dir})
      file(CREATE_LINK ${header} ${mirror}/${kind}/${prefix}/${rel} SYMBOLIC)
    endforeach()
  endforeach()
  file(MAKE_DIRECTORY ${mirror}/public ${mirror}/private)
  target_include_directories(${name} PRIVATE ${mirror}/private PUBLIC ${mirror}/public)

  _vn_link_items(links ${A_PUBLIC_LIBS} ${A_LIBS})
  target_link_libraries(${name} PUBLIC ${links} Threads::Threads)
  if(A_DEFINES)
    target_compile_definitions(${name} PUBLIC ${A_DEFINES})
  endif()

  # What vn_check_layering() and vn_test() need to know of the library.
  set_property(GLOBAL APPEND PROPERTY VN_LIBRARIES ${name})
  set_target_properties(${name} PROPERTIES
    VN_SOURCE_DIR ${dir}
    VN_INCLUDE_PREFIX ${prefix}
    VN_PRIVATE_INCLUDE ${mirror}/private
    VN_SCANNED_FILES "${srcs};${headers}"
    VN_PUBLIC_HEADERS "${public_headers}"
    VN_DIRECT_LIBS "${A_PUBLIC_LIBS};${A_LIBS}")
endfunction()

function(vn_library_internals target lib)
  target_include_directories(${target} PRIVATE ${VN_INCLUDE_MIRROR}/${lib}/private)
endfunction()

function(vn_library_variant lib variant)
  cmake_parse_arguments(A "" "" "DEFINES" ${ARGN})
  set(name ${lib}_${variant})
  get_target_property(srcs ${lib} SOURCES)
  get_target_property(links ${lib} LINK_LIBRARIES)
  add_library(${name} STATIC EXCLUDE_FROM_ALL ${srcs})
  target_include_directories(${name} PRIVATE ${VN_INCLUDE_MIRROR}/${lib}/private
    PUBLIC ${VN_INCLUDE_MIRROR}/${lib}/public)
  target_link_libraries(${name} PUBLIC ${links})
  target_compile_definitions(${name} PRIVATE ${A_DEFINES})
  set_target_properties(${name} PROPERTIES VN_VARIANT_OF ${lib})
  set_property(GLOBAL PROPERTY VN_VARIANT_OF_${lib} ${variant})
endfunction()

function(vn_program name)
  cmake_parse_arguments(A "" "VERSION;VARIANT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  if(A_VARIANT)
    set_target_properties(${name} PROPERTIES VN_VARIANT ${A_VARIANT})
  endif()
  _vn_link_items(links ${A_LIBS})
  target_link_libraries(${name} PRIVATE ${links} vn_global_new)
  if(A_VERSION)
    vn_add_version(${name} VERSION ${A_VERSION})
  else()
    vn_add_version(${name})
  endif()
endfunction()

# The library of the suite whose property (VN_SOURCE_DIR, VN_INCLUDE_PREFIX) followed by '/' begins
# text, the longest such match; "" when none does.
function(_vn_library_by_prefix out text property)
  get_property(libs GLOBAL PROPERTY VN_LIBRARIES)
  set(best "")
  set(best_len 0)
  foreach(lib IN LISTS libs)
    get_target_property(prefix ${lib} ${property})
    string(FIND "${text}" "${prefix}/" at)
    string(LENGTH "${prefix}" len)
    if(at EQUAL 0 AND len GREATER best_len)
      set(best ${lib})
      set(best_len ${len})
    endif()
  endforeach()
  set(${out} "${best}" PARENT_SCOPE)
endfunction()

function(vn_test)
  cmake_parse_arguments(A "NO_MAIN;NO_UNITY;TSAN_APART" "VARIANT" "LIBS;TSAN;PLAIN" ${ARGN})
  set(tsan_filter "")
  if("TSAN" IN_LIST A_KEYWORDS_MISSING_VALUES)
    set(tsan_filter "*")
  elseif(A_TSAN)
    list(JOIN A_TSAN ":" tsan_filter)
  endif()
  list(JOIN A_PLAIN ":" plain_filter)
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" "_" name "${rel}")
  string(REPLACE "1stPartyLibs_" "" name "${name}")
  string(REPLACE "prog_" "" name "${name}")
  set(name "test_${name}")
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  _vn_unity_sources(compiled ${name} "${A_NO_UNITY}" ${srcs})
  set(e2e OFF)
  if(rel MATCHES "^e2e")
    set(e2e ON)
  endif()
  # The cases this build registers: "*" for all, a gtest filter, or "" for none.
  set(registered "*")
  if(VN_TSAN)
    set(registered "${tsan_filter}")
  elseif(NOT e2e AND NOT VN_UNIT_TESTS)
    set(registered "${plain_filter}")
  endif()
  if(registered STREQUAL "")
    # A program this build does not run (a unit test outside the ThreadSanitizer marks, or outside
    # the PLAIN marks where unit tests are off) stays declared, so the folder's own CMake lines that
    # refer to the target still work, but is neither built nor registered.
    add_executable(${name} EXCLUDE_FROM_ALL ${compiled})
  else()
    add_executable(${name} ${compiled})
    # In a unit test folder left out of "all" (see tests/CMakeLists.txt) the program still builds.
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL OFF)
  endif()
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
  # The tests of a library see its internal headers (test seams live there).
  _vn_library_by_prefix(tested ${CMAKE_SOURCE_DIR}/${rel}/ VN_SOURCE_DIR)
  if(tested)
    vn_library_internals(${name} ${tested})
  endif()
  if(A_VARIANT)
    set_target_properties(${name} PROPERTIES VN_VARIANT ${A_VARIANT})
  endif()
  _vn_link_items(links ${A_LIBS})
  target_link_libraries(${name} PRIVATE ${links} vn_test_support vn_global_new GTest::gtest GTest::gmock)
  if(NOT A_NO_MAIN)
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  if(VN_SANITIZE OR VN_TSAN)
    target_compile_options(${name} PRIVATE -O0)
  endif()

  if(e2e)
    set(label e2e)
    set(timeout ${VN_E2E_TEST_TIMEOUT})
    add_dependencies(vn_e2e_tests ${name})
  else()
    set(label unit)
    set(timeout ${VN_TEST_TIMEOUT})
    add_dependencies(vn_unit_tests ${name})
  endif()
  if(NOT tsan_filter STREQUAL "")
    add_dependencies(vn_tsan_tests ${name})
  endif()
  if(registered STREQUAL "")
    return()
  endif()
  if(VN_TSAN)
    set(label tsan)
  endif()
  if(VN_TEST_PER_PROGRAM AND NOT e2e AND NOT (VN_TSAN AND A_TSAN_APART))
    add_test(NAME ${name} COMMAND ${name} --gtest_filter=${registered}
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    set_tests_properties(${name} PROPERTIES LABELS ${label} TIMEOUT ${VN_PROGRAM_TEST_TIMEOUT}
      ENVIRONMENT GTEST_BRIEF=1)
    return()
  endif()
  set(filter_args)
  if(NOT registered STREQUAL "*")
    set(filter_args TEST_FILTER "${registered}")
  endif()
  # One label per test: gtest_discover_tests cannot carry a list of labels to the discovered cases.
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    DISCOVERY_TIMEOUT 60
    ${filter_args}
    PROPERTIES LABELS ${label} TIMEOUT ${timeout})
endfunction()

# vn_test_paths(TARGET NAME VALUE [NAME VALUE ...])
# Gives a test target the build paths it needs (fixture folders, helper programs; generator expressions
# such as $<TARGET_FILE:prog> work) as constants: `#include "testPaths.h"` declares `extern const char
# NAME[]` for each. The paths are defined in one generated source, so the target's other objects do not
# depend on where the checkout lies, and a compile cache serves them to a clone in another folder.
function(vn_test_paths target)
  set(args ${ARGN})
  list(LENGTH args count)
  math(EXPR odd "${count} % 2")
  if(count EQUAL 0 OR odd)
    message(FATAL_ERROR "vn_test_paths(${target}): expects NAME VALUE pairs")
  endif()
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_paths)
  set(header "// Generated by vn_test_paths(): the build paths of ${target}.\n#pragma once\n\n")
  set(source "// Generated by vn_test_paths(): the build paths of ${target}.\n#include \"testPaths.h\"\n\n")
  while(args)
    list(POP_FRONT args name value)
    string(APPEND header "extern const char ${name}[];\n")
    string(APPEND source "extern const char ${name}[] = \"${value}\";\n")
  endwhile()
  file(GENERATE OUTPUT ${dir}/testPaths.h CONTENT "${header}")
  file(GENERATE OUTPUT ${dir}/testPaths.cpp CONTENT "${source}")
  target_sources(${target} PRIVATE ${dir}/testPaths.cpp)
  target_include_directories(${target} PRIVATE ${dir})
endfunction()

# vn_tests_first(TARGET CASE [CASE ...])
# Has a parallel CTest run start the named cases of the test program TARGET (Suite.case, or
# Prefix/Suite.case/Param for a parameterised one) before the others. CTest starts cases in the
# order they were registered unless it knows their times from an earlier run, which a fresh build
# does not: a case that waits out a long outage, registered late, would run alone at the end.
# A case this build does not register (a ThreadSanitizer build) is passed over.
function(vn_tests_first target)
  list(JOIN ARGN "]=] [=[" cases)
  # The discovered names of TARGET's cases (its gtest_discover_tests list), where a parameterised
  # case carries its value after two spaces ("  # GetParam() = 503").
  set(text "# Generated by vn_tests_first(): the cases of ${target} that CTest starts first.
foreach(registered IN LISTS ${target}_TESTS)
  foreach(wanted IN ITEMS [=[${cases}]=])
    string(FIND \"\${registered}\" \"\${wanted}  #\" at)
    if(registered STREQUAL wanted OR at EQUAL 0)
      set_tests_properties(\"\${registered}\" PROPERTIES COST 1000)
    endif()
  endforeach()
endforeach()
")
  # Read after the folder's discovered cases, so their names are known when their cost is set.
  set(file ${CMAKE_CURRENT_BINARY_DIR}/${target}_first.cmake)
  file(WRITE ${file} "${text}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
endfunction()

function(vn_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS} vn_global_new benchmark::benchmark)
  # Helpers shared by the benchmarks: "common/benchMachine.h".
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/bench)
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/VnLayering.cmake)
