# Keeps, in the prefix, the record of everything any install from this source placed there: every
# file, and every folder an install created. The uninstall target reads it, so a file that an
# earlier version installed and a later one no longer does is removed all the same, and so are the
# folders the installs created, once they are empty. Folders that existed before are never listed.
#
# Runs twice per install, set by the install rules:
#   CORVENMOOR_RECORD_STEP=begin   first of all rules: notes which folders exist already
#   CORVENMOOR_RECORD_STEP=end     last of all rules: adds this install's files and new folders
# with CORVENMOOR_BINDIR, CORVENMOOR_LIBDIR and CORVENMOOR_DATADIR (relative to the prefix).
# A second begin step in the same install keeps the first one's notes.
cmake_policy(VERSION 3.25) # install scripts start with no policies set

set(_root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
set(_record "${_root}/${CORVENMOOR_DATADIR}/corvenmoor/install-record.txt")
set(_icons "${_root}/${CORVENMOOR_DATADIR}/icons/hicolor")

# Whether `path` lies below the prefix (a plain text prefix: a path may hold regex characters).
function(_corvenmoor_below_root path out)
  string(FIND "${path}" "${_root}/" at)
  if(at EQUAL 0)
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

# The folders an install may create: those of the install rules and their parents up to the
# prefix, and any folder below the icon theme (one per icon size).
function(_corvenmoor_folders_in_reach out)
  set(folders "")
  foreach(relative IN ITEMS "${CORVENMOOR_BINDIR}" "${CORVENMOOR_LIBDIR}/corvenmoor"
                            "${CORVENMOOR_DATADIR}/applications" "${CORVENMOOR_DATADIR}/metainfo"
                            "${CORVENMOOR_DATADIR}/corvenmoor" "${CORVENMOOR_DATADIR}/icons/hicolor")
    set(folder "${_root}/${relative}")
    _corvenmoor_below_root("${folder}" below)
    while(below)
      list(APPEND folders "${folder}")
      get_filename_component(folder "${folder}" DIRECTORY)
      _corvenmoor_below_root("${folder}" below)
    endwhile()
  endforeach()
  list(REMOVE_DUPLICATES folders)
  set(${out} "${folders}" PARENT_SCOPE)
endfunction()

if(CORVENMOOR_RECORD_STEP STREQUAL "begin")
  if(DEFINED CORVENMOOR_FOLDERS_BEFORE)
    return()
  endif()
  _corvenmoor_folders_in_reach(reach)
  set(CORVENMOOR_FOLDERS_BEFORE "")
  foreach(folder IN LISTS reach)
    if(IS_DIRECTORY "${folder}")
      list(APPEND CORVENMOOR_FOLDERS_BEFORE "${folder}")
    endif()
  endforeach()
  if(IS_DIRECTORY "${_icons}")
    file(GLOB_RECURSE below LIST_DIRECTORIES true "${_icons}/*")
    foreach(path IN LISTS below)
      if(IS_DIRECTORY "${path}" AND NOT IS_SYMLINK "${path}")
        list(APPEND CORVENMOOR_FOLDERS_BEFORE "${path}")
      endif()
    endforeach()
  endif()
  return()
endif()

if(NOT CORVENMOOR_RECORD_STEP STREQUAL "end")
  message(FATAL_ERROR "install-record.cmake: CORVENMOOR_RECORD_STEP must be begin or end")
endif()

# A folder this install created: within reach, missing at the begin step, there now. A folder
# out of reach is taken as one that existed, so it is never removed.
_corvenmoor_folders_in_reach(reach)
get_filename_component(_record_folder "${_record}" DIRECTORY)
file(MAKE_DIRECTORY "${_record_folder}")
set(created "")
set(files ${CMAKE_INSTALL_MANIFEST_FILES})
list(APPEND files "${_record}")
foreach(path IN LISTS files)
  get_filename_component(folder "${path}" DIRECTORY)
  _corvenmoor_below_root("${folder}" below)
  while(below AND NOT folder IN_LIST CORVENMOOR_FOLDERS_BEFORE)
    string(FIND "${folder}/" "${_icons}/" at)
    if(IS_DIRECTORY "${folder}" AND (folder IN_LIST reach OR (at EQUAL 0 AND NOT folder STREQUAL _icons)))
      list(APPEND created "${folder}")
    endif()
    get_filename_component(folder "${folder}" DIRECTORY)
    _corvenmoor_below_root("${folder}" below)
  endwhile()
endforeach()

set(lines "")
if(EXISTS "${_record}")
  file(STRINGS "${_record}" lines)
endif()
foreach(path IN LISTS files)
  list(APPEND lines "file ${path}")
endforeach()
foreach(folder IN LISTS created)
  list(APPEND lines "folder ${folder}")
endforeach()
list(REMOVE_DUPLICATES lines)
list(SORT lines)
list(JOIN lines "\n" text)
file(WRITE "${_record}" "${text}\n")
# install_manifest.txt names the record too.
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${_record}")
