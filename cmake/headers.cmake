# The header-only libraries of the records, the calibration and the
# comparisons: JSON (nlohmann_json), option parsing (CLI11) and statistics
# (Boost.Math), the same for every target.
# Debian installs their headers in the system's include folder, where a
# cross build would also find the host's C library: every build searches
# the libraries' folders after its own system folders (-idirafter).
add_library(kelva_headers INTERFACE)
function(kelva_headers_from dir)
  target_compile_options(kelva_headers INTERFACE "SHELL:-idirafter ${dir}")
endfunction()
foreach(package nlohmann_json CLI11)
  find_package(${package} QUIET)
  if(NOT ${package}_FOUND)
    set(debian_nlohmann_json nlohmann-json3-dev)
    set(debian_CLI11 libcli11-dev)
    message(FATAL_ERROR "kelva-calibrate needs the header-only library ${package}, which was not "
      "found. On Debian or Ubuntu: apt-get install ${debian_${package}}\n"
      "Or point -D${package}_DIR=DIR at the folder of its ${package}Config.cmake.")
  endif()
endforeach()
get_target_property(json_dir nlohmann_json::nlohmann_json INTERFACE_INCLUDE_DIRECTORIES)
kelva_headers_from(${json_dir})
get_target_property(cli_dir CLI11::CLI11 INTERFACE_INCLUDE_DIRECTORIES)
kelva_headers_from(${cli_dir})
# Boost.Math only for the tests: their simulations hold compare's ratio of
# medians against the earlier Welch interval, whose t quantile it gives.
if(KELVA_BUILD_TESTS)
  find_path(KELVA_BOOST_MATH boost/math/distributions/students_t.hpp NO_CMAKE_FIND_ROOT_PATH)
  if(NOT KELVA_BOOST_MATH)
    message(FATAL_ERROR "The tests need Boost.Math (header-only), which was not found. On "
      "Debian or Ubuntu: apt-get install libboost-math-dev\n"
      "Or point -DKELVA_BOOST_MATH=DIR at the folder that holds boost/math, or build without "
      "the tests: -DKELVA_BUILD_TESTS=OFF")
  endif()
  kelva_headers_from(${KELVA_BOOST_MATH})
endif()
