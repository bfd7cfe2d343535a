# Cross-compiles tolvek for 64-bit Windows with MinGW-w64 (Debian package
# g++-mingw-w64-x86-64):
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
#   cmake --build build-win
# The program comes out as build-win/tolvek.exe, a console program linked
# statically, so that it runs without the compiler's DLLs beside it.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TOLVEK_MINGW_TARGET x86_64-w64-mingw32)
set(CMAKE_CXX_COMPILER ${TOLVEK_MINGW_TARGET}-g++)
set(CMAKE_RC_COMPILER ${TOLVEK_MINGW_TARGET}-windres)

# Headers and libraries come from the MinGW-w64 tree only; programs that run
# during the build come from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${TOLVEK_MINGW_TARGET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
