# The user dictionary: its write-ahead log (text format and file layer, which
# need nothing but the standard library and the platform) and the in-memory
# dictionary with its index.

if(TAVIO_WINDOWS)
  set(_tavio_user_dictionary_file_layer
    ${CMAKE_CURRENT_LIST_DIR}/user_dictionary_file_win.cc)
else()
  set(_tavio_user_dictionary_file_layer
    ${CMAKE_CURRENT_LIST_DIR}/user_dictionary_file_posix.cc)
endif()

add_library(tavio_user_dictionary_log STATIC
  ${CMAKE_CURRENT_LIST_DIR}/user_dictionary_log.cc
  ${_tavio_user_dictionary_file_layer}
)
target_include_directories(tavio_user_dictionary_log PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(tavio_user_dictionary_log PUBLIC tavio_protocol)
if(TAVIO_WINDOWS)
  target_link_libraries(tavio_user_dictionary_log PUBLIC advapi32)
endif()

add_library(tavio_user_dictionary STATIC
  ${CMAKE_CURRENT_LIST_DIR}/user_dictionary.cc
  ${CMAKE_CURRENT_LIST_DIR}/user_dictionary_index.cc
)
target_include_directories(tavio_user_dictionary PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(tavio_user_dictionary
  PUBLIC tavio_user_dictionary_log tavio_dictionary tavio_romaji)

tavio_add_test(user_dictionary_log_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/user_dictionary_log_test.cc
  LIBS tavio_user_dictionary_log)

if(TAVIO_WINDOWS)
  set(_tavio_user_dictionary_platform_test
    ${CMAKE_CURRENT_LIST_DIR}/user_dictionary_file_win_test.cc)
else()
  set(_tavio_user_dictionary_platform_test
    ${CMAKE_CURRENT_LIST_DIR}/user_dictionary_file_posix_test.cc)
  # Needs the in-memory dictionary as well as the file layer.
  tavio_add_test(user_dictionary_fifo_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/user_dictionary_fifo_posix_test.cc
    LIBS tavio_user_dictionary)
endif()
tavio_add_test(user_dictionary_file_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/user_dictionary_file_test.cc
          ${_tavio_user_dictionary_platform_test}
  LIBS tavio_user_dictionary_log)

tavio_add_test(user_dictionary_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/user_dictionary_test.cc
  LIBS tavio_user_dictionary)

if(TAVIO_WINDOWS)
  # The folder under %PROGRAMDATA% that somebody else may have made first.
  tavio_add_test(user_dictionary_folder_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/user_dictionary_folder_win_test.cc
    LIBS tavio_user_dictionary_log)
endif()

# The in-place index against rebuilds from the same counts.
tavio_add_test(user_dictionary_index_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/user_dictionary_index_test.cc
  LIBS tavio_user_dictionary)

# Reading the log in bounded pieces.
tavio_add_test(user_dictionary_stream_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/user_dictionary_stream_test.cc
  LIBS tavio_user_dictionary)

# Several stores over one directory.
tavio_add_test(user_dictionary_share_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/user_dictionary_share_test.cc
  LIBS tavio_user_dictionary)

# Kills a recording child process at random moments (POSIX processes and
# signals), then checks that every acknowledged use survived.
if(NOT TAVIO_WINDOWS AND NOT TAVIO_FUZZ)
  add_executable(user_dictionary_crash_child
    ${PROJECT_SOURCE_DIR}/testing/dictionary/user_dictionary_crash_child.cc)
  target_link_libraries(user_dictionary_crash_child PRIVATE tavio_user_dictionary)
  tavio_add_test(user_dictionary_crash_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/user_dictionary_crash_test.cc
    LIBS tavio_user_dictionary)
  add_dependencies(user_dictionary_crash_test user_dictionary_crash_child)
  target_compile_definitions(user_dictionary_crash_test PRIVATE
    TAVIO_CRASH_CHILD="$<TARGET_FILE:user_dictionary_crash_child>")

  # Several recording processes over one directory, with and without kills.
  tavio_add_test(user_dictionary_share_process_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/user_dictionary_share_posix_test.cc
    LIBS tavio_user_dictionary)
  add_dependencies(user_dictionary_share_process_test user_dictionary_crash_child)
  target_compile_definitions(user_dictionary_share_process_test PRIVATE
    TAVIO_CRASH_CHILD="$<TARGET_FILE:user_dictionary_crash_child>")
endif()

tavio_add_fuzzer(user_dictionary_log_fuzzer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/user_dictionary_log_fuzzer.cc
  LIBS tavio_user_dictionary)

# Prints how long loading a realistic user dictionary takes (part of the
# service's warm-up).
if(NOT TAVIO_FUZZ)
  add_executable(user_dictionary_load_bench
    ${PROJECT_SOURCE_DIR}/bench/user_dictionary_load_bench.cc)
  target_link_libraries(user_dictionary_load_bench PRIVATE tavio_user_dictionary)
  tavio_static_windows(user_dictionary_load_bench)
endif()

# Prints the cost of one recorded use, and of lookups and searches, at
# several dictionary sizes:
#   user_dictionary_record_bench [recordings] [sizes...]
if(NOT TAVIO_FUZZ)
  add_executable(user_dictionary_record_bench
    ${PROJECT_SOURCE_DIR}/bench/user_dictionary_record_bench.cc)
  target_link_libraries(user_dictionary_record_bench PRIVATE tavio_user_dictionary)
  tavio_static_windows(user_dictionary_record_bench)
endif()
