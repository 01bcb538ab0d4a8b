# Input is handled as it comes: from a pipe that never ends, the first line
# is out at once and the command ends when its reader stops. Without a
# sanitizer (whose shadow memory a cap would break) the tool's memory is
# capped as well, so that a tool that gathered its whole input would fail
# at once instead of filling the machine.
if(KITBAG_SANITIZE OR KITBAG_TSAN OR CMAKE_CROSSCOMPILING_EMULATOR) # nor on Wine, which reserves more
  set(kb_stream_cap "")
else()
  set(kb_stream_cap "ulimit -v 262144; ")
endif()
function(kitbag_stream_case name pipeline expect)
  add_test(NAME tool_${name}
    COMMAND sh -c "${kb_stream_cap}${pipeline} | head -n 1" sh ${KB_TOOL})
  # Windows has no SIGPIPE: there the tool goes on to its failed write,
  # and says so.
  if(WIN32)
    set(kb_said "(kitbag [a-z]+: standard output: Broken pipe\n)?")
  else()
    set(kb_said "")
  endif()
  set_tests_properties(tool_${name} PROPERTIES TIMEOUT 60 ENVIRONMENT LC_ALL=C
    PASS_REGULAR_EXPRESSION "^${expect}\n${kb_said}$")
endfunction()
string(REPEAT " 00" 16 kb_zeros)
kitbag_stream_case(hexdump_endless_input [["$1" hexdump /dev/zero]]
  "00000: ${kb_zeros}  \\|\\.+\\|")
kitbag_stream_case(csv_endless_input [[yes 'a,"b ""c"""' | "$1" csv]] [=[\["a","b \\"c\\""\]]=])
