# The source's commit as the build finds it, run at every build (cmake -P):
# writes OUT, a header defining KELVA_COMMIT, only when what it says
# changes, so that a build after a new commit names that commit and one
# without a change recompiles nothing. The commit is git's HEAD, with
# "-dirty" after it when tracked files differ from it; "" where SOURCE is
# no git work tree or GIT is not there.
#   cmake -DSOURCE=dir -DGIT=git-or-empty -DOUT=file -P commit.cmake
set(commit "")
if(GIT AND EXISTS "${SOURCE}/.git")
  execute_process(COMMAND "${GIT}" -C "${SOURCE}" rev-parse HEAD
    OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
  if(failed)
    set(commit "")
  else()
    execute_process(COMMAND "${GIT}" -C "${SOURCE}" status --porcelain --untracked-files=no
      OUTPUT_VARIABLE changes OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(NOT changes STREQUAL "")
      string(APPEND commit "-dirty")
    endif()
  endif()
endif()
set(text "// The source's commit as the build found it (buildinfo/commit.cmake), \"\" unknown.\n#pragma once\n\n#define KELVA_COMMIT \"${commit}\"\n")
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
else()
  set(old "")
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUT}" "${text}")
endif()
