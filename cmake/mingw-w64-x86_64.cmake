# SPDX-License-Identifier: MIT
# mingw-w64-x86_64.cmake - cross-builds native 64-bit Windows programs with Debian's mingw-w64
# (g++-mingw-w64-x86-64-posix), and runs them under wine for the tests.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triple}-g++-posix)
set(CMAKE_RC_COMPILER ${triple}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Each program stands alone: the C++ runtime, libgcc and winpthread are linked in, so that only
# KERNEL32 and the C runtime are left to load.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# zlib (libz-mingw-w64-dev) too: its static library, not zlib1.dll.
set(ZLIB_USE_STATIC_LIBS ON)
# The tests run under wine, through cmake/windows/wine-run.sh (which the project configures).
set(RT11VOL_RUN_UNDER_WINE ON)
