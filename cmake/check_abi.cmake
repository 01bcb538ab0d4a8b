# Compares the built shared library with the ABI baseline in abi/.
#   cmake -DABIDIFF=... -DBASELINE=abi/libkitbag.so.1.abi -DLIBRARY=...
#         -DHEADERS=include/kitbag -P check_abi.cmake
# Fails when a function or variable of the baseline is gone or has changed
# in any way, a public record's layout included (harmless changes too: a
# record such as domnode that grows at its end is still a change for the
# callers that embed or copy it). New functions and variables are
# compatible: they are listed and the check passes. Types defined outside
# the public headers (the opaque records) are not compared.
execute_process(
  COMMAND ${ABIDIFF} --harmless --headers-dir2 ${HEADERS} --drop-private-types
    ${BASELINE} ${LIBRARY}
  RESULT_VARIABLE rc OUTPUT_VARIABLE report ERROR_VARIABLE report)
if(NOT rc MATCHES "^[0-9]+$")
  message(FATAL_ERROR "abidiff did not run: ${rc}\n${report}")
endif()
# abidiff's status is a bit set: 1 error, 2 usage error, 4 a change,
# 8 an incompatible change.
math(EXPR broken "${rc} & 11")
set(changed 0)
string(REGEX MATCHALL "summary: [0-9]+ Removed[^,]*, [0-9]+ Changed" counts "${report}")
foreach(count IN LISTS counts)
  if(NOT count MATCHES "summary: 0 Removed[^,]*, 0 Changed")
    set(changed 1)
  endif()
endforeach()
if(broken OR changed)
  message(FATAL_ERROR "the ABI of ${LIBRARY} is not compatible with ${BASELINE}"
    " (abidiff status ${rc}):\n${report}\n"
    "Restore the interface, or see CONTRIBUTING.md (\"A release\") for what a new"
    " soname needs.")
endif()
if(rc EQUAL 0)
  message(STATUS "ABI as in ${BASELINE}")
else()
  message(STATUS "ABI compatible with ${BASELINE}, with additions:\n${report}")
endif()
