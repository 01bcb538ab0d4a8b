# kitbag cfg: lookups, names and checks of property files.
kitbag_tool_case(cfg_get ARGS cfg get app.properties greeting OUT "hello, world\n")
kitbag_tool_case(cfg_get_first_wins ARGS cfg get app.properties name OUT "kitbag\n")
kitbag_tool_case(cfg_get_empty_value ARGS cfg get app.properties empty OUT "\n")
kitbag_tool_case(cfg_get_bytes_unchanged ARGS cfg get app.properties city OUT "Zürich\n")
kitbag_tool_case(cfg_get_default ARGS cfg get app.properties missing "a default"
  OUT "a default\n")
kitbag_tool_case(cfg_get_missing ARGS cfg get app.properties missing STATUS 1
  ERR "kitbag cfg: app.properties: no property 'missing'\n")
kitbag_tool_case(cfg_get_stdin ARGS cfg get - port INPUT app.properties OUT "8080\n")
kitbag_tool_case(cfg_names ARGS cfg names app.properties
  OUT "name\nport\ngreeting\nempty\ncity\nname\n")
kitbag_tool_case(cfg_names_stdin ARGS cfg names STDIN "a=1\n#b=2\n  c = 3\n" OUT "a\nc\n")
kitbag_tool_case(cfg_check ARGS cfg check app.properties)
kitbag_tool_case(cfg_check_bad_line ARGS cfg check bad.properties STATUS 1
  ERR "kitbag cfg: bad.properties:3: not a property, a comment or a blank line\n")
kitbag_tool_case(cfg_check_bad_stdin ARGS cfg check STDIN "key\n" STATUS 1
  ERR "kitbag cfg: <stdin>:1: not a property, a comment or a blank line\n")
string(REPEAT "x" 511 line_511)
kitbag_tool_case(cfg_check_longest_line ARGS cfg check STDIN "${line_511}\n"
  STATUS 1 ERR "kitbag cfg: <stdin>:1: not a property, a comment or a blank line\n")
# Lines have no length limit: what the store writes, the tool reads.
string(REPEAT "v" 600 value_600)
kitbag_tool_case(cfg_check_long_line ARGS cfg check STDIN "${line_511}=\n")
kitbag_tool_case(cfg_get_long_value ARGS cfg get - long STDIN "a=1\nlong = ${value_600}\n"
  OUT "${value_600}\n")
# A NUL byte would cut a line short: the line is refused.
kitbag_tool_case(cfg_check_nul ARGS cfg check with_nul.properties STATUS 1
  ERR "kitbag cfg: with_nul.properties:2: the line holds a NUL byte\n")
kitbag_tool_case(cfg_get_bad_file ARGS cfg get bad.properties a STATUS 1
  ERR "kitbag cfg: bad.properties:3: not a property, a comment or a blank line\n")
kitbag_tool_case(cfg_missing_file ARGS cfg names nosuch.properties STATUS 1
  ERR "kitbag cfg: nosuch.properties: No such file or directory\n")
kitbag_tool_case(cfg_directory ARGS cfg names . STATUS 1
  ERR "kitbag cfg: .: Is a directory\n")

kitbag_tool_case(cfg_no_action ARGS cfg STATUS 2
  ERR "kitbag cfg: say get, names, check, set or unset\nTry 'kitbag cfg --help'.\n")
kitbag_tool_case(cfg_unknown_action ARGS cfg frob x STATUS 2
  ERR "kitbag cfg: unknown command 'frob': say get, names, check, set or unset\nTry 'kitbag cfg --help'.\n")
kitbag_tool_case(cfg_get_without_name ARGS cfg get app.properties STATUS 2
  ERR "kitbag cfg get: give FILE, NAME and at most a DEFAULT\nTry 'kitbag cfg --help'.\n")
kitbag_tool_case(cfg_get_empty_name ARGS cfg get app.properties "" STATUS 2
  ERR "kitbag cfg get: NAME must not be empty\nTry 'kitbag cfg --help'.\n")
kitbag_tool_case(cfg_help ARGS cfg get --help OUT_MATCH "^Usage: kitbag cfg get FILE NAME")

# set and unset replace the file: their cases run on copies (cfg_edit.cmake).
add_test(NAME tool_cfg_edit
  COMMAND ${CMAKE_COMMAND} -DTOOL=${KB_TOOL} -DDATA=${KB_TOOL_DATA} -DWINDOWS=${WIN32}
    -DWORK=${CMAKE_CURRENT_BINARY_DIR}/cases/cfg_edit -P ${CMAKE_CURRENT_SOURCE_DIR}/cfg_edit.cmake)
set_property(TEST tool_cfg_edit PROPERTY ENVIRONMENT LC_ALL=C)
kitbag_tool_case(cfg_set_bad_name ARGS cfg set app.properties "a b" 1 STATUS 2
  ERR "kitbag cfg set: NAME 'a b' is not a property name: no white space, no '=' after its first byte, no '#' or '!' first\nTry 'kitbag cfg --help'.\n")
kitbag_tool_case(cfg_set_bad_value ARGS cfg set app.properties a " 1" STATUS 2
  ERR "kitbag cfg set: VALUE must not hold a line feed nor begin or end with white space\nTry 'kitbag cfg --help'.\n")
kitbag_tool_case(cfg_set_stdin ARGS cfg set - a 1 STATUS 2
  ERR "kitbag cfg set: FILE must be a file: standard input cannot be replaced\nTry 'kitbag cfg --help'.\n")
kitbag_tool_case(cfg_unset_words ARGS cfg unset app.properties STATUS 2
  ERR "kitbag cfg unset: give FILE and NAME\nTry 'kitbag cfg --help'.\n")
