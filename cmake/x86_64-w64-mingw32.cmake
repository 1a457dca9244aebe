# 64-bit Windows with Debian's MinGW-w64 cross compiler, in its variant with
# POSIX threads (g++-mingw-w64-x86-64-posix); the programs and tests run here
# under wine. Every program, the tests' too, is linked with -static and needs
# only Windows' own DLLs, not the compiler's runtime DLLs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)  # GoogleTest's project enables C
# No link time in the PE header: the same sources give the same .exe.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -Wl,--no-insert-timestamp")
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Debian's wine64 package installs its loader here, not on PATH (that is the
# wine package's /usr/bin/wine script, which needs nothing more than this).
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)
set(kelva_cross_package g++-mingw-w64-x86-64-posix)
set(kelva_emulator_package wine64)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
# wine runs headless and quiet, with its Windows folders (created on first
# start, which takes seconds) in the build folder instead of ~/.wine.
set(CMAKE_CROSSCOMPILING_EMULATOR env WINEDEBUG=-all WINEPREFIX=${CMAKE_BINARY_DIR}/wine
  ${CMAKE_CROSSCOMPILING_EMULATOR})
