# `cmake --install` (and the Debian package) lay the project out under the
# prefix:
#   bin/varkel, bin/varkel-read, bin/varkel-emulator, bin/varkel-hub
#   lib/varkel/libposnet.so, lib/varkel/libhlapi.so   (private to the tool)
#   share/varkel/posnet_pl.lng
#   share/man/man1/varkel.1.gz, varkel-read.1.gz, varkel-emulator.1.gz, varkel-hub.1.gz
#   share/doc/varkel/: README.md, the docs, examples/
#   lib/systemd/system/varkel-emulator.service, varkel-hub.service
#   share/doc/varkel/examples/hub.json (the hub's settings, an example)
# The device libraries keep their unversioned sonames, which the tool's
# interface fixes; they are no public libraries, so they stay out of the
# linker's search path. The tool finds them through a DT_RUNPATH relative to
# itself, which LD_LIBRARY_PATH still goes before: a replacement pair named
# there is the pair the tool loads.
include(GNUInstallDirs)
include(${CMAKE_CURRENT_LIST_DIR}/Man.cmake)

set(VARKEL_INSTALL_LIBDIR lib/varkel)
file(RELATIVE_PATH varkel_bin_to_lib /${CMAKE_INSTALL_BINDIR} /${VARKEL_INSTALL_LIBDIR})
set_target_properties(varkel varkel-read PROPERTIES INSTALL_RPATH "$ORIGIN/${varkel_bin_to_lib}")
# libhlapi needs libposnet from its own folder, also when a program other
# than the tool loads it.
set_target_properties(hlapi PROPERTIES INSTALL_RPATH "$ORIGIN")

install(TARGETS varkel varkel-read varkel-emulator varkel-hub RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS posnet hlapi LIBRARY DESTINATION ${VARKEL_INSTALL_LIBDIR} NAMELINK_SKIP)
install(FILES ${PROJECT_SOURCE_DIR}/data/posnet_pl.lng DESTINATION ${CMAKE_INSTALL_DATADIR}/varkel)

set(VARKEL_INSTALL_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/varkel)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${VARKEL_INSTALL_DOCDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${VARKEL_INSTALL_DOCDIR} FILES_MATCHING PATTERN "*.md")
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${VARKEL_INSTALL_DOCDIR}/examples)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/hub.json.example DESTINATION ${VARKEL_INSTALL_DOCDIR}/examples
        RENAME hub.json)

# The unit names varkel-emulator where it is installed, which is known only
# at install time (cpack installs under /usr, a plain install under its
# --prefix).
configure_file(${PROJECT_SOURCE_DIR}/packaging/InstallUnit.cmake.in ${PROJECT_BINARY_DIR}/packaging/InstallUnit.cmake @ONLY)
install(SCRIPT ${PROJECT_BINARY_DIR}/packaging/InstallUnit.cmake)

