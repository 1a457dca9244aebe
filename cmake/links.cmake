# The project's libraries that a target links, directly or through others,
# into the variable out: its link libraries and theirs, the targets only
# (an imported one's are not followed).
function(kelva_linked target out)
  set(found "")
  set(todo ${target})
  while(todo)
    list(POP_FRONT todo t)
    get_target_property(imported ${t} IMPORTED)
    if(imported)
      continue()
    endif()
    foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      get_target_property(libs ${t} ${property})
      foreach(lib IN LISTS libs)
        # A static library's private ones come as $<LINK_ONLY:lib>.
        string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" lib "${lib}")
        if(TARGET ${lib} AND NOT lib IN_LIST found)
          list(APPEND found ${lib})
          list(APPEND todo ${lib})
        endif()
      endforeach()
    endforeach()
  endwhile()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# Stops the configure when target links any of the libraries after it,
# directly or through others.
function(kelva_never_links target)
  kelva_linked(${target} linked)
  foreach(lib ${ARGN})
    if(lib IN_LIST linked)
      message(FATAL_ERROR "${target} links ${lib}, which it must not (CMakeLists.txt says why)")
    endif()
  endforeach()
endfunction()
