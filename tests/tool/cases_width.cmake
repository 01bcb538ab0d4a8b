# kitbag width: display width and length of strings.
kitbag_tool_case(width_args ARGS width abc "a\tb" "" OUT "3\t3\tabc\n-1\t3\ta\tb\n0\t0\t\n")
kitbag_tool_case(width_stdin ARGS width STDIN "hello world\nx\n" OUT "11\t11\thello world\n1\t1\tx\n")
# Text is UTF-8: each character counts its own columns, a wide ideograph
# two, a combining accent none, a character above U+FFFF two.
kitbag_tool_case(width_utf8 ARGS width 日本語 café é 😀x
  OUT "6\t6\t日本語\n4\t4\tcafé\n1\t1\té\n3\t3\t😀x\n")
kitbag_tool_case(width_stdin_utf8 ARGS width STDIN "日本\tx\n" OUT "-1\t6\t日本\tx\n")
# Latin-1 is not UTF-8: the line is told with the offset of its bad byte.
kitbag_tool_case(width_invalid_utf8 ARGS width INPUT latin1.txt STATUS 1 OUT "2\t2\tok\n"
  ERR "kitbag width: <stdin>:2: not valid UTF-8: at byte 3\n")
# Controls count one column each in the length; above U+FFFF the emoji
# blocks take two columns, other characters (a musical symbol) one.
kitbag_tool_case(width_controls_and_planes ARGS width "\t日\t" "𝄞🚀"
  OUT "-1\t4\t\t日\t\n3\t3\t𝄞🚀\n")

# With -a, East Asian ambiguous-width characters take two columns, in the
# width and in the length; wide ones stay two.
kitbag_tool_case(width_ambiguous_wide ARGS width -a café αβ "─\t日" OUT "5\t5\tcafé\n4\t4\tαβ\n-1\t5\t─\t日\n")
kitbag_tool_case(width_ambiguous_wide_stdin ARGS width --ambiguous-wide STDIN "é\n" OUT "2\t2\té\n")

# Output that fails stops the command at once, whatever its input.
kitbag_failed_output_case(width_closed_pipe LINE abc TO pipe WORDS width
  EXPECT "3\t3\tabc\nkitbag width: standard output: Broken pipe\nexit 1\n")
kitbag_failed_output_case(width_full_output LINE abc TO full WORDS width
  EXPECT "kitbag width: standard output: No space left on device\nexit 1\n")
