# Keeps, in the prefix, the record of everything any install from this source placed there: every
# file, and every folder an install created. The uninstall target reads it, so a file that an
# earlier version installed and a later one no longer does is removed all the same, and so are the
# folders the installs created, once they are empty. Folders that existed before are never listed.
#
# Runs twice per install, set by the install rules:
#   CORVENMOOR_RECORD_STEP=begin   first of all rules: notes which folders exist already
#   CORVENMOOR_RECORD_STEP=end     last of all rules: adds this install's files and new folders
# with CORVENMOOR_BINDIR, CORVENMOOR_LIBDIR and CORVENMOOR_DATADIR (relative to the prefix), and
# CORVENMOOR_ROOT_FILE, where the end step leaves the root for the uninstall target.
# A second begin step in the same install keeps the first one's notes.
#
# The prefix's path is handed on only as one quoted argument: CMake would read a `;` in it as a
# list separator and a `[` in a glob as a pattern, so the file-system work is install-record.sh's.
cmake_policy(VERSION 3.25) # install scripts start with no policies set

set(_root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
set(_dirs "${CORVENMOOR_BINDIR}" "${CORVENMOOR_LIBDIR}" "${CORVENMOOR_DATADIR}")

if(CORVENMOOR_RECORD_STEP STREQUAL "begin")
  if(DEFINED CORVENMOOR_FOLDERS_BEFORE)
    return()
  endif()
  execute_process(COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/install-record.sh" begin "${_root}" ${_dirs}
    OUTPUT_VARIABLE CORVENMOOR_FOLDERS_BEFORE RESULT_VARIABLE failed)
elseif(CORVENMOOR_RECORD_STEP STREQUAL "end")
  execute_process(COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/install-record.sh" end "${_root}" ${_dirs}
    "${CORVENMOOR_FOLDERS_BEFORE}" "${CMAKE_INSTALL_MANIFEST_FILES}" "${CORVENMOOR_ROOT_FILE}"
    RESULT_VARIABLE failed)
  # install_manifest.txt names the record too, by the root as the end step wrote it (absolute).
  if(NOT failed)
    file(READ "${CORVENMOOR_ROOT_FILE}" _written_root)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${_written_root}/${CORVENMOOR_DATADIR}/corvenmoor/install-record.txt")
  endif()
else()
  message(FATAL_ERROR "install-record.cmake: CORVENMOOR_RECORD_STEP must be begin or end")
endif()
if(failed)
  message(FATAL_ERROR "install-record.cmake: the ${CORVENMOOR_RECORD_STEP} step of the install record failed")
endif()
