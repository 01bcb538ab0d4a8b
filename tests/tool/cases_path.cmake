# kitbag path: canonical paths on the text alone.
kitbag_tool_case(path_args ARGS path //a///b/ a/./b /a/b/../c a/.. /../a .hidden/..x ../x x/../..
  OUT "/a/b/\na/b\n/a/c\n.\n/a\n.hidden/..x\n../x\n..\n")
# (A word ending in a backslash goes last: CMake lists would join it with
# the next one.)
kitbag_tool_case(path_backslash ARGS path [=[a\b\..\c/d]=] -s \\ OUT "a\\c/d\n")
kitbag_tool_case(path_stdin ARGS path STDIN "x/../y\n/a/./b/.\nlast/.." OUT "y\n/a/b/\n.\n")
kitbag_tool_case(path_dash_operand ARGS path -- -x/../y OUT "y\n")
kitbag_tool_case(path_bad_separator ARGS path -s // STATUS 2
  ERR "kitbag path: the separator must be one character, not '//'\nTry 'kitbag path --help'.\n")
kitbag_tool_case(path_stdin_nul ARGS path INPUT with_nul.paths STATUS 1 OUT "a/b\n"
  ERR "kitbag path: <stdin>:2: the line holds a NUL byte\n")

# Output that fails stops the command at once, whatever its input.
kitbag_failed_output_case(path_closed_pipe LINE a/./b TO pipe WORDS path
  EXPECT "a/b\nkitbag path: standard output: Broken pipe\nexit 1\n")
kitbag_failed_output_case(path_full_output LINE a/./b TO full WORDS path
  EXPECT "kitbag path: standard output: No space left on device\nexit 1\n")
kitbag_tool_case(path_args_full_output ARGS path a b STDOUT_TO /dev/full STATUS 1
  ERR "kitbag path: standard output: No space left on device\n")

# The results agree with Python's os.path.normpath and realpath -m -s (but
# for the trailing separator that kitbag keeps).
find_program(KB_PYTHON3 python3)
find_program(KB_REALPATH realpath)
if(KB_PYTHON3 AND KB_REALPATH)
  foreach(kind relative absolute)
    add_test(NAME tool_path_like_normpath_${kind}
      COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/compare_path.sh ${KB_TOOL}
        ${KB_PYTHON3} ${kind} ${KB_TOOL_DATA}/${kind}.paths)
    set_tests_properties(tool_path_like_normpath_${kind} PROPERTIES ENVIRONMENT LC_ALL=C)
  endforeach()
endif()
