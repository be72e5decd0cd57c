# The part of the mingw-w64 cross toolchains that both architectures share;
# the including file sets CMAKE_SYSTEM_PROCESSOR and TAVIO_MINGW_PREFIX. The
# posix thread model makes std::thread and std::mutex work.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${TAVIO_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TAVIO_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${TAVIO_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TAVIO_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
