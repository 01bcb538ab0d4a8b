# Compares one run of the tool with what its case expects. Included by the
# generated case script after it has run the tool; reads CASE_* and status.
set(failures "")
if(NOT "${status}" STREQUAL "${CASE_STATUS}")
  string(APPEND failures "exit status: ${status}, expected ${CASE_STATUS}\n")
endif()
foreach(stream out err)
  set(actual "${CASE_BIN}/actual.${stream}")
  if(DEFINED CASE_MATCH_${stream})
    file(READ "${actual}" text)
    if(NOT text MATCHES "${CASE_MATCH_${stream}}")
      string(APPEND failures
        "std${stream} does not match /${CASE_MATCH_${stream}}/; it was:\n${text}\n")
    endif()
  elseif(DEFINED CASE_EXPECT_${stream})
    execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files
      "${actual}" "${CASE_EXPECT_${stream}}" RESULT_VARIABLE differ)
    if(differ)
      file(READ "${actual}" got)
      file(READ "${CASE_EXPECT_${stream}}" want)
      string(APPEND failures
        "std${stream} differs.\n--- expected\n${want}\n--- actual\n${got}\n---\n")
    endif()
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
