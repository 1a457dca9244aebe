# A static link needs the static C library and the static C++ library of the
# target. Without them the build would end in a linker error far from its
# cause, so try a small static program now and name the package to install.
if(NOT KELVA_STATIC)
  return()
endif()

include(CheckCXXSourceCompiles)
include(CMakePushCheckState)

# (No backslash in it: the check's macro would expand the escapes.)
set(kelva_static_probe [[
#include <cstdio>
#include <string>
int main(int argc, char** argv) {
  const std::string name(argv[argc - 1]);
  return std::puts(name.c_str()) < 0 ? 1 : 0;
}
]])

# A failed check is tried again on the next configure (a success is kept),
# so that installing the missing package is enough.
foreach(check kelva_static_link kelva_static_cxx kelva_dynamic_link)
  if(NOT ${check})
    unset(${check} CACHE)
  endif()
endforeach()

cmake_push_check_state(RESET)
set(CMAKE_REQUIRED_LINK_OPTIONS -static)
check_cxx_source_compiles("${kelva_static_probe}" kelva_static_link)
if(NOT kelva_static_link)
  # Which library is missing: with the C++ library alone static, the C
  # library comes from its shared object.
  set(CMAKE_REQUIRED_LINK_OPTIONS -static-libstdc++)
  check_cxx_source_compiles("${kelva_static_probe}" kelva_static_cxx)
  set(CMAKE_REQUIRED_LINK_OPTIONS "")
  check_cxx_source_compiles("${kelva_static_probe}" kelva_dynamic_link)
endif()
cmake_pop_check_state()

if(kelva_static_link)
  return()
endif()

# The Debian packages that hold the libraries, for this target
# (cmake/target.cmake names its processor).
string(REGEX MATCH "^[0-9]+" gcc_major "${CMAKE_CXX_COMPILER_VERSION}")
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(gcc_major "NN")  # the version of the GCC whose library the compiler uses
endif()
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
  set(libc_package "")
  set(libcxx_package "")
elseif(NOT CMAKE_CROSSCOMPILING)
  set(libc_package libc6-dev)
  set(libcxx_package libstdc++-${gcc_major}-dev)
elseif(kelva_deb_arch)
  set(libc_package libc6-dev-${kelva_deb_arch}-cross)
  set(libcxx_package libstdc++-${gcc_major}-dev-${kelva_deb_arch}-cross)
else()
  set(libc_package "")
  set(libcxx_package "")
endif()

if(NOT kelva_dynamic_link)
  message(FATAL_ERROR "${CMAKE_CXX_COMPILER} cannot build a small C++ program even when linking "
    "dynamically: see the logs under ${CMAKE_BINARY_DIR}/CMakeFiles.")
endif()
if(kelva_static_cxx)
  set(missing "the static C library (libc.a)")
  set(package ${libc_package})
else()
  set(missing "the static C++ library (libstdc++.a) and possibly the static C library (libc.a)")
  if(libc_package)
    set(package "${libcxx_package} ${libc_package}")
  endif()
endif()
if(package)
  set(install "On Debian or Ubuntu: apt-get install ${package}\n")
else()
  set(install "Install the static libraries of the target's C and C++ runtimes.\n")
endif()
message(FATAL_ERROR
  "The programs are linked statically (KELVA_STATIC is on), but ${CMAKE_CXX_COMPILER} "
  "cannot link a static program: it does not find ${missing}.\n"
  "${install}"
  "Or link the programs dynamically: configure with -DKELVA_STATIC=OFF.\n"
  "(The failed link is logged under ${CMAKE_BINARY_DIR}/CMakeFiles.)")
