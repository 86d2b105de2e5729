# The project's one version number is project(VERSION) in the top
# CMakeLists.txt. This hands it to the code as the generated header
# "varkel/Version.h" (target varkel_version) and to the package and the man
# pages as VARKEL_VERSION. A Windows build's version resources (.rc files of
# the programs and the DLLs) include the same header: it holds only plain
# #defines, which the resource compiler reads.
set(VARKEL_VERSION ${PROJECT_VERSION})
foreach(part MAJOR MINOR PATCH TWEAK)
  if(PROJECT_VERSION_${part} STREQUAL "")
    set(VARKEL_VERSION_${part} 0)
  else()
    set(VARKEL_VERSION_${part} ${PROJECT_VERSION_${part}})
  endif()
endforeach()

configure_file(${CMAKE_CURRENT_LIST_DIR}/Version.h.in ${PROJECT_BINARY_DIR}/generated/varkel/Version.h @ONLY)
add_library(varkel_version INTERFACE)
target_include_directories(varkel_version INTERFACE ${PROJECT_BINARY_DIR}/generated)
