# Version information in each program and in each device DLL.
if(DEFINED PROJECT_VERSION_MINOR AND NOT PROJECT_VERSION_MINOR STREQUAL "")
  set(VARKEL_VERSION_MINOR ${PROJECT_VERSION_MINOR})
else()
  set(VARKEL_VERSION_MINOR 0)
endif()
if(DEFINED PROJECT_VERSION_PATCH AND NOT PROJECT_VERSION_PATCH STREQUAL "")
  set(VARKEL_VERSION_PATCH ${PROJECT_VERSION_PATCH})
else()
  set(VARKEL_VERSION_PATCH 0)
endif()
function(varkel_version_resource target description filetype)
  set(VARKEL_RC_DESCRIPTION "${description}")
  set(VARKEL_RC_FILETYPE ${filetype})
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    set(VARKEL_RC_NAME ${target}.exe)
  else()
    set(VARKEL_RC_NAME lib${target}.dll)
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/version.rc.in ${CMAKE_BINARY_DIR}/version/${target}.rc @ONLY)
  target_sources(${target} PRIVATE ${CMAKE_BINARY_DIR}/version/${target}.rc)
endfunction()
varkel_version_resource(varkel "Varkel: data exchange with a Posnet fiscal register" VFT_APP)
varkel_version_resource(varkel-read "varkel-read: listed goods items read from a Posnet fiscal register" VFT_APP)
varkel_version_resource(varkel-hub "varkel-hub: the registers of a shop behind one HTTP/JSON endpoint" VFT_APP)
varkel_version_resource(posnet "libposnet: device handle, connection and requests" VFT_DLL)
varkel_version_resource(hlapi "libhlapi: goods, packaging and barcode requests" VFT_DLL)

# The Windows package: one ZIP per architecture with varkel.exe and
# varkel-read.exe, the two device DLLs, posnet_pl.lng and INSTALL.txt in one
# folder, which is all a shop needs beside its back-office program;
# varkel-hub.exe beside them runs that varkel.exe.
install(TARGETS varkel varkel-read varkel-hub posnet hlapi RUNTIME DESTINATION . LIBRARY DESTINATION . ARCHIVE EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_SOURCE_DIR}/data/posnet_pl.lng ${PROJECT_SOURCE_DIR}/packaging/windows/INSTALL.txt
        DESTINATION .)

if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(VARKEL_WINDOWS_ARCH windows-x86)
else()
  set(VARKEL_WINDOWS_ARCH windows-x64)
endif()
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME varkel)
set(CPACK_PACKAGE_VENDOR "Varkel")
set(CPACK_PACKAGE_FILE_NAME varkel-${PROJECT_VERSION}-${VARKEL_WINDOWS_ARCH})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
include(CPack)

# The binaries import nothing but Windows' own DLLs and ours, and export
# the device functions under their plain names.
add_test(NAME windows_binaries
         COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/check-windows-binaries.sh ${CMAKE_OBJDUMP}
                 $<TARGET_FILE_DIR:varkel>)

# The installer (target windows_installer, after the programs are built):
# makensis packs what the ZIP holds, staged by cmake --install, with
# packaging/windows/varkel.nsi; its name and version resource carry the
# project's version.
find_program(VARKEL_MAKENSIS makensis)
if(VARKEL_MAKENSIS)
  set(VARKEL_INSTALLER_FILES ${CMAKE_BINARY_DIR}/installer-files)
  set(VARKEL_INSTALLER ${CMAKE_BINARY_DIR}/varkel-${PROJECT_VERSION}-${VARKEL_WINDOWS_ARCH}-setup.exe)
  if(VARKEL_WINDOWS_ARCH STREQUAL windows-x86)
    set(VARKEL_INSTALLER_ARCH x86)
  else()
    set(VARKEL_INSTALLER_ARCH x64)
  endif()
  add_custom_target(windows_installer
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${VARKEL_INSTALLER_FILES}
    COMMAND ${CMAKE_COMMAND} --install ${CMAKE_BINARY_DIR} --prefix ${VARKEL_INSTALLER_FILES}
    COMMAND ${VARKEL_MAKENSIS} -V2 -DVERSION=${PROJECT_VERSION}
            -DVERSION4=${VARKEL_VERSION_MAJOR}.${VARKEL_VERSION_MINOR}.${VARKEL_VERSION_PATCH}.${VARKEL_VERSION_TWEAK}
            -DARCH=${VARKEL_INSTALLER_ARCH} -DSOURCE=${VARKEL_INSTALLER_FILES}
            -DEXAMPLE=${PROJECT_SOURCE_DIR}/packaging/windows/hub.json.example -DOUTFILE=${VARKEL_INSTALLER}
            ${PROJECT_SOURCE_DIR}/packaging/windows/varkel.nsi
    DEPENDS varkel varkel-read varkel-hub posnet hlapi
    BYPRODUCTS ${VARKEL_INSTALLER}
    COMMENT "Making ${VARKEL_INSTALLER}"
    VERBATIM)
endif()
