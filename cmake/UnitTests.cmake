# varkel_unit_tests(TARGET): makes CTest run a GoogleTest program. On Linux
# each test is one CTest test. A Windows build's program runs under Wine,
# whose start costs seconds, so there the whole program is one CTest test
# and GoogleTest's own report names a failing case; it passes only on the
# program's own closing line (cmake/run-test-program.sh), never on an exit
# status alone. The Windows programs carry the label `wine`, so that a
# machine that cannot run them still runs the build's other checks.
function(varkel_unit_tests target)
  if(CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
    return()
  endif()
  if(WIN32)
    add_test(NAME ${target} COMMAND sh ${PROJECT_SOURCE_DIR}/cmake/run-test-program.sh ${CMAKE_CROSSCOMPILING_EMULATOR}
                                    $<TARGET_FILE:${target}>)
    set_tests_properties(${target} PROPERTIES TIMEOUT 600 LABELS wine)
  else()
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60)
  endif()
endfunction()

# The Windows stage's runner and its 32-bit set-up are tested on the build
# machine.
if(NOT CMAKE_CROSSCOMPILING)
  add_test(NAME run_test_program COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/run-test-program_test.sh)
  add_test(NAME wine32_not_run COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/wine32_test.sh)
endif()
