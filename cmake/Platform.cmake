# What differs between platforms, kept out of the project's own CMakeLists files.

# The window and everything that needs Qt: the cross builds for Windows leave it out.
option(MARROWFEN_GUI "Build the window (Qt 6 Widgets), its tests and the benchmark" ON)

# Source files that belong to one platform end in Posix.cpp or Windows.cpp; this keeps
# those of the platform being built and drops the others from the list variable.
function(marrowfen_keep_platform_sources list_var)
    if(WIN32)
        set(foreign "Posix\\.cpp$")
    else()
        set(foreign "Windows\\.cpp$")
    endif()
    set(sources ${${list_var}})
    list(FILTER sources EXCLUDE REGEX "${foreign}")
    set(${list_var} ${sources} PARENT_SCOPE)
endfunction()

if(WIN32)
    include(${CMAKE_CURRENT_LIST_DIR}/Windows.cmake)
endif()
