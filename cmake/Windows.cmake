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
    # beside it, and without them it exits with no message at all. A program that links
    # Qt's DLLs is the exception (MARROWFEN_SHARED_RUNTIME): those DLLs import the
    # compiler's runtime DLLs, and one process must hold one C++ runtime, not two, so
    # it uses the DLLs that are shipped beside it with Qt's.
    add_link_options("$<$<NOT:$<BOOL:$<TARGET_PROPERTY:MARROWFEN_SHARED_RUNTIME>>>:-static>")
endif()

# MinGW-w64's GCC 12 warns falsely about overlapping copies in std::string's operator+
# once it is inlined (GCC bug 105329); the Linux builds keep the warning.
if(MINGW AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    add_compile_options(-Wno-restrict)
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

    # Header-only packages of the build machine serve the target as well. Only their
    # own folders are made visible: the host's /usr/include would shadow MinGW's headers.
    if(NOT DEFINED CLI11_DIR AND EXISTS /usr/include/CLI/CLI.hpp)
        set(host_headers ${CMAKE_BINARY_DIR}/host-headers)
        file(MAKE_DIRECTORY ${host_headers}/include)
        file(CREATE_LINK /usr/include/CLI ${host_headers}/include/CLI SYMBOLIC)
        file(WRITE ${host_headers}/CLI11Config.cmake
            "if(NOT TARGET CLI11::CLI11)\n"
            "    add_library(CLI11::CLI11 INTERFACE IMPORTED)\n"
            "    set_target_properties(CLI11::CLI11 PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${host_headers}/include)\n"
            "endif()\n")
        set(CLI11_DIR ${host_headers} CACHE PATH "CLI11's package configuration for the target")
    endif()
    if(NOT DEFINED nlohmann_json_DIR AND EXISTS /usr/include/nlohmann/json.hpp)
        set(host_headers ${CMAKE_BINARY_DIR}/host-headers)
        file(MAKE_DIRECTORY ${host_headers}/include ${host_headers}/nlohmann_json)
        file(CREATE_LINK /usr/include/nlohmann ${host_headers}/include/nlohmann SYMBOLIC)
        file(WRITE ${host_headers}/nlohmann_json/nlohmann_jsonConfig.cmake
            "if(NOT TARGET nlohmann_json::nlohmann_json)\n"
            "    add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)\n"
            "    set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${host_headers}/include)\n"
            "endif()\n")
        set(nlohmann_json_DIR ${host_headers}/nlohmann_json CACHE PATH "nlohmann/json's package configuration for the target")
    endif()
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
