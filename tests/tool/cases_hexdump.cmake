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

# A range, as xxd -s and -l take it: the offsets shown count from OFFSET.
kitbag_tool_case(hexdump_range ARGS hexdump -s 2 -n 5 bytes.bin
  OUT "00002:  21 0a 00 09 7f                                   |!....           |\n")
kitbag_tool_case(hexdump_range_hex_from_end ARGS hexdump -w 4 -s -0x3 bytes.bin
  OUT "00008:  ff 20 41     |. A |\n")
kitbag_tool_case(hexdump_range_past_the_end ARGS hexdump -s 100 -n 0x10 bytes.bin)
kitbag_tool_case(hexdump_range_empty ARGS hexdump -s 1 -n 0 bytes.bin)
kitbag_tool_case(hexdump_range_stdin ARGS hexdump -w 4 -s 1 -n 2 STDIN "Hi!\n"
  OUT "00001:  69 21        |i!  |\n")
kitbag_tool_case(hexdump_bad_offset ARGS hexdump -s 0x bytes.bin STATUS 2
  ERR "kitbag hexdump: OFFSET must be a number of bytes, not '0x'\nTry 'kitbag hexdump --help'.\n")
kitbag_tool_case(hexdump_bad_length ARGS hexdump -n -1 bytes.bin STATUS 2
  ERR "kitbag hexdump: LENGTH must be a number of bytes, not '-1'\nTry 'kitbag hexdump --help'.\n")

# Back to bytes from a dump of any width; with -s the offsets move (here
# back to 0 from a dump made with -s 8).
kitbag_tool_case(hexdump_reverse ARGS hexdump -r OUT_FILE bytes.bin STDIN [=[
00000:  48 69 21 0a  |Hi!.|
00004:  00 09 7f 80  |....|
00008:  ff 20 41     |. A |
]=])
kitbag_tool_case(hexdump_reverse_moved ARGS hexdump -r -s -8 STDIN "00008:  41 42  |AB|\n" OUT "AB")
kitbag_tool_case(hexdump_reverse_bad_line ARGS hexdump -r STDIN "00000:  41  |A|\n00001 42\n"
  STATUS 1 OUT "A" ERR "kitbag hexdump: <stdin>:2: not a line of a hex dump\n")
kitbag_tool_case(hexdump_reverse_going_back ARGS hexdump -r
  STDIN "00000:  41 42  |AB|\n00001:  43  |C|\n" STATUS 1 OUT "AB"
  ERR "kitbag hexdump: <stdin>:2: the offset 1 comes before bytes already written\n")
kitbag_tool_case(hexdump_reverse_with_length ARGS hexdump -r -n 4 STATUS 2
  ERR "kitbag hexdump: -n does not go with -r\nTry 'kitbag hexdump --help'.\n")

# Real files of several widths and ranges go there and back
# (hexdump_roundtrip.cmake), beside xxd where it is installed.
find_program(KB_XXD xxd)
add_test(NAME tool_hexdump_roundtrip
  COMMAND ${CMAKE_COMMAND} -DTOOL=${KB_TOOL} -DREAL=$<TARGET_FILE:kitbag_tool> -DXXD=${KB_XXD}
    -DWORK=${CMAKE_CURRENT_BINARY_DIR}/cases/hexdump_roundtrip
    -P ${CMAKE_CURRENT_SOURCE_DIR}/hexdump_roundtrip.cmake)
