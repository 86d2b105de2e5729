# cmake -DSCDOC=... -DSOURCE=page.scd -DOUTPUT=page.gz -P BuildManPage.cmake
# Renders SOURCE with scdoc and compresses it with gzip -9n (no name, no time
# stamp: the same source gives the same bytes).
get_filename_component(page ${OUTPUT} NAME_WLE)
get_filename_component(dir ${OUTPUT} DIRECTORY)
execute_process(COMMAND ${SCDOC} INPUT_FILE ${SOURCE} OUTPUT_FILE ${dir}/${page}
                RESULT_VARIABLE result ERROR_VARIABLE message)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "scdoc failed on ${SOURCE}: ${message}")
endif()
execute_process(COMMAND gzip -9nc ${dir}/${page} OUTPUT_FILE ${OUTPUT} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "gzip failed on ${dir}/${page}")
endif()
