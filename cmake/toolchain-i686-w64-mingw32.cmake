# Cross build of the 32-bit Windows library and host with mingw-w64.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
# The posix-threads compilers: the win32-threads ones lack std::thread and std::mutex.
set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Programs of the Windows build run under Wine (see scripts/wine-run).
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run)
# SSE2 arithmetic instead of the x87 unit: x87 keeps extended precision in
# registers, so the same seed would give a slightly different planet than the
# Linux build does.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
# GCC 12 for 32-bit targets reports string copies inside libstdc++ as
# overlapping or overflowing (its own std::string code, inlined); the two
# checks give only those false reports here.
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse -Wno-restrict -Wno-stringop-overflow")
