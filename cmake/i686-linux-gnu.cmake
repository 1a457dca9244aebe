# 32-bit x86 Linux with Debian's cross compiler (g++-i686-linux-gnu). Doubles
# are computed with SSE2, as every current 32-bit x86 ABI with SSE2 does,
# not with the x87 unit, whose extended precision rounds some allowances
# differently. The programs run natively on an x86-64 host.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_CXX_COMPILER i686-linux-gnu-g++)
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
set(kelva_cross_package g++-i686-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
