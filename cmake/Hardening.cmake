# The hardening a Debian build of a C++ program has by default
# (dpkg-buildflags): checked string and memory functions and stack
# protection, in optimized builds (_FORTIFY_SOURCE needs optimization). The
# sanitizer and fuzzing builds have their own instrumentation instead. The
# Windows builds keep what mingw-w64's linker gives by default (address
# randomisation, no-execute data); its stack protection would need libssp.
if(NOT VARKEL_SANITIZE AND NOT VARKEL_FUZZ AND NOT WIN32)
  add_compile_options(-fstack-protector-strong
                      $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
  add_link_options(LINKER:-z,relro)
endif()
