# The names of one list of exports, in names_var.
function(kitbag_listed_names list_file names_var)
  set(names "")
  file(STRINGS ${list_file} lines)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "#.*" "" line "${line}")
    string(STRIP "${line}" line)
    if(line)
      list(APPEND names ${line})
    endif()
  endforeach()
  set(${names_var} ${names} PARENT_SCOPE)
endfunction()

# Builds the linker version script and the flat list of exported names from
# the per-module lists in exports/. A list holds one name a line; '#' starts
# a comment. Data and functions are listed alike.
function(kitbag_make_exports lists map_file names_file)
  set(names "")
  foreach(list_file IN LISTS lists)
    kitbag_listed_names(${list_file} listed)
    list(APPEND names ${listed})
  endforeach()
  list(SORT names)
  list(REMOVE_DUPLICATES names)
  set(map "KITBAG_1 {\n  global:\n")
  foreach(name IN LISTS names)
    string(APPEND map "    ${name};\n")
  endforeach()
  string(APPEND map "  local:\n    *;\n};\n")
  list(JOIN names "\n" flat)
  # Write only on change so that the library is not relinked needlessly.
  file(CONFIGURE OUTPUT ${map_file} CONTENT "${map}")
  file(CONFIGURE OUTPUT ${names_file} CONTENT "${flat}\n")
endfunction()

# The names that a public header declares with KB_API, in names_var, and
# those of them that are variables ("KB_API extern": data), in data_var. A
# declaration begins its line with KB_API and names what it declares on
# that line; a line that does not is an error, rather than a name missed.
function(kitbag_declared_names header names_var data_var)
  file(STRINGS ${header} lines REGEX "^KB_API ")
  set(names "")
  set(data "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^KB_API extern .*\\(\\*([A-Za-z_][A-Za-z_0-9]*)\\)")
      set(name ${CMAKE_MATCH_1}) # a pointer to a function
    elseif(line MATCHES "([A-Za-z_][A-Za-z_0-9]*) *[[(;]")
      set(name ${CMAKE_MATCH_1}) # the first name before ( [ or ;
    else()
      message(FATAL_ERROR "${header}: no declared name in '${line}'")
    endif()
    list(APPEND names ${name})
    if(line MATCHES "^KB_API extern ")
      list(APPEND data ${name})
    endif()
  endforeach()
  set(${names_var} ${names} PARENT_SCOPE)
  set(${data_var} ${data} PARENT_SCOPE)
endfunction()

# Writes the module-definition file of kitbag.dll from the flat list that
# kitbag_make_exports made: each name an export, the variables (declared
# "KB_API extern" in a public header) marked DATA, as an import library
# for another toolchain (MSVC's kitbag.lib) must know them.
function(kitbag_make_def names_file headers def_file)
  set(data "")
  foreach(header IN LISTS headers)
    kitbag_declared_names(${header} declared header_data)
    list(APPEND data ${header_data})
  endforeach()
  file(STRINGS ${names_file} names)
  set(def "LIBRARY kitbag.dll\nEXPORTS\n")
  foreach(name IN LISTS names)
    if(name IN_LIST data)
      string(APPEND def "    ${name} DATA\n")
    else()
      string(APPEND def "    ${name}\n")
    endif()
  endforeach()
  file(CONFIGURE OUTPUT ${def_file} CONTENT "${def}")
endfunction()
