# kitbag csv: rows as JSON arrays.
kitbag_tool_case(csv_file ARGS csv people.csv OUT [=[
["name","age","city"]
["Smith, Jane","42","New \"York\""]
["  Bob  "," 7 ","  Oslo"]
]=])
kitbag_tool_case(csv_trim_stdin ARGS csv -t INPUT people.csv OUT [=[
["name","age","city"]
["Smith, Jane","42","New \"York\""]
["Bob","7","Oslo"]
]=])
kitbag_tool_case(csv_separator ARGS csv --separator=\; STDIN "a;b;;c\nx,y\n"
  OUT "[\"a\",\"b\",\"\",\"c\"]\n[\"x,y\"]\n")
kitbag_tool_case(csv_tab_separator ARGS csv -ts \\t STDIN "k\t v \nq\n"
  OUT "[\"k\",\"v\"]\n[\"q\"]\n")
# Quoted line feeds, JSON escapes, an empty line, a CR kept inside an
# element and the CR of a CRLF line end dropped without -t.
kitbag_tool_case(csv_escapes ARGS csv
  STDIN "\"one\ntwo\",\"back\\slash\",\"tab\there\"\n\na\rb,c\r\n"
  OUT "[\"one\\ntwo\",\"back\\\\slash\",\"tab\\there\"]\n[\"\"]\n[\"a\\rb\",\"c\"]\n")
kitbag_tool_case(csv_empty_input ARGS csv)
kitbag_tool_case(csv_last_row_without_newline ARGS csv STDIN "a,\nb"
  OUT "[\"a\",\"\"]\n[\"b\"]\n")

# A row wider than the tool's first row array comes out whole.
set(wide_in "")
set(wide_out "")
foreach(i RANGE 1 150)
  if(i GREATER 1)
    string(APPEND wide_in ",")
    string(APPEND wide_out ",")
  endif()
  string(APPEND wide_in "${i}")
  string(APPEND wide_out "\"${i}\"")
endforeach()
kitbag_tool_case(csv_wide_row ARGS csv STDIN "${wide_in}\nend\n"
  OUT "[${wide_out}]\n[\"end\"]\n")

# Malformed rows: the rows before are printed, the bad one is named.
kitbag_tool_case(csv_unexpected_quote ARGS csv STDIN "a,b\nc,d\"e\nf\n" STATUS 1
  OUT "[\"a\",\"b\"]\n"
  ERR "kitbag csv: <stdin>:2: row 2 is not valid CSV: unexpected quote in element 2\n")
kitbag_tool_case(csv_bad_end_quote ARGS csv - STDIN "\"x\ny\",1\n\"bad\"x\n" STATUS 1
  OUT "[\"x\\ny\",\"1\"]\n"
  ERR "kitbag csv: <stdin>:3: row 2 is not valid CSV: bad end quote in element 1\n")
kitbag_tool_case(csv_open_quote_at_end ARGS csv STDIN "\"abc" STATUS 1
  ERR "kitbag csv: <stdin>:1: row 1 is not valid CSV: a quoted element is not closed\n")

# Files and options.
kitbag_tool_case(csv_missing_file ARGS csv nosuch.csv STATUS 1
  ERR "kitbag csv: nosuch.csv: No such file or directory\n")
kitbag_tool_case(csv_directory ARGS csv . STATUS 1 ERR "kitbag csv: .: Is a directory\n")
kitbag_tool_case(csv_dash_file ARGS csv -- -dash.csv OUT "[\"a\",\"b\"]\n")
kitbag_tool_case(csv_bad_separator ARGS csv -s ab STATUS 2
  ERR "kitbag csv: the separator must be one character, not 'ab'\nTry 'kitbag csv --help'.\n")
kitbag_tool_case(csv_unknown_option ARGS csv -q STATUS 2
  ERR "kitbag csv: unknown option '-q'\nTry 'kitbag csv --help'.\n")
kitbag_tool_case(csv_missing_argument ARGS csv people.csv -s STATUS 2
  ERR "kitbag csv: option '-s' needs an argument\nTry 'kitbag csv --help'.\n")
# Several files are read in turn, as cat does: one that cannot be read or
# holds a bad row is told (its rows and lines counted in it), the next is
# read all the same, and the exit status is 1.
kitbag_tool_case(csv_several_files ARGS csv -- -dash.csv - -dash.csv STDIN "x\n"
  OUT "[\"a\",\"b\"]\n[\"x\"]\n[\"a\",\"b\"]\n")
kitbag_tool_case(csv_several_files_failing ARGS csv bad.csv nosuch.csv - STDIN "x\n" STATUS 1
  OUT "[\"a\",\"b\"]\n[\"x\"]\n"
  ERR "kitbag csv: bad.csv:2: row 2 is not valid CSV: unexpected quote in element 2\nkitbag csv: nosuch.csv: No such file or directory\n")
kitbag_tool_case(csv_quote_separator ARGS csv -s \" STATUS 2
  ERR "kitbag csv: the separator cannot be the quote or a line feed\nTry 'kitbag csv --help'.\n")
kitbag_tool_case(csv_help ARGS csv --help
  OUT_MATCH "^Usage: kitbag csv \\[-s SEP\\] \\[-t\\] \\[-n\\] \\[--header\\] \\[-k\\] \\[--to FORMAT\\] \\[FILE\\]\\.\\.\\.\n")
kitbag_tool_case(csv_full_output ARGS csv people.csv STDOUT_TO /dev/full STATUS 1
  ERR "kitbag csv: standard output: No space left on device\n")

# JSON is UTF-8: each run of bytes that is not becomes U+FFFD (counted as
# a decoder that replaces counts it), told once for the input.
kitbag_tool_case(csv_not_utf8 ARGS csv utf8.csv OUT_FILE utf8.json
  ERR "kitbag csv: utf8.csv:3: row 3 is not valid UTF-8: bytes written as U+FFFD (told once per input)\n")

# Dialects: no quoting (a tab-separated file of text holding quotes), and a
# byte-order mark skipped at the start of each file only.
kitbag_tool_case(csv_no_quote ARGS csv -n -s \\t STDIN "pkg\tsays \"hi\n\"x\t y\"\n"
  OUT "[\"pkg\",\"says \\\"hi\"]\n[\"\\\"x\",\" y\\\"\"]\n")
kitbag_tool_case(csv_no_quote_quote_separator ARGS csv --no-quote -s \" STDIN "a\"b\n"
  OUT "[\"a\",\"b\"]\n")
kitbag_tool_case(csv_skip_bom ARGS csv --skip-bom bom.csv bom.csv OUT_FILE bom_skip.json)
kitbag_tool_case(csv_bom_kept ARGS csv bom.csv OUT_FILE bom_kept.json)

# --header: objects keyed by the first row; a row of another width is a bad
# row, a header holding a name twice ends the file.
kitbag_tool_case(csv_header ARGS csv --header -t people.csv OUT [=[
{"name":"Smith, Jane","age":"42","city":"New \"York\""}
{"name":"Bob","age":"7","city":"Oslo"}
]=])
kitbag_tool_case(csv_header_only ARGS csv --header STDIN "a,b\n")
kitbag_tool_case(csv_header_width ARGS csv --header STDIN "k,v\n1\n2,b\n" STATUS 1
  ERR "kitbag csv: <stdin>:2: row 2 has 1 element, the header 2\n")
kitbag_tool_case(csv_header_width_keep_going ARGS csv --header -k STDIN "k,v\n1,2,3\n2,b\n" STATUS 1
  OUT "{\"k\":\"2\",\"v\":\"b\"}\n"
  ERR "kitbag csv: <stdin>:2: row 2 has 3 elements, the header 2\n")
kitbag_tool_case(csv_header_twice ARGS csv --header STDIN "k,v,k\n1,2,3\n" STATUS 1
  ERR "kitbag csv: <stdin>:1: the header names 'k' twice\n")
kitbag_tool_case(csv_header_to_csv ARGS csv --header --to csv STATUS 2
  ERR "kitbag csv: --header names the keys of JSON objects: not with --to csv\nTry 'kitbag csv --help'.\n")

# --keep-going: each bad row is told with its line, reading goes on after
# the line it is bad in, and the exit status is 1.
kitbag_tool_case(csv_keep_going ARGS csv -k STDIN "a,b\nc,d\"e\nf,\"g\nh\"\n\"x\"y\nlast" STATUS 1
  OUT "[\"a\",\"b\"]\n[\"f\",\"g\\nh\"]\n[\"last\"]\n"
  ERR "kitbag csv: <stdin>:2: row 2 is not valid CSV: unexpected quote in element 2\nkitbag csv: <stdin>:5: row 4 is not valid CSV: bad end quote in element 1\n")
kitbag_tool_case(csv_keep_going_nul ARGS csv --keep-going with_nul.csv STATUS 1
  OUT "[\"a\"]\n[\"f\"]\n"
  ERR "kitbag csv: with_nul.csv:2: row 2 holds a NUL byte\nkitbag csv: with_nul.csv:3: row 3 holds a NUL byte\nkitbag csv: with_nul.csv:4: row 4 is not valid CSV: unexpected quote in element 1\n")
kitbag_tool_case(csv_keep_going_files ARGS csv -k bad.csv - STDIN "x\n" STATUS 1
  OUT "[\"a\",\"b\"]\n[\"f\"]\n[\"x\"]\n"
  ERR "kitbag csv: bad.csv:2: row 2 is not valid CSV: unexpected quote in element 2\n")

# --to csv: the rows written back as CSV with ',' and '"', quoted where a
# reader needs it, LF line ends; bytes as they are.
kitbag_tool_case(csv_to_csv ARGS csv --to csv -s \; STDIN "a; b ;\"c\nd\";e,f\r\n\n\"x\"\"\";\n"
  OUT "a,\" b \",\"c\nd\",\"e,f\"\n\"\"\n\"x\"\"\",\n")
kitbag_tool_case(csv_to_csv_bytes ARGS csv --to=csv utf8.csv OUT_FILE utf8_norm.csv)
kitbag_tool_case(csv_to_unknown ARGS csv --to xml STATUS 2
  ERR "kitbag csv: the output format is json or csv, not 'xml'\nTry 'kitbag csv --help'.\n")
