# Cross build for 32-bit Windows with the Debian mingw-w64 compilers:
#   cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/i686-w64-mingw32.cmake -DSCANALIGN_HOST=testhost
# SCANALIGN_MINGW_THREADS picks the compiler: win32 (the default, for the
# plug-ins, which then need no threading DLL) or posix (for GoogleTest,
# which needs std::mutex).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)
set(SCANALIGN_MINGW_THREADS "win32" CACHE STRING "mingw-w64 threading model: win32 or posix")
set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-${SCANALIGN_MINGW_THREADS})
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-${SCANALIGN_MINGW_THREADS})
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)
set(CMAKE_DLLTOOL i686-w64-mingw32-dlltool)
set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# SSE2 arithmetic: the x87 unit's extended precision would give other bits.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
# Test programs are listed when ctest runs them (under wine), not at build time.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
# Programs carry their runtime (libgcc, libstdc++, winpthread) inside, so
# they run without the compiler's DLLs on the path.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
