# Installs the desktop entry with Exec naming the installed binary by its full path. Launchers
# list and start an entry only when its command is found, and a prefix's bin/ is often not on the
# session's PATH: ~/.local/bin is added at login, and only when it already existed then.
# Runs at install time, so the path follows `cmake --install --prefix`. A path that would need
# quoting in Exec keeps the bare command name.
# The install rule sets CORVENMOOR_BINDIR and CORVENMOOR_DATADIR (relative to the prefix) and
# CORVENMOOR_STAGED_ENTRY (where the edited entry is written before it is installed).
set(binary "${CMAKE_INSTALL_PREFIX}/${CORVENMOOR_BINDIR}/corvenmoor")
file(READ "${CMAKE_CURRENT_LIST_DIR}/corvenmoor.desktop" entry)
if(binary MATCHES "^/[A-Za-z0-9_./+@:,-]+$")
  string(REPLACE "\nExec=corvenmoor\n" "\nExec=${binary}\n" entry "${entry}")
endif()
file(WRITE "${CORVENMOOR_STAGED_ENTRY}" "${entry}")
file(INSTALL "${CORVENMOOR_STAGED_ENTRY}" DESTINATION "${CMAKE_INSTALL_PREFIX}/${CORVENMOOR_DATADIR}/applications")
