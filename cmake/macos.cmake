# macOS 11 or later, cross-compiled with zig's clang: the zig pinned in
# cmake/zig/, installed there by `npm ci`. macos-arm64.cmake and
# macos-x86_64.cmake set the architecture and include this file;
# cmake/build-macos.sh builds both and joins them into universal programs.
#
# zig brings its own macOS headers and libc++ (linked into the programs, so
# they need only the system's libSystem), takes the minimum system version
# from its target (aarch64-macos.11.0, x86_64-macos.11.0) and signs arm64
# programs ad hoc as Apple's linker does, so no SDK, -isysroot, -arch or
# codesign is involved. Nothing may rewrite a program after the link
# (install_name_tool, strip): that would break its signature.
set(CMAKE_SYSTEM_NAME Darwin)
set(CMAKE_SYSTEM_VERSION 20.0)  # Darwin 20 is macOS 11
set(CMAKE_SYSTEM_PROCESSOR ${kelva_macos_arch})
set(kelva_zig ${CMAKE_CURRENT_LIST_DIR}/zig)
set(CMAKE_C_COMPILER ${kelva_zig}/cc-${kelva_zig_arch}-macos)
set(CMAKE_CXX_COMPILER ${kelva_zig}/c++-${kelva_zig_arch}-macos)
# The wrappers' own target once more, which makes CMake identify the
# compilers by compiling alone (see the probes below).
set(CMAKE_C_COMPILER_TARGET ${kelva_zig_arch}-macos.11.0)
set(CMAKE_CXX_COMPILER_TARGET ${kelva_zig_arch}-macos.11.0)

# zig's archiver writes the BSD archive format with its symbol index, which
# the Mach-O linker reads.
foreach(tool ar ranlib)
  string(TOUPPER ${tool} name)
  set(CMAKE_${name} ${kelva_zig}/${tool} CACHE FILEPATH "zig ${tool}")
  foreach(lang C CXX)
    set(CMAKE_${lang}_COMPILER_${name} ${kelva_zig}/${tool} CACHE FILEPATH "zig ${tool}")
  endforeach()
endforeach()
set(CMAKE_INSTALL_NAME_TOOL ${kelva_zig}/install_name_tool CACHE FILEPATH "Refuses to rename")

# zig's clang emits debug information unless told not to, and its linker
# copies debug notes naming every object file and zig's cache into the
# program: a release build has neither, like the other targets' builds.
foreach(lang C CXX)
  set(CMAKE_${lang}_FLAGS_RELEASE_INIT -g0)
endforeach()
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT -Wl,-S)

# CMake's probes compile without linking: the first link for a target and
# set of flags makes zig build libc++ for it, minutes of CPU each time.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# CMake's Apple rules probe the linker with -v, which zig's does not take.
set(CMAKE_USER_MAKE_RULES_OVERRIDE ${kelva_zig}/rules.cmake)
