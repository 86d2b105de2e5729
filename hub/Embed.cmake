# Writes a C++ source that holds the file ${INPUT} as the string ${NAME}: its
# bytes one by one, since a string literal longer than 64 KiB is more than a
# C++ compiler need take.
file(READ ${INPUT} CONTENT HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," BYTES "${CONTENT}")
file(WRITE ${OUTPUT} "// Generated from ${INPUT}; do not edit.\nnamespace varkel::hub {\nextern const char* const ${NAME};\nnamespace {\nconst char ${NAME}_bytes[] = {${BYTES}0};\n}\nconst char* const ${NAME} = ${NAME}_bytes;\n}\n")
