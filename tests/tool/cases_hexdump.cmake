# kitbag hexdump: the library's dump of a file or of standard input.
kitbag_tool_case(hexdump_stdin ARGS hexdump -w 8 STDIN "Hi!\n"
  OUT "00000:  48 69 21 0a              |Hi!.    |\n")
# Controls, DEL, bytes above 0x7E and NUL show as '.'; the space as itself.
kitbag_tool_case(hexdump_file ARGS hexdump bytes.bin
  OUT "00000:  48 69 21 0a 00 09 7f 80 ff 20 41                 |Hi!...... A     |\n")
kitbag_tool_case(hexdump_narrow ARGS hexdump --width 4 bytes.bin OUT [=[
00000:  48 69 21 0a  |Hi!.|
00004:  00 09 7f 80  |....|
00008:  ff 20 41     |. A |
]=])
kitbag_tool_case(hexdump_empty ARGS hexdump -)
kitbag_tool_case(hexdump_zero_width ARGS hexdump -w 0 bytes.bin STATUS 2
  ERR "kitbag hexdump: bytes a line must be 1 to 4096, not '0'\nTry 'kitbag hexdump --help'.\n")
kitbag_tool_case(hexdump_wide_width ARGS hexdump -w4097 bytes.bin STATUS 2
  ERR "kitbag hexdump: bytes a line must be 1 to 4096, not '4097'\nTry 'kitbag hexdump --help'.\n")
kitbag_tool_case(hexdump_missing_file ARGS hexdump nosuch.bin STATUS 1
  ERR "kitbag hexdump: nosuch.bin: No such file or directory\n")
kitbag_tool_case(hexdump_directory ARGS hexdump . STATUS 1
  ERR "kitbag hexdump: .: Is a directory\n")
# One dump a file, each from offset 0, headed by its name when there are
# several; a file that cannot be read is told and the others are dumped.
kitbag_tool_case(hexdump_several_files ARGS hexdump -w 4 bytes.bin nosuch.bin - STDIN "Hi!\n" STATUS 1
  OUT [=[
==> bytes.bin <==
00000:  48 69 21 0a  |Hi!.|
00004:  00 09 7f 80  |....|
00008:  ff 20 41     |. A |

==> <stdin> <==
00000:  48 69 21 0a  |Hi!.|
]=]
  ERR "kitbag hexdump: nosuch.bin: No such file or directory\n")
kitbag_tool_case(hexdump_full_output ARGS hexdump bytes.bin STDOUT_TO /dev/full STATUS 1
  ERR "kitbag hexdump: standard output: No space left on device\n")
