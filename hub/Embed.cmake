# Writes a C++ source that holds the file ${INPUT} as the string ${NAME}.
file(READ ${INPUT} CONTENT)
file(WRITE ${OUTPUT} "// Generated from ${INPUT}; do not edit.\nnamespace varkel::hub {\nextern const char* const ${NAME};\nconst char* const ${NAME} = R\"varkel_embed(${CONTENT})varkel_embed\";\n}\n")
