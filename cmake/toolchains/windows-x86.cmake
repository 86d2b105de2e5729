# 32-bit Windows, the platform the back-office programs run on.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(VARKEL_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
# Its programs run under 32-bit Wine (wine32:i386) in a WINEARCH=win32
# prefix of their own, where the machine runs 32-bit programs (natively or
# through qemu-user; scripts/wine32.sh sets it up and says when it cannot).
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../wine-run.sh)
