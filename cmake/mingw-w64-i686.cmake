# Cross build for 32-bit Windows with MinGW-w64 (Debian: g++-mingw-w64-i686-posix).
# Test programs run under 32-bit Wine when it is installed (Debian: wine32:i386); on a
# kernel without 32-bit support that needs QEMU's user-mode emulation registered for
# i386 programs, which scripts/windows.sh sees to before it runs them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(MARROWFEN_MINGW_PREFIX i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)

# Debian's 32-bit loader, beside wine64's in a folder out of PATH.
find_program(MARROWFEN_WINE32 NAMES wine PATHS /usr/lib/wine NO_DEFAULT_PATH)
if(MARROWFEN_WINE32)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${MARROWFEN_WINE32})
endif()
