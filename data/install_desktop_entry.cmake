# Install step: writes the menu entry with the installed program's full path. The prefix is known only
# now (`cmake --install --prefix ...`, or /usr for the package), not when the build was configured.
# Set by the caller: HX_DESKTOP_IN (the template), HX_BINDIR and HX_DATADIR (relative to the prefix).
set(exe "${CMAKE_INSTALL_PREFIX}/${HX_BINDIR}/halvorix-paging")
# The Exec key: the path in double quotes with " ` $ \ escaped, "%" doubled (it starts a field code);
# then the string value's own escape doubles every backslash again.
string(REPLACE "\\" "\\\\" quoted "${exe}")
string(REPLACE "\"" "\\\"" quoted "${quoted}")
string(REPLACE "`" "\\`" quoted "${quoted}")
string(REPLACE "$" "\\$" quoted "${quoted}")
string(REPLACE "%" "%%" quoted "${quoted}")
string(REPLACE "\\" "\\\\" quoted "${quoted}")
set(HX_INSTALLED_EXE "${quoted}")

set(target "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${HX_DATADIR}/applications/halvorix-paging.desktop")
message(STATUS "Installing: ${target}")
configure_file("${HX_DESKTOP_IN}" "${target}" @ONLY)
file(CHMOD "${target}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${target}")
