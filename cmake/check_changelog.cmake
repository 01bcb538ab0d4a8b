# The newest entry of debian/changelog is the project's version.
#   cmake -DCHANGELOG=debian/changelog -DVERSION=<project version>
#         -P check_changelog.cmake
file(STRINGS ${CHANGELOG} first LIMIT_COUNT 1)
if(NOT first MATCHES "^kitbag \\(([^)]+)\\) ")
  message(FATAL_ERROR "${CHANGELOG}: no 'kitbag (VERSION)' entry on the first line")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL VERSION)
  message(FATAL_ERROR "${CHANGELOG} is at ${CMAKE_MATCH_1}, project(VERSION) at"
    " ${VERSION}: add a changelog entry for ${VERSION} (dch -v ${VERSION})")
endif()
