# kitbag path: canonical paths on the text alone.
kitbag_tool_case(path_args ARGS path //a///b/ a/./b /a/b/../c a/.. /../a .hidden/..x
  OUT "/a/b/\na/b\n/a/c\n\n/a\n.hidden/..x\n")
# (A word ending in a backslash goes last: CMake lists would join it with
# the next one.)
kitbag_tool_case(path_backslash ARGS path [=[a\b\..\c/d]=] -s \\ OUT "a\\c/d\n")
kitbag_tool_case(path_stdin ARGS path STDIN "x/../y\n/a/./b/.\nlast/.." OUT "y\n/a/b/\n\n")
kitbag_tool_case(path_dash_operand ARGS path -- -x/../y OUT "y\n")
kitbag_tool_case(path_bad_separator ARGS path -s // STATUS 2
  ERR "kitbag path: the separator must be one character, not '//'\nTry 'kitbag path --help'.\n")
kitbag_tool_case(path_stdin_nul ARGS path INPUT nul.paths STATUS 1 OUT "a/b\n"
  ERR "kitbag path: <stdin>:2: the line holds a NUL byte\n")

# Output that fails stops the command at once, whatever its input.
kitbag_failed_output_case(path_closed_pipe LINE a/./b TO pipe WORDS path
  EXPECT "a/b\nkitbag path: standard output: Broken pipe\nexit 1\n")
kitbag_failed_output_case(path_full_output LINE a/./b TO full WORDS path
  EXPECT "kitbag path: standard output: No space left on device\nexit 1\n")
kitbag_tool_case(path_args_full_output ARGS path a b STDOUT_TO /dev/full STATUS 1
  ERR "kitbag path: standard output: No space left on device\n")
