# Lists the GoogleTest cases of one test program when CTest starts and
# registers each as a CTest test. Run by CTest (script mode) from the include
# file that tavio_add_test writes for each program in the cross build.
#
# Unlike GoogleTest's own discovery, a listing that fails does not abort the
# whole run: a Wine start on a loaded machine can fail or stall before the
# program has run a line of its own, so the listing is tried again, and a
# program that still cannot be listed becomes one failing test
# (<program>.Listing) while every other program's cases run.
#
# Inputs (set by the include file): TAVIO_LIST_EXECUTABLE, TAVIO_LIST_EMULATOR
# (a list: the program and its leading arguments), TAVIO_LIST_NAME,
# TAVIO_LIST_PREFIX (put before each case's name), TAVIO_LIST_WORKING_DIRECTORY,
# TAVIO_LIST_LABELS, TAVIO_LIST_TIMEOUT, TAVIO_LIST_LISTING_TIMEOUT,
# TAVIO_LIST_PROPERTIES (further test properties, as set_tests_properties
# text), TAVIO_LIST_OUTPUT (the generated file of add_test calls).

set(_attempts 3)
set(_listing_timeout ${TAVIO_LIST_LISTING_TIMEOUT})
set(_emulator "")
foreach(_part IN LISTS TAVIO_LIST_EMULATOR)
  string(APPEND _emulator "[==[${_part}]==] ")
endforeach()

function(_tavio_parse_listing output out_names)
  string(REPLACE ";" "\\;" output "${output}")
  string(REPLACE "\n" ";" lines "${output}")
  set(names "")
  set(suite "")
  foreach(line IN LISTS lines)
    # "Suite.  # TypeParam = int" and "  Case  # GetParam() = 3": the
    # comments are not part of the names.
    string(REGEX REPLACE "  #.*$" "" line "${line}")
    string(STRIP "${line}" stripped)
    if(stripped STREQUAL "")
      continue()
    endif()
    if(line MATCHES "^  ")
      if(suite STREQUAL "")
        continue()
      endif()
      set(full "${suite}.${stripped}")
      if(NOT full MATCHES "(^|[./])DISABLED_")
        list(APPEND names "${full}")
      endif()
    elseif(line MATCHES "^([^ ]+)\\.$")
      set(suite "${CMAKE_MATCH_1}")
    else()
      # gtest_main's banner and anything else the program prints.
      set(suite "")
    endif()
  endforeach()
  set(${out_names} "${names}" PARENT_SCOPE)
endfunction()

# The program's own watchdog ends a hung case a little before CTest would,
# saying what was running (testing/wine/test_main_win.cc).
if(TAVIO_LIST_TIMEOUT GREATER 80)
  math(EXPR _watchdog "${TAVIO_LIST_TIMEOUT} - 20")
else()
  math(EXPR _watchdog "${TAVIO_LIST_TIMEOUT} * 3 / 4")
endif()

set(_names "")
set(_report "")
foreach(_attempt RANGE 1 ${_attempts})
  execute_process(
    COMMAND ${TAVIO_LIST_EMULATOR} "${TAVIO_LIST_EXECUTABLE}" --gtest_list_tests
    WORKING_DIRECTORY "${TAVIO_LIST_WORKING_DIRECTORY}"
    TIMEOUT ${_listing_timeout}
    INPUT_FILE /dev/null
    OUTPUT_VARIABLE _output
    ERROR_VARIABLE _errors
    RESULT_VARIABLE _result)
  if(_result EQUAL 0)
    _tavio_parse_listing("${_output}" _names)
    if(_names)
      break()
    endif()
  endif()
  string(APPEND _report
    "attempt ${_attempt}: result ${_result}\n"
    "--- standard output\n${_output}\n--- standard error\n${_errors}\n")
  message(WARNING
    "Listing ${TAVIO_LIST_NAME} failed (attempt ${_attempt} of ${_attempts}, "
    "result ${_result}):\n${_errors}")
  set(_names "")
endforeach()

set(_failed_script "${TAVIO_LIST_OUTPUT}.failed.cmake")
set(_script "")
if(_names)
  foreach(_name IN LISTS _names)
    set(_test "${TAVIO_LIST_PREFIX}${_name}")
    string(APPEND _script
      "add_test([==[${_test}]==] ${_emulator}"
      "[==[${TAVIO_LIST_EXECUTABLE}]==] [==[--gtest_filter=${_name}]==] "
      "[==[--tavio_watchdog_seconds=${_watchdog}]==])\n"
      "set_tests_properties([==[${_test}]==] PROPERTIES "
      "WORKING_DIRECTORY [==[${TAVIO_LIST_WORKING_DIRECTORY}]==] "
      "LABELS [==[${TAVIO_LIST_LABELS}]==] TIMEOUT ${TAVIO_LIST_TIMEOUT} "
      "${TAVIO_LIST_PROPERTIES})\n")
  endforeach()
  file(WRITE "${TAVIO_LIST_OUTPUT}" "${_script}")
  file(REMOVE "${_failed_script}")
else()
  # Not cached: the next run lists the program again. The failing test
  # prints what each attempt printed.
  file(REMOVE "${TAVIO_LIST_OUTPUT}")
  set(_report_file "${TAVIO_LIST_OUTPUT}.failed.txt")
  file(WRITE "${_report_file}" "${_report}")
  set(_listing_test "${TAVIO_LIST_NAME}.Listing")
  file(WRITE "${_failed_script}"
    "add_test([==[${_listing_test}]==] /bin/sh -c [==[cat \"$0\"; exit 1]==] "
    "[==[${_report_file}]==])\n"
    "set_tests_properties([==[${_listing_test}]==] PROPERTIES "
    "LABELS [==[${TAVIO_LIST_LABELS}]==] ${TAVIO_LIST_PROPERTIES})\n")
endif()
