# kitbag eval: expressions, bindings, the environment, standard input.
kitbag_tool_case(eval_precedence ARGS eval 1+2*3 4|1&1 10-4-3 0x1F+010 0XfF 4294967295
  OUT "7\n1\n3\n39\n255\n4294967295\n")
kitbag_tool_case(eval_beyond_32_bits ARGS eval 4294967296 STATUS 1
  ERR "kitbag eval: '4294967296': '4294967296' does not fit 32 bits\n")
kitbag_tool_case(eval_environment_beyond_32_bits ARGS eval FOO ENV FOO=0x100000000 STATUS 1
  ERR "kitbag eval: 'FOO': the environment value of FOO does not fit 32 bits: '0x100000000'\n")
kitbag_tool_case(eval_hex ARGS eval -x "(0-6)/2" 255 OUT "2147483645 0x7ffffffd\n255 0xff\n")
kitbag_tool_case(eval_bindings ARGS eval x=3 y=x*2 x+y x=1 x OUT "9\n1\n")
kitbag_tool_case(eval_environment ARGS eval PORT+1 ENV PORT=8080 OUT "8081\n")
# Names are UTF-8 text, bound and looked up in the environment alike.
if(WIN32)
  # Wine hands a Windows program no environment variable whose name is not
  # ASCII: there the UTF-8 names come from the command line alone.
  kitbag_tool_case(eval_utf8_names ARGS eval größe=3 größe*2 größe+1 OUT "6\n4\n")
else()
  kitbag_tool_case(eval_utf8_names ARGS eval größe=3 größe*2 straße+1 ENV straße=9 OUT "6\n10\n")
endif()
kitbag_tool_case(eval_binding_before_environment ARGS eval x=1 x ENV x=5 OUT "1\n")
kitbag_tool_case(eval_environment_hex ARGS eval MASK|1 ENV MASK=0x10 OUT "17\n")
# A value is wholly a number or an error, never the number it begins with.
kitbag_tool_case(eval_environment_not_a_number ARGS eval DIR ENV DIR=/root STATUS 1
  ERR "kitbag eval: 'DIR': the environment value of DIR is not a number: '/root'\n")
kitbag_tool_case(eval_environment_number_and_more ARGS eval 1 X+1 ENV X=12abc STATUS 1 OUT "1\n"
  ERR "kitbag eval: 'X+1': the environment value of X is not a number: '12abc'\n")
kitbag_tool_case(eval_number_and_more ARGS eval 12ab STATUS 1
  ERR "kitbag eval: '12ab': '12ab' is not a number\n")
kitbag_tool_case(eval_binding_not_a_number ARGS eval x=3 y=0x x STATUS 1
  ERR "kitbag eval: 'y=0x': '0x' is not a number\n")
kitbag_tool_case(eval_octal_not_octal ARGS eval STDIN "1\n2*09\n" STATUS 1 OUT "1\n"
  ERR "kitbag eval: <stdin>:2: '09' is not a number\n")
# A NUL would cut the line short and evaluate the part before it.
kitbag_tool_case(eval_stdin_nul ARGS eval INPUT with_nul.expr STATUS 1 OUT "3\n"
  ERR "kitbag eval: <stdin>:2: the line holds a NUL byte\n")
kitbag_tool_case(eval_stdin ARGS eval -x x=2 STDIN "x+1\n\n7*6\n"
  OUT "3 0x3\n0 0x0\n42 0x2a\n")

# Failures: the value printed so far stays, the failing word is named.
kitbag_tool_case(eval_unknown_name ARGS eval 1 z*2 3 STATUS 1 OUT "1\n"
  ERR "kitbag eval: 'z*2': unknown name 'z'\n")
kitbag_tool_case(eval_no_such_operator ARGS eval "7 % 3" STATUS 1
  ERR "kitbag eval: '7 % 3': unknown name '%'\n")
# The report adds the operands that the division met.
kitbag_tool_case(eval_division_by_zero ARGS eval x=8 "x/(x-x)" STATUS 1
  ERR "kitbag eval: 'x/(x-x)': division by zero: 8/0\n")
kitbag_tool_case(eval_open_parenthesis ARGS eval "(1" STATUS 1
  ERR "kitbag eval: '(1': a parenthesis is not matched\n")
kitbag_tool_case(eval_empty_parentheses ARGS eval "()" "2*()3" STATUS 1 OUT "0\n"
  ERR "kitbag eval: '2*()3': not a valid expression: empty parentheses\n")
kitbag_tool_case(eval_missing_operand ARGS eval x=1+ x STATUS 1
  ERR "kitbag eval: 'x=1+': not a valid expression: operator '+' without two operands\n")
kitbag_tool_case(eval_stdin_failure ARGS eval STDIN "1\n1)\n2\n" STATUS 1 OUT "1\n"
  ERR "kitbag eval: <stdin>:2: a parenthesis is not matched\n")

# Usage.
kitbag_tool_case(eval_bad_name ARGS eval 1x=2 1x STATUS 2
  ERR "kitbag eval: '1x' cannot be a name\nTry 'kitbag eval --help'.\n")
kitbag_tool_case(eval_leading_minus ARGS eval -1 STATUS 2
  ERR "kitbag eval: unknown option '-1'\nTry 'kitbag eval --help'.\n")
kitbag_tool_case(eval_after_double_dash ARGS eval -- -1 STATUS 1
  ERR "kitbag eval: '-1': not a valid expression: operator '-' without two operands\n")

# Output that fails stops the command at once, whatever its input.
kitbag_failed_output_case(eval_closed_pipe LINE 1+1 TO pipe WORDS eval
  EXPECT "2\nkitbag eval: standard output: Broken pipe\nexit 1\n")
kitbag_failed_output_case(eval_full_output LINE 1+1 TO full WORDS eval -x
  EXPECT "kitbag eval: standard output: No space left on device\nexit 1\n")
