# Test helpers shared by every folder.
#
# tavio_add_test(name SOURCES a_test.cc ... LIBS lib ...) builds one GoogleTest
# executable and registers its cases with CTest. Cases carry the label
# `native` in the Linux build and `wine` in the cross build, where CTest runs
# them through the Wine wrapper (CMAKE_CROSSCOMPILING_EMULATOR).
include_guard(GLOBAL)

if(TAVIO_FUZZ)
  # Everything (the code under test included) is instrumented; tests are not
  # built in this tree.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  # Tests are not built here, but the target must exist so that a folder
  # may still set its properties.
  function(tavio_add_test name)
    cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
    add_executable(${name} EXCLUDE_FROM_ALL ${ARG_SOURCES})
  endfunction()
endif()

if(NOT TAVIO_FUZZ)
enable_testing()
include(GoogleTest)

if(TAVIO_WINDOWS)
  # No prebuilt GoogleTest for mingw-w64: build it from Debian's sources.
  set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  if(NOT TARGET GTest::gtest_main)
    add_library(GTest::gtest ALIAS gtest)
    add_library(GTest::gtest_main ALIAS gtest_main)
    add_library(GTest::gmock ALIAS gmock)
  endif()
  # Every test program's main: GoogleTest's, with a watchdog that turns a
  # hung test into a failure that says what was running (see the source).
  add_library(tavio_gtest_main STATIC
              ${CMAKE_SOURCE_DIR}/testing/wine/test_main_win.cc)
  target_link_libraries(tavio_gtest_main PUBLIC GTest::gtest)
  set(TAVIO_TEST_LABEL wine)

  set(TAVIO_WINE_ROOT ${CMAKE_BINARY_DIR}/wine)
  configure_file(${CMAKE_SOURCE_DIR}/testing/wine/wine_run.sh.in
                 ${CMAKE_BINARY_DIR}/wine_run.sh @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine_run.sh)
else()
  find_package(GTest REQUIRED)
  add_library(tavio_gtest_main INTERFACE)
  target_link_libraries(tavio_gtest_main INTERFACE GTest::gtest_main)
  set(TAVIO_TEST_LABEL native)
endif()

function(tavio_add_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock tavio_gtest_main)
  if(TAVIO_WINDOWS)
    target_link_options(${name} PRIVATE -static)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  if(TAVIO_WINDOWS)
    _tavio_list_tests_when_ctest_starts(${name} "${TAVIO_TEST_LABEL};${ARG_LABELS}" ${ARG_TIMEOUT})
  else()
    # PRE_TEST: list the cases when CTest runs, not at build time.
    gtest_discover_tests(${name}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 120
      PROPERTIES LABELS "${TAVIO_TEST_LABEL};${ARG_LABELS}" TIMEOUT ${ARG_TIMEOUT})
  endif()
endfunction()

# The cross build lists its cases when CTest starts (so building never needs
# Wine), with TavioListTests.cmake: a listing that Wine fails to start is
# tried again, and one that keeps failing becomes a failing test of its own
# instead of aborting the run.
function(_tavio_list_tests_when_ctest_starts name labels timeout)
  tavio_list_wine_tests(${name} LABELS ${labels} TIMEOUT ${timeout})
endfunction()

# tavio_list_wine_tests(target [EMULATOR cmd...] [PREFIX p] [LABELS l...]
#   [TIMEOUT s] [LISTING_TIMEOUT s] [PROPERTIES key value...]) registers the
# cases of a GoogleTest program of the cross build, listed when CTest starts
# (see TavioListTests.cmake). EMULATOR replaces the Wine wrapper (a program
# that must run on a display of its own, say); PROPERTIES are set on every
# case (RUN_SERIAL, RESOURCE_LOCK, FIXTURES_REQUIRED ...).
function(tavio_list_wine_tests name)
  cmake_parse_arguments(ARG "" "PREFIX;TIMEOUT;LISTING_TIMEOUT"
                        "EMULATOR;LABELS;PROPERTIES" ${ARGN})
  if(NOT ARG_EMULATOR)
    set(ARG_EMULATOR ${CMAKE_CROSSCOMPILING_EMULATOR})
  endif()
  if(NOT ARG_LABELS)
    set(ARG_LABELS ${TAVIO_TEST_LABEL})
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  if(NOT ARG_LISTING_TIMEOUT)
    set(ARG_LISTING_TIMEOUT 120)
  endif()
  set(properties "")
  foreach(item IN LISTS ARG_PROPERTIES)
    string(APPEND properties "[==[${item}]==] ")
  endforeach()
  set(listed ${CMAKE_CURRENT_BINARY_DIR}/${name}_listed_tests.cmake)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake)
  file(GENERATE OUTPUT ${include_file} CONTENT
"set(TAVIO_LIST_EXECUTABLE [==[$<TARGET_FILE:${name}>]==])
set(TAVIO_LIST_EMULATOR [==[${ARG_EMULATOR}]==])
set(TAVIO_LIST_NAME [==[${name}]==])
set(TAVIO_LIST_PREFIX [==[${ARG_PREFIX}]==])
set(TAVIO_LIST_WORKING_DIRECTORY [==[${CMAKE_CURRENT_BINARY_DIR}]==])
set(TAVIO_LIST_LABELS [==[${ARG_LABELS}]==])
set(TAVIO_LIST_TIMEOUT ${ARG_TIMEOUT})
set(TAVIO_LIST_LISTING_TIMEOUT ${ARG_LISTING_TIMEOUT})
set(TAVIO_LIST_PROPERTIES [=[${properties}]=])
set(TAVIO_LIST_OUTPUT [==[${listed}]==])
if(NOT EXISTS \"\${TAVIO_LIST_OUTPUT}\" OR
   \"\${TAVIO_LIST_EXECUTABLE}\" IS_NEWER_THAN \"\${TAVIO_LIST_OUTPUT}\")
  include([==[${PROJECT_SOURCE_DIR}/cmake/TavioListTests.cmake]==])
endif()
if(EXISTS \"\${TAVIO_LIST_OUTPUT}\")
  include(\"\${TAVIO_LIST_OUTPUT}\")
else()
  include(\"\${TAVIO_LIST_OUTPUT}.failed.cmake\")
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()
endif()

# tavio_windows_program(target) applies the static link every Windows
# deliverable and tool uses, so the binaries run without mingw runtime DLLs.
function(tavio_static_windows target)
  if(TAVIO_WINDOWS)
    target_link_options(${target} PRIVATE -static -static-libgcc -static-libstdc++)
  endif()
endfunction()

# tavio_static_native(target) links a native program that stands for a
# shipped one the way the Windows programs are linked: statically, the C and
# C++ runtimes included, with the sections nothing refers to dropped. The
# process then maps only the runtime code it uses instead of whole shared
# libraries (3.3 MiB resident for tavio_convert), and starts without the
# dynamic loader. Not in fuzz or sanitizer builds (their runtimes are not
# linked statically) nor with compilers other than g++.
function(tavio_static_native target)
  if(NOT TAVIO_WINDOWS AND NOT TAVIO_FUZZ AND
     CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND
     NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize")
    target_link_options(${target} PRIVATE -static -Wl,--gc-sections)
  endif()
endfunction()

# tavio_add_fuzzer(name SOURCES ... LIBS ...) builds a libFuzzer target in
# fuzz builds only; tools/run_fuzzers.sh runs it from
# testing/fuzz_corpus/<name>.
if(TAVIO_FUZZ AND NOT TARGET tavio_fuzzers)
  add_custom_target(tavio_fuzzers)
endif()
function(tavio_add_fuzzer name)
  if(NOT TAVIO_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  add_dependencies(tavio_fuzzers ${name})
endfunction()
