# Run after a 32-bit Windows device DLL is linked (cmake -P): makes its
# import library again from the list of exports the linker wrote (DEF), so
# that a caller compiled against the header, which asks for name@N of
# __stdcall, is bound to the plain name the DLL exports. The import library
# that the linker writes itself under --kill-at has plain names only, and
# nothing could link against it.
# Variables: DLLTOOL, DEF, DLL (the file name only), IMPLIB.
file(READ "${DEF}" exports)
# "NAME = NAME@N @ORDINAL" becomes "NAME@N": bound by name, not by ordinal,
# so another maker's DLL of the same names serves as well.
string(REGEX REPLACE "([A-Za-z_0-9]+) = ([A-Za-z_0-9]+@[0-9]+)" "\\2" exports "${exports}")
string(REGEX REPLACE " @[0-9]+" "" exports "${exports}")
file(WRITE "${DEF}.import" "${exports}")
execute_process(COMMAND "${DLLTOOL}" --kill-at --input-def "${DEF}.import" --dllname "${DLL}" --output-lib "${IMPLIB}"
                COMMAND_ERROR_IS_FATAL ANY)
