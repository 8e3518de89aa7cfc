# The win32-threads compilers, for binaries that must load on Windows XP SP3: the -posix runtime
# (winpthreads) imports Vista functions. This thread model has no std::thread or std::mutex; code
# built with it locks with critical sections.
set(CMAKE_C_COMPILER ${VN_TRIPLE}-gcc-win32)
set(CMAKE_CXX_COMPILER ${VN_TRIPLE}-g++-win32)
set(CMAKE_RC_COMPILER ${VN_TRIPLE}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${VN_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")
include(${CMAKE_CURRENT_LIST_DIR}/mingw_release_flags.cmake)
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT "-s")
set(CMAKE_SHARED_LINKER_FLAGS_RELEASE_INIT "-s")
set(CMAKE_MODULE_LINKER_FLAGS_RELEASE_INIT "-s")
