# The Debian package, built by `cpack -G DEB` in the build folder:
# varkel_<version>_<arch>.deb with everything cmake/Install.cmake installs,
# under /usr. Its dependencies come from dpkg-shlibdeps (and adduser, for the
# system user the emulator's service runs as); packaging/ holds the
# maintainer scripts, the copyright file and the changelog.
set(VARKEL_PACKAGE_MAINTAINER "Varkel developers <varkel@example.org>" CACHE STRING
    "Maintainer field of the Debian package: name <e-mail>")

# Debian wants the changelog and the copyright file in the package's doc
# folder, the changelog compressed without a time stamp.
string(TIMESTAMP VARKEL_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${PROJECT_BINARY_DIR}/packaging/changelog @ONLY)
execute_process(COMMAND gzip -9nc ${PROJECT_BINARY_DIR}/packaging/changelog
                OUTPUT_FILE ${PROJECT_BINARY_DIR}/packaging/changelog.gz COMMAND_ERROR_IS_FATAL ANY)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${PROJECT_BINARY_DIR}/packaging/changelog.gz
        DESTINATION ${VARKEL_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME varkel)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME varkel)
set(CPACK_PACKAGE_VERSION ${VARKEL_VERSION})
set(CPACK_PACKAGE_CONTACT ${VARKEL_PACKAGE_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS adduser)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/packaging/postinst
    ${PROJECT_SOURCE_DIR}/packaging/prerm
    ${PROJECT_SOURCE_DIR}/packaging/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "exchange data with a Posnet fiscal cash register")
# The synopsis is the summary; CPack indents the extended text and turns its
# empty line into the paragraph break.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "\
varkel is started by a back-office or sales program once per command to
exchange data with a Posnet fiscal cash register over a serial port or
Ethernet: it uploads the goods (PLU) database, reads out the price list and
the sales totals, uploads returnable packaging and reads its sales and
returns, and reads, uploads and deletes barcodes. Data goes through an
exchange file; errors go to ERROR.PSN.

The package also holds varkel-read, which reads only the goods items
and barcodes that a list names; the tool's own pair of device libraries
(libposnet, libhlapi); varkel-emulator, an emulated register with an
SQLite database, which can run as a systemd service for test suites; and
varkel-hub, which puts a shop's registers behind one local HTTP/JSON
endpoint and a web page, also as a systemd service. Neither service is
enabled by default.")

include(CPack)
