# Removes what the installs from this source placed in the prefix of the last `cmake --install` of
# this build: every file that build's install_manifest.txt lists, every file and folder the
# prefix's install record lists (see install-record.cmake: the files of every earlier install
# too, and the folders they created, each removed once it is empty), and the program's own module
# folder once it is empty. Folders that existed before the first install, and any file the installs
# did not place, are left alone; so are the user's data, settings, web data and cache (the README
# names them).
# Run as `cmake --build <build> --target uninstall`; the target sets CORVENMOOR_MANIFEST and, relative
# to the prefix, CORVENMOOR_MODULE_DIR and CORVENMOOR_DATADIR.
cmake_policy(VERSION 3.25)
if(NOT EXISTS "${CORVENMOOR_MANIFEST}")
  message(FATAL_ERROR "Nothing to uninstall: ${CORVENMOOR_MANIFEST} does not exist (the build was never installed).")
endif()

function(_corvenmoor_remove_file path)
  if(IS_SYMLINK "${path}" OR (EXISTS "${path}" AND NOT IS_DIRECTORY "${path}"))
    message(STATUS "Removing ${path}")
    file(REMOVE "${path}")
  endif()
endfunction()

function(_corvenmoor_remove_if_empty folder)
  if(IS_DIRECTORY "${folder}" AND NOT IS_SYMLINK "${folder}")
    file(GLOB left LIST_DIRECTORIES true "${folder}/*" "${folder}/.*")
    if(NOT left)
      message(STATUS "Removing ${folder}/")
      file(REMOVE_RECURSE "${folder}")
    endif()
  endif()
endfunction()

file(STRINGS "${CORVENMOOR_MANIFEST}" installed)
set(prefixes "")
foreach(path IN LISTS installed)
  if(path MATCHES "^(.*)/bin/corvenmoor$")
    list(APPEND prefixes "${CMAKE_MATCH_1}")
  endif()
endforeach()

# The records first: the manifest lists them too.
set(files ${installed})
set(folders "")
foreach(prefix IN LISTS prefixes)
  set(record "${prefix}/${CORVENMOOR_DATADIR}/corvenmoor/install-record.txt")
  if(EXISTS "${record}")
    file(STRINGS "${record}" lines)
    foreach(line IN LISTS lines)
      if(line MATCHES "^file (.+)$")
        list(APPEND files "${CMAKE_MATCH_1}")
      elseif(line MATCHES "^folder (.+)$")
        list(APPEND folders "${CMAKE_MATCH_1}")
      endif()
    endforeach()
    list(APPEND files "${record}")
  endif()
  # An install from before the record existed: its module folder at least.
  list(APPEND folders "${prefix}/${CORVENMOOR_MODULE_DIR}")
endforeach()

list(REMOVE_DUPLICATES files)
foreach(path IN LISTS files)
  _corvenmoor_remove_file("${path}")
endforeach()
# Deepest first, so that a folder emptied by the removal of its subfolders goes too.
list(REMOVE_DUPLICATES folders)
list(SORT folders ORDER DESCENDING)
foreach(folder IN LISTS folders)
  _corvenmoor_remove_if_empty("${folder}")
endforeach()
