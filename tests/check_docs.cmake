# Builds the API documentation into a scratch directory, failing on any
# doxygen warning (the Doxyfile makes them errors), and checks that every
# header of the C++ layer has its page.
#   cmake -DDOXYGEN=<doxygen> -DSOURCE_DIR=<src> -DWORK_DIR=<scratch> -P check_docs.cmake
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} -E env KITBAG_DOCS_OUTPUT=${WORK_DIR} KITBAG_VERSION=test
    ${DOXYGEN} docs/Doxyfile
  WORKING_DIRECTORY ${SOURCE_DIR} RESULT_VARIABLE rc ERROR_VARIABLE warnings)
if(NOT rc EQUAL 0 OR warnings)
  message(FATAL_ERROR "doxygen failed (${rc}):\n${warnings}")
endif()
file(GLOB hpp RELATIVE ${SOURCE_DIR}/include/kitbag
  ${SOURCE_DIR}/include/kitbag/*.hpp ${SOURCE_DIR}/include/kitbag/cpp/*.hpp)
foreach(h IN LISTS hpp)
  get_filename_component(name ${h} NAME_WE)
  if(NOT EXISTS ${WORK_DIR}/html/${name}_8hpp.html)
    message(FATAL_ERROR "no page for kitbag/${h}")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK_DIR})
