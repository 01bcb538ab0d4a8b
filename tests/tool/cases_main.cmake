# The frame: dispatch, help, version, exit statuses.
kitbag_tool_case(no_command ARGS STATUS 2 ERR_MATCH "^Usage: kitbag COMMAND")
kitbag_tool_case(help ARGS --help OUT_MATCH "^Usage: kitbag COMMAND .*Exit status: ")
kitbag_tool_case(version ARGS --version OUT "kitbag ${PROJECT_VERSION}\n")
kitbag_tool_case(command_version ARGS csv -V OUT "kitbag ${PROJECT_VERSION}\n")
kitbag_tool_case(unknown_command ARGS frob STATUS 2
  ERR "kitbag: unknown command 'frob'\nTry 'kitbag --help'.\n")
kitbag_tool_case(help_to_full_output ARGS --help STDOUT_TO /dev/full STATUS 1
  ERR "kitbag: standard output: No space left on device\n")
