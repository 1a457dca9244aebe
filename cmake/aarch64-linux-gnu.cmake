# 64-bit ARM Linux with Debian's cross compiler (g++-aarch64-linux-gnu); the
# programs and tests run here under qemu-user-static.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
# -L: the target's own libraries, for the dynamically linked test programs.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static -L /usr/aarch64-linux-gnu)
set(kelva_cross_package g++-aarch64-linux-gnu)
set(kelva_emulator_package qemu-user-static)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
