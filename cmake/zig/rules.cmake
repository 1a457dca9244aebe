# Read after CMake's Apple compiler rules: zig's linker takes no -v, which
# those rules pass when probing the compiler.
set(CMAKE_C_VERBOSE_FLAG -v)
set(CMAKE_CXX_VERBOSE_FLAG -v)
