# Compiles one public header on its own: a translation unit that includes
# it twice (the second time through its include guard) and nothing else.
#   -DCOMPILER=... -DLANGUAGE=c|c++ -DSTANDARD=c11|c++11 -DHEADER=kitbag/x.h
#   -DINCLUDE_DIR=... -DWORK_DIR=...
string(MAKE_C_IDENTIFIER "${HEADER}_${STANDARD}" stem)
set(unit ${WORK_DIR}/${stem}.${LANGUAGE})
file(WRITE ${unit} "#include <${HEADER}>\n#include <${HEADER}>\n")
set(flags -std=${STANDARD} -Wall -Wextra -Wpedantic -Werror)
if(LANGUAGE STREQUAL "c")
  list(APPEND flags -Wstrict-prototypes -Wmissing-prototypes)
endif()
execute_process(
  COMMAND ${COMPILER} -x ${LANGUAGE} ${flags} -fsyntax-only -I${INCLUDE_DIR} ${unit}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${HEADER} does not compile alone as ${STANDARD}:\n${out}")
endif()
