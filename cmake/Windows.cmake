# What a Windows build needs besides the sources: the cross compilers see
# none of the build machine's headers, so the header-only libraries get a
# folder of their own; GoogleTest is built from its sources; the C and C++
# runtimes are linked in, so that varkel.exe and the DLLs need nothing but
# Windows' own DLLs.

# Asio alone, not the rest of /usr/include, which is the build machine's.
set(VARKEL_THIRD_PARTY_INCLUDE ${CMAKE_BINARY_DIR}/third_party/include)
file(MAKE_DIRECTORY ${VARKEL_THIRD_PARTY_INCLUDE})
foreach(entry asio asio.hpp)
  if(NOT EXISTS /usr/include/${entry})
    varkel_missing(Asio)
  endif()
  file(CREATE_LINK /usr/include/${entry} ${VARKEL_THIRD_PARTY_INCLUDE}/${entry} SYMBOLIC)
endforeach()
set(ASIO_INCLUDE_DIR ${VARKEL_THIRD_PARTY_INCLUDE} CACHE PATH "Asio's headers alone")
# The hub's header-only libraries the same way: nlohmann-json, CLI11, and
# Boost (Beast and the Asio it brings), whose sockets are Winsock's.
foreach(entry nlohmann CLI boost)
  if(NOT EXISTS /usr/include/${entry})
    varkel_missing(${entry})
  endif()
  file(CREATE_LINK /usr/include/${entry} ${VARKEL_THIRD_PARTY_INCLUDE}/${entry} SYMBOLIC)
endforeach()
foreach(target nlohmann_json::nlohmann_json CLI11::CLI11 Boost::beast)
  add_library(${target} INTERFACE IMPORTED GLOBAL)
  target_include_directories(${target} SYSTEM INTERFACE ${VARKEL_THIRD_PARTY_INCLUDE})
endforeach()
target_link_libraries(Boost::beast INTERFACE ws2_32 mswsock)
# Windows 7 and later (Asio asks for a version); windows.h without the
# parts we do not use and without its min and max macros.
add_compile_definitions(_WIN32_WINNT=0x0601 WIN32_LEAN_AND_MEAN NOMINMAX)

# Version information goes into the binaries as resources.
enable_language(RC)

# zlib as an archive, so that no zlib1.dll has to travel with the program.
set(ZLIB_USE_STATIC_LIBS ON)

# Everything static but Windows' own DLLs and ours.
add_link_options(-static -static-libgcc -static-libstdc++)

# GoogleTest from the sources that libgtest-dev ships, without our warnings.
set(VARKEL_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")
if(NOT EXISTS ${VARKEL_GTEST_SOURCE}/CMakeLists.txt)
  varkel_missing("GoogleTest sources in ${VARKEL_GTEST_SOURCE}")
endif()
get_directory_property(varkel_saved_options COMPILE_OPTIONS)
set_directory_properties(PROPERTIES COMPILE_OPTIONS "")
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
# It defines GTest::gtest and GTest::gtest_main itself.
add_subdirectory(${VARKEL_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
set_directory_properties(PROPERTIES COMPILE_OPTIONS "${varkel_saved_options}")

# SQLite from its amalgamation (scripts/fetch-sqlite.sh puts it in a cache
# folder), linked in like the rest; built as it is released, without our
# warnings. The hub's journal is its one user.
set(VARKEL_SQLITE_SOURCE "$ENV{HOME}/.cache/varkel/sqlite-3.51.1" CACHE PATH "SQLite's amalgamation")
if(NOT EXISTS ${VARKEL_SQLITE_SOURCE}/sqlite3.c)
  message(FATAL_ERROR "SQLite's amalgamation not found in ${VARKEL_SQLITE_SOURCE}: run scripts/fetch-sqlite.sh "
                      "and give the folder it prints as -DVARKEL_SQLITE_SOURCE=")
endif()
add_library(varkel_sqlite3 STATIC ${VARKEL_SQLITE_SOURCE}/sqlite3.c)
target_include_directories(varkel_sqlite3 SYSTEM PUBLIC ${VARKEL_SQLITE_SOURCE})
target_compile_definitions(varkel_sqlite3 PRIVATE SQLITE_THREADSAFE=1 SQLITE_OMIT_LOAD_EXTENSION SQLITE_DQS=0)
set_target_properties(varkel_sqlite3 PROPERTIES COMPILE_OPTIONS "-w")
add_library(SQLite::SQLite3 ALIAS varkel_sqlite3)
