# The man pages varkel(1), varkel-read(1), varkel-emulator(1) and varkel-hub(1): scdoc sources in man/,
# stamped with the project's version, turned into gzip-compressed pages at
# build time. Without scdoc (the package group of scripts/packages) there
# are no pages, and the install test says so.
find_program(SCDOC scdoc)
if(NOT SCDOC)
  message(WARNING "scdoc not found: the man pages are not built (bash scripts/install-packages.sh package)")
  return()
endif()

set(VARKEL_MAN_PAGES)
foreach(page varkel.1 varkel-read.1 varkel-emulator.1 varkel-hub.1)
  set(source ${PROJECT_BINARY_DIR}/man/${page}.scd)
  set(output ${PROJECT_BINARY_DIR}/man/${page}.gz)
  configure_file(${PROJECT_SOURCE_DIR}/man/${page}.scd ${source} @ONLY)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DSCDOC=${SCDOC} -DSOURCE=${source} -DOUTPUT=${output}
            -P ${PROJECT_SOURCE_DIR}/cmake/BuildManPage.cmake
    DEPENDS ${source} ${PROJECT_SOURCE_DIR}/cmake/BuildManPage.cmake
    COMMENT "Building man page ${page}")
  list(APPEND VARKEL_MAN_PAGES ${output})
endforeach()
add_custom_target(man_pages ALL DEPENDS ${VARKEL_MAN_PAGES})
install(FILES ${VARKEL_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# Each page renders without a warning from man and groff.
add_test(NAME man_pages_render COMMAND sh ${PROJECT_SOURCE_DIR}/man/check-pages.sh ${VARKEL_MAN_PAGES})
