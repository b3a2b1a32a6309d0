# The part of both MinGW-w64 toolchain files that does not depend on the architecture.
# The posix thread model is the one whose libstdc++ has std::thread and std::mutex.
set(CMAKE_C_COMPILER ${MARROWFEN_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MARROWFEN_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${MARROWFEN_MINGW_PREFIX}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${MARROWFEN_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
