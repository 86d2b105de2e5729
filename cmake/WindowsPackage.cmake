# The Windows package: one ZIP per architecture with varkel.exe, the two
# device DLLs, posnet_pl.lng and INSTALL.txt in one folder, which is all a
# shop needs beside its back-office program.
install(TARGETS varkel posnet hlapi RUNTIME DESTINATION . LIBRARY DESTINATION . ARCHIVE EXCLUDE_FROM_ALL)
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
