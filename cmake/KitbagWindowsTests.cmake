# The static archive on Windows, for the tests. Their allocation shim wraps
# malloc, calloc and realloc at link time, which catches every object linked
# statically into the program. On Linux expat is a shared library, whose
# allocations the shim never sees; on Windows it is a static archive, so the
# tests link a copy of it whose allocations call the real functions: the
# sweeps count the library's allocations alone, on every platform.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(kb_sym_prefix "_") # i686 C names carry a leading underscore
else()
  set(kb_sym_prefix "")
endif()
set(kb_redefine "")
foreach(fn malloc calloc realloc)
  list(APPEND kb_redefine --redefine-sym ${kb_sym_prefix}${fn}=${kb_sym_prefix}__real_${fn})
endforeach()
set(KITBAG_EXPAT_UNWRAPPED ${PROJECT_BINARY_DIR}/libexpat_unwrapped.a)
add_custom_command(OUTPUT ${KITBAG_EXPAT_UNWRAPPED}
  COMMAND ${CMAKE_OBJCOPY} ${kb_redefine} ${EXPAT_LIBRARY} ${KITBAG_EXPAT_UNWRAPPED}
  DEPENDS ${EXPAT_LIBRARY}
  COMMENT "expat for the tests, its allocations outside the shim"
  VERBATIM)
add_custom_target(kitbag_expat_unwrapped DEPENDS ${KITBAG_EXPAT_UNWRAPPED})
add_dependencies(kitbag_static kitbag_expat_unwrapped)
target_include_directories(kitbag_static PUBLIC ${EXPAT_INCLUDE_DIRS})
target_compile_definitions(kitbag_static PUBLIC XML_STATIC)
target_link_libraries(kitbag_static PUBLIC ${KITBAG_EXPAT_UNWRAPPED})
