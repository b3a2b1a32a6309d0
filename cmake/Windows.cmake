# Windows builds: the calling convention of the driver, self-contained programs and,
# when cross compiling, GoogleTest built from source.

# 32-bit driver libraries usually export __stdcall functions; a vendor library that
# exports __cdecl ones needs this switched on (64-bit Windows has one convention).
option(MARROWFEN_DRIVER_CDECL "32-bit Windows: call the driver library with __cdecl instead of __stdcall" OFF)
if(MARROWFEN_DRIVER_CDECL)
    add_compile_definitions(KESTRUNE_DRIVER_CDECL)
endif()

add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)

if(MINGW)
    # Without -static a program needs the compiler's libstdc++ and winpthread DLLs
    # beside it, and without them it exits with no message at all.
    add_link_options(-static)
endif()

if(CMAKE_CROSSCOMPILING)
    # Test programs under Wine reach the build folder through the drive that Wine
    # maps to the host's root.
    if(CMAKE_CROSSCOMPILING_EMULATOR)
        set(MARROWFEN_TARGET_PATH_PREFIX "Z:")
    endif()
    # Test programs are listed when CTest runs them, under the emulator, not while building.
    set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
    # Debian's googletest package: its sources build unchanged with MinGW-w64.
    set(gtest_source_default /usr/src/googletest)
else()
    set(gtest_source_default "")
endif()

# GoogleTest built from its sources along with the project; empty: an installed one.
set(MARROWFEN_GTEST_SOURCE "${gtest_source_default}" CACHE PATH "GoogleTest sources to build for the target")
if(MARROWFEN_GTEST_SOURCE AND NOT TARGET GTest::gtest)
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)  # MSVC: the same C runtime as ours
    add_subdirectory(${MARROWFEN_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
    if(NOT TARGET GTest::gtest)
        add_library(GTest::gtest ALIAS gtest)
    endif()
endif()
