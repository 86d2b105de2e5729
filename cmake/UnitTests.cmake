# varkel_unit_tests(TARGET): makes CTest run a GoogleTest program. On Linux
# each test is one CTest test. A Windows build's program runs under Wine,
# whose start costs seconds, so there the whole program is one CTest test
# and GoogleTest's own report names a failing case. A cross build that has
# no way to run its programs (32-bit Windows: the build machines' kernels
# run no 32-bit programs, under Wine or not) builds them and registers none.
function(varkel_unit_tests target)
  if(CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
    return()
  endif()
  if(WIN32)
    add_test(NAME ${target} COMMAND ${target})
    set_tests_properties(${target} PROPERTIES TIMEOUT 600)
  else()
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60)
  endif()
endfunction()
