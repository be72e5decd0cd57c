# Cross build of the 32-bit text service with mingw-w64, for 32-bit
# applications on 64-bit Windows.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(TAVIO_MINGW_PREFIX i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/mingw-w64-common.cmake)
