# The Debian symbols file lists exactly the exported names: a new export
# needs its line (with the version that brings it), and a name that is no
# longer exported must not linger there.
#   cmake -DSYMBOLS=debian/libkitbag1.symbols -DEXPORTS=<build>/kitbag.exports
#         -P check_symbols_file.cmake
file(STRINGS ${SYMBOLS} lines REGEX "^ ")
set(listed "")
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^ ([A-Za-z_][A-Za-z0-9_]*)@KITBAG_[0-9]+ [0-9][0-9.]*$")
    message(FATAL_ERROR "${SYMBOLS}: not a 'name@KITBAG_n version' line: '${line}'")
  endif()
  set(name ${CMAKE_MATCH_1})
  # The version node itself is a symbol of the library but no export.
  if(NOT name MATCHES "^KITBAG_[0-9]+$")
    list(APPEND listed ${name})
  endif()
endforeach()
file(STRINGS ${EXPORTS} exported)
set(missing ${exported})
if(listed)
  list(REMOVE_ITEM missing ${listed})
endif()
set(stale ${listed})
list(REMOVE_ITEM stale ${exported})
if(missing OR stale)
  message(FATAL_ERROR "${SYMBOLS} and exports/*.txt differ\n"
    "  exported, without a symbols line: ${missing}\n"
    "  in the symbols file, not exported: ${stale}")
endif()
list(LENGTH listed n)
message(STATUS "${n} exports, each with its symbols line")
