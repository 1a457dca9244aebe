# Shared by the cross toolchain files: name the Debian package of a compiler
# or emulator that is missing instead of failing later with a raw error. The
# programs need no library beyond the compiler's own; the only packages found
# are header-only or compiled from source.

find_program(kelva_cross_compiler ${CMAKE_CXX_COMPILER})
if(NOT kelva_cross_compiler)
  message(FATAL_ERROR "The compiler ${CMAKE_CXX_COMPILER} is not installed. "
    "On Debian or Ubuntu: apt-get install ${kelva_cross_package}")
endif()
if(CMAKE_CROSSCOMPILING_EMULATOR)
  list(GET CMAKE_CROSSCOMPILING_EMULATOR 0 kelva_emulator_program)
  find_program(kelva_emulator ${kelva_emulator_program})
  if(NOT kelva_emulator)
    message(FATAL_ERROR "The emulator ${kelva_emulator_program}, which runs this target's tests "
      "here, is not installed. On Debian or Ubuntu: apt-get install ${kelva_emulator_package}")
  endif()
endif()
# GoogleTest for another target is compiled from its sources (Debian's
# googletest package), since the installed library is the host's.
set(KELVA_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest source tree")
