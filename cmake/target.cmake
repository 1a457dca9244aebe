# The target's names, decided here once: the system and processor as the
# packages, the calibration records and the tests name them.
#
#   kelva_system      linux, windows or macos
#   kelva_arch        x86_64, i686, aarch64, arm64 (macOS), or universal for
#                     a macOS build of several architectures at once
#   kelva_target      "<system>-<arch>", e.g. linux-x86_64
#   kelva_deb_arch    Debian's name for the processor (amd64, i386, arm64);
#                     "" for a processor Debian is not built for here
#   kelva_elf_machine the machine as readelf names it in an ELF header
if(APPLE)
  set(kelva_system macos)
else()
  string(TOLOWER ${CMAKE_SYSTEM_NAME} kelva_system)
endif()

string(TOLOWER "${CMAKE_SYSTEM_PROCESSOR}" processor)
if(APPLE AND CMAKE_OSX_ARCHITECTURES MATCHES ";")
  set(kelva_arch universal)  # one program for several architectures
elseif(APPLE AND CMAKE_OSX_ARCHITECTURES)
  set(kelva_arch ${CMAKE_OSX_ARCHITECTURES})
elseif(processor MATCHES "^(x86_64|amd64|x64)$")
  set(kelva_arch x86_64)
elseif(processor MATCHES "^(i.86|x86)$")
  set(kelva_arch i686)
elseif(processor MATCHES "^(aarch64|arm64)$")
  if(APPLE)
    set(kelva_arch arm64)  # Apple's name
  else()
    set(kelva_arch aarch64)
  endif()
else()
  set(kelva_arch ${processor})
endif()
set(kelva_target ${kelva_system}-${kelva_arch})

set(kelva_deb_arch "")
set(kelva_elf_machine "")
if(kelva_arch STREQUAL "x86_64")
  set(kelva_deb_arch amd64)
  set(kelva_elf_machine "Advanced Micro Devices X86-64")
elseif(kelva_arch STREQUAL "i686")
  set(kelva_deb_arch i386)
  set(kelva_elf_machine "Intel 80386")
elseif(kelva_arch STREQUAL "aarch64")
  set(kelva_deb_arch arm64)
  set(kelva_elf_machine "AArch64")
endif()
