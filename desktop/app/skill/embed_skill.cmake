# Writes INPUT (a UTF-8 text) into OUTPUT as the body of
# skill_document_source(), in a raw string literal.
file(READ "${INPUT}" text)
set(delimiter "tovra_skill")
string(FIND "${text}" ")${delimiter}\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${INPUT} holds the raw-string delimiter )${delimiter}\"")
endif()
file(WRITE "${OUTPUT}.tmp" "// Generated from ${INPUT}; do not edit.\n#include <string_view>\n\nnamespace tovra::desktop {\n\nstd::string_view skill_document_source() {\n  return R\"${delimiter}(${text})${delimiter}\";\n}\n\n}  // namespace tovra::desktop\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
