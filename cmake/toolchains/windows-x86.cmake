# 32-bit Windows, the platform the back-office programs run on.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(VARKEL_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
