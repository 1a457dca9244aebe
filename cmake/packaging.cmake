# Installation beyond the programs, and the packages of a target: a .tar.gz
# (a .zip for Windows) named by its system and processor, and on Linux a
# Debian package.
#
# Install components: the programs are in "programs" (the default one);
# "doc" and "man" hold the README for users of the installed programs, the
# licence and the manual pages (each installed with its program by
# kelva_program) as `cmake --install` and the archives carry them. "deb"
# holds the same documents laid out as Debian wants them (gzipped manual
# pages, machine-readable copyright, changelog); it is left out of a plain
# install and only goes into the .deb.
get_property(kelva_pages GLOBAL PROPERTY kelva_programs)
set(kelva_docdir ${CMAKE_INSTALL_DATADIR}/doc/${PROJECT_NAME})

# Installed files are rw-r--r--, programs and folders rwxr-xr-x, whatever
# the umask of the one who builds.
set(kelva_dir_permissions
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${kelva_dir_permissions})
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${kelva_dir_permissions})

install(FILES doc/README.installed.md DESTINATION ${kelva_docdir} RENAME README.md COMPONENT doc)
install(FILES LICENSE DESTINATION ${kelva_docdir} COMPONENT doc)
# The documents an organiser checks runs by, and the schemas of the records
# and of the JSON of kelva-check and of compare and history that they name.
set(kelva_docs doc/programs.md doc/measurement.md doc/checking-a-run.md doc/slurm.md)
set(kelva_schemas records/record.schema.json run/run.schema.json check/check.schema.json
  comparison/compare.schema.json comparison/history.schema.json)
install(FILES ${kelva_docs} DESTINATION ${kelva_docdir} COMPONENT doc)
install(FILES ${kelva_schemas} DESTINATION ${kelva_docdir}/schemas COMPONENT doc)

# Shell completions, where each shell looks for them under the prefix:
# bash's and fish's a file per program (each completes all five).
function(kelva_completions component zshdir)
  foreach(program ${kelva_pages})
    install(FILES completions/kelva.bash
      DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME ${program}
      COMPONENT ${component} ${ARGN})
    install(FILES completions/kelva.fish
      DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d RENAME ${program}.fish
      COMPONENT ${component} ${ARGN})
  endforeach()
  install(FILES completions/_kelva DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/${zshdir}
    COMPONENT ${component} ${ARGN})
endfunction()
kelva_completions(doc site-functions)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR TGZ)
endif()
# The package's file name: system and processor of the target.
set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-${kelva_target})
set(CPACK_PACKAGE_VENDOR "The Benchmark_KELVA developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "times a fixed exact search to set a nurse-rostering solver's time limits")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES TRUE)

set(KELVA_MAINTAINER "The Benchmark_KELVA developers <benchmark-kelva@example.org>"
  CACHE STRING "Maintainer of the Debian package: name <address>")

find_program(KELVA_GZIP gzip)
mark_as_advanced(KELVA_GZIP)
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND kelva_deb_arch AND KELVA_GZIP)
  list(APPEND CPACK_GENERATOR DEB)
  set(kelva_deb_name benchmark-kelva)
  set(kelva_deb_release 1)  # the packaging's own revision of this version
  set(kelva_deb_version ${PROJECT_VERSION}-${kelva_deb_release})
  set(kelva_deb_docdir ${CMAKE_INSTALL_DATADIR}/doc/${kelva_deb_name})
  # The date of the package's changelog entry: fixed, so that two builds of
  # one version give the same package.
  set(kelva_deb_date "Tue, 22 Dec 2026 12:00:00 +0000")
  set(debdir ${PROJECT_BINARY_DIR}/deb)

  # copyright in Debian's machine-readable format, from LICENSE: the notice
  # after its "Copyright (c)" line, each line indented, blank ones as " .".
  file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE licence_lines)
  set(licence_holder "")
  set(licence_text "")
  foreach(line IN LISTS licence_lines)
    if(line MATCHES "^Copyright \\(c\\) (.*)$")
      set(licence_holder ${CMAKE_MATCH_1})
    elseif(licence_holder AND (licence_text OR line))
      if(line)
        string(APPEND licence_text " ${line}\n")
      else()
        string(APPEND licence_text " .\n")
      endif()
    endif()
  endforeach()
  configure_file(cmake/copyright.in ${debdir}/copyright @ONLY)
  configure_file(cmake/changelog.Debian.in ${debdir}/changelog.Debian @ONLY)

  # Debian compresses manual pages and changelogs with gzip -9n (no name or
  # time stamp in the header).
  set(gzipped "")
  foreach(page ${kelva_pages})
    add_custom_command(OUTPUT ${debdir}/${page}.1.gz
      COMMAND ${KELVA_GZIP} -9n -c ${PROJECT_SOURCE_DIR}/man/${page}.1 > ${debdir}/${page}.1.gz
      DEPENDS man/${page}.1 VERBATIM)
    list(APPEND gzipped ${debdir}/${page}.1.gz)
    install(FILES ${debdir}/${page}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
      COMPONENT deb EXCLUDE_FROM_ALL)
  endforeach()
  add_custom_command(OUTPUT ${debdir}/changelog.Debian.gz
    COMMAND ${KELVA_GZIP} -9n -c ${debdir}/changelog.Debian > ${debdir}/changelog.Debian.gz
    DEPENDS ${debdir}/changelog.Debian VERBATIM)
  list(APPEND gzipped ${debdir}/changelog.Debian.gz)
  add_custom_target(kelva_deb_files ALL DEPENDS ${gzipped})

  install(FILES ${debdir}/copyright ${debdir}/changelog.Debian.gz
    DESTINATION ${kelva_deb_docdir} COMPONENT deb EXCLUDE_FROM_ALL)
  install(FILES doc/README.installed.md DESTINATION ${kelva_deb_docdir} RENAME README.md
    COMPONENT deb EXCLUDE_FROM_ALL)
  install(FILES ${kelva_docs} DESTINATION ${kelva_deb_docdir} COMPONENT deb EXCLUDE_FROM_ALL)
  install(FILES ${kelva_schemas} DESTINATION ${kelva_deb_docdir}/schemas COMPONENT deb
    EXCLUDE_FROM_ALL)
  # (Debian's zsh looks in vendor-completions.)
  kelva_completions(deb vendor-completions EXCLUDE_FROM_ALL)
  install(FILES cmake/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
    RENAME ${kelva_deb_name} COMPONENT deb EXCLUDE_FROM_ALL)

  set(CPACK_DEBIAN_PACKAGE_NAME ${kelva_deb_name})
  set(CPACK_DEBIAN_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_DEBIAN_PACKAGE_RELEASE ${kelva_deb_release})
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${kelva_deb_arch})
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${KELVA_MAINTAINER})
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION [[
Benchmark_KELVA solves one fixed position of the gravity four-in-a-row
game exactly with an alpha-beta search, times the search in user CPU
milliseconds and prints how long a nurse-rostering solver may run on
this machine for each problem size. kelva-calibrate repeats the run and
reports the median; kelva-run holds a solver to its allowance, and
kelva-check checks such runs against their calibrations; kelva-solve
solves any position with the same search.
The programs are statically linked.]])
  # Static programs: no shared library to depend on.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
endif()

# Each generator takes its own components (see the top of this file).
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/CPackGenerators.cmake)
file(WRITE ${CPACK_PROJECT_CONFIG_FILE}
  "if(CPACK_GENERATOR STREQUAL \"DEB\")\n"
  "  set(kelva_components programs deb)\n"
  "else()\n"
  "  set(kelva_components programs doc man)\n"
  "endif()\n"
  "set(CPACK_INSTALL_CMAKE_PROJECTS \"\")\n"
  "foreach(component \${kelva_components})\n"
  "  list(APPEND CPACK_INSTALL_CMAKE_PROJECTS \"${PROJECT_BINARY_DIR}\" ${PROJECT_NAME} \${component} /)\n"
  "endforeach()\n")
include(CPack)
