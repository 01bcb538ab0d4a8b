# Shared part of the MinGW-w64 toolchain files: compilers, resource
# compiler, where to search, and how tests run (under Wine).
set(CMAKE_C_COMPILER ${KITBAG_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KITBAG_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${KITBAG_MINGW_TRIPLE}-windres)
# expat's static archive and GoogleTest for this target, as
# scripts/windows.sh builds them into build/deps/<triple>, unless
# KITBAG_DEPS_PREFIX names another prefix.
if(NOT KITBAG_DEPS_PREFIX)
  get_filename_component(KITBAG_DEPS_PREFIX
    ${CMAKE_CURRENT_LIST_DIR}/../../build/deps/${KITBAG_MINGW_TRIPLE} ABSOLUTE)
endif()
set(CMAKE_FIND_ROOT_PATH /usr/${KITBAG_MINGW_TRIPLE} ${KITBAG_DEPS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
find_program(KITBAG_WINE NAMES wine REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${KITBAG_WINE})
