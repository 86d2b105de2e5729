# 64-bit Windows; its programs also run under wine64 on the build machine,
# which is where the Windows tests run.
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(VARKEL_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
# The build machine runs 64-bit Windows programs under wine64.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../wine-run.sh)
