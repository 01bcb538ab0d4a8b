# Checks that keep the Debian packaging in step with the build: the
# symbols file lists every export, and debian/changelog carries the version
# of project(VERSION), which also gives kitbag --version, kitbag.pc, the
# CMake package's version file and the library's file name.
if(KITBAG_BUILD_TESTS AND EXISTS ${PROJECT_SOURCE_DIR}/debian/libkitbag1.symbols)
  add_test(NAME debian_symbols_file
    COMMAND ${CMAKE_COMMAND}
      -DSYMBOLS=${PROJECT_SOURCE_DIR}/debian/libkitbag1.symbols
      -DEXPORTS=${PROJECT_BINARY_DIR}/kitbag.exports
      -P ${PROJECT_SOURCE_DIR}/cmake/check_symbols_file.cmake)
  add_test(NAME debian_changelog_version
    COMMAND ${CMAKE_COMMAND}
      -DCHANGELOG=${PROJECT_SOURCE_DIR}/debian/changelog -DVERSION=${PROJECT_VERSION}
      -P ${PROJECT_SOURCE_DIR}/cmake/check_changelog.cmake)
endif()
