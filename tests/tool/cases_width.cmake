# kitbag width: display width and length of strings.
kitbag_tool_case(width_args ARGS width abc "a\tb" "" OUT "3\t3\tabc\n-1\t3\ta\tb\n0\t0\t\n")
kitbag_tool_case(width_stdin ARGS width STDIN "hello world\nx\n" OUT "11\t11\thello world\n1\t1\tx\n")
