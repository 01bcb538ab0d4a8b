# kitbag.dll: the Windows form of the shared library (MinGW-w64).
#
# The DLL exports exactly the names of exports/*.txt, through a module-
# definition file made from them, and comes with two import libraries:
# libkitbag.dll.a for MinGW-w64 and kitbag.lib for MSVC's link. expat, the
# C++ run-time, libgcc and winpthread are linked statically, so that the
# DLL imports from KERNEL32 and msvcrt alone, as a program's static C
# run-time would leave it.
file(GLOB KITBAG_DEF_HEADERS ${PROJECT_SOURCE_DIR}/include/kitbag/*.h)
kitbag_make_def(${PROJECT_BINARY_DIR}/kitbag.exports "${KITBAG_DEF_HEADERS}"
  ${PROJECT_BINARY_DIR}/kitbag.def)
target_sources(kitbag PRIVATE ${PROJECT_BINARY_DIR}/kitbag.def)
target_link_options(kitbag PRIVATE -static -static-libgcc -static-libstdc++
  -Wl,--gc-sections)
set_target_properties(kitbag PROPERTIES
  PREFIX ""
  IMPORT_PREFIX "lib"
  IMPORT_SUFFIX ".dll.a"
  LINK_DEPENDS ${PROJECT_BINARY_DIR}/kitbag.def
  EXPORT_NAME kitbag)

if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(KITBAG_DLLTOOL_MACHINE i386)
else()
  set(KITBAG_DLLTOOL_MACHINE i386:x86-64)
endif()
if(NOT CMAKE_DLLTOOL)
  find_program(CMAKE_DLLTOOL NAMES ${KITBAG_MINGW_TRIPLE}-dlltool dlltool REQUIRED)
endif()
add_custom_command(TARGET kitbag POST_BUILD
  COMMAND ${CMAKE_DLLTOOL} -m ${KITBAG_DLLTOOL_MACHINE} -d ${PROJECT_BINARY_DIR}/kitbag.def
    -D kitbag.dll -l $<TARGET_FILE_DIR:kitbag>/kitbag.lib
  COMMENT "MSVC import library kitbag.lib"
  VERBATIM)
install(FILES $<TARGET_FILE_DIR:kitbag>/kitbag.lib DESTINATION ${CMAKE_INSTALL_LIBDIR})
