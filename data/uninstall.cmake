# Removes what the last `cmake --install` of this build placed, as listed in its
# install_manifest.txt, and the program's own module folder once it is empty. The user's data,
# settings, web data and cache are left alone: the README names them.
# Run as `cmake --build <build> --target uninstall`; CORVENMOOR_MANIFEST and CORVENMOOR_MODULE_DIR
# are set by the target (the module folder relative to the prefix of the last install).
if(NOT EXISTS "${CORVENMOOR_MANIFEST}")
  message(FATAL_ERROR "Nothing to uninstall: ${CORVENMOOR_MANIFEST} does not exist (the build was never installed).")
endif()
file(STRINGS "${CORVENMOOR_MANIFEST}" installed)
set(prefixes "")
foreach(path IN LISTS installed)
  if(IS_SYMLINK "${path}" OR EXISTS "${path}")
    message(STATUS "Removing ${path}")
    file(REMOVE "${path}")
  endif()
  if(path MATCHES "^(.*)/bin/corvenmoor$")
    list(APPEND prefixes "${CMAKE_MATCH_1}")
  endif()
endforeach()
foreach(prefix IN LISTS prefixes)
  set(modules "${prefix}/${CORVENMOOR_MODULE_DIR}")
  if(IS_DIRECTORY "${modules}")
    file(GLOB left "${modules}/*")
    if(NOT left)
      file(REMOVE_RECURSE "${modules}")
    endif()
  endif()
endforeach()
