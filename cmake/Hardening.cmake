# The hardening a Debian build of a C++ program has by default
# (dpkg-buildflags): checked string and memory functions and stack
# protection, in optimized builds (_FORTIFY_SOURCE needs optimization). The
# sanitizer and fuzzing builds have their own instrumentation instead.
if(NOT VARKEL_SANITIZE AND NOT VARKEL_FUZZ)
  add_compile_options(-fstack-protector-strong
                      $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
  add_link_options(LINKER:-z,relro)
endif()
