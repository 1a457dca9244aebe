# x86_64 macOS 11 or later with zig's clang; see macos.cmake.
set(kelva_macos_arch x86_64)
set(kelva_zig_arch x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/macos.cmake)
