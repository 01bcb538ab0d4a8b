# The newest entry of debian/changelog is the project's version, with a
# Debian revision after it (1.0.0-1).
#   cmake -DCHANGELOG=debian/changelog -DVERSION=<project version>
#         -P check_changelog.cmake
file(STRINGS ${CHANGELOG} first LIMIT_COUNT 1)
if(NOT first MATCHES "^kitbag \\(([^)]+)\\) ")
  message(FATAL_ERROR "${CHANGELOG}: no 'kitbag (VERSION)' entry on the first line")
endif()
set(entry ${CMAKE_MATCH_1})
if(NOT entry MATCHES "^${VERSION}-[0-9]+$")
  message(FATAL_ERROR "${CHANGELOG} is at ${entry}, project(VERSION) at"
    " ${VERSION}: add a changelog entry for ${VERSION} (dch -v ${VERSION}-1)")
endif()
