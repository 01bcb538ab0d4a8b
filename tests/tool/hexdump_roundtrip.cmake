# kitbag hexdump and hexdump -r on real files: a dump of any width turns
# back into the file, a range into the bytes of the range (the same as xxd
# gives, where xxd is installed), and a gap between offsets into zeros.
# Run as a script: -DTOOL=<kitbag> -DWORK=<scratch> [-DXXD=<xxd>] [-DREAL=<file>].
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
set(failures "")

# The tool's own program is a file of every byte value (REAL names it where
# TOOL is a script that runs it).
if(REAL)
  set(real ${REAL})
else()
  set(real ${TOOL})
endif()
file(READ ${real} want HEX)

function(same what got_file want_hex)
  file(READ ${got_file} got HEX)
  if(NOT got STREQUAL want_hex)
    string(LENGTH "${got}" n)
    string(LENGTH "${want_hex}" m)
    set(failures "${failures}${what}: ${n} hex digits, expected ${m}\n" PARENT_SCOPE)
  endif()
endfunction()

foreach(width 1 7 16 33 4096)
  execute_process(COMMAND ${TOOL} hexdump -w ${width} ${real}
    COMMAND ${TOOL} hexdump -r OUTPUT_FILE ${WORK}/back RESULT_VARIABLE status)
  same("width ${width}" ${WORK}/back "${want}")
endforeach()

# A range: -s and -n, then -r with the offsets moved back by OFFSET.
foreach(range "0;100" "5;0" "17;1000" "4096;4097" "100000;33")
  list(GET range 0 skip)
  list(GET range 1 length)
  execute_process(COMMAND ${TOOL} hexdump -s ${skip} -n ${length} ${real}
    COMMAND ${TOOL} hexdump -r -s -${skip} OUTPUT_FILE ${WORK}/range)
  math(EXPR from "${skip} * 2")
  math(EXPR count "${length} * 2")
  string(SUBSTRING "${want}" ${from} ${count} part)
  same("range ${skip} ${length}" ${WORK}/range "${part}")
  if(XXD)
    execute_process(COMMAND ${XXD} -s ${skip} -l ${length} ${real}
      COMMAND ${XXD} -r -s -${skip} OUTPUT_FILE ${WORK}/xxd)
    file(READ ${WORK}/xxd by_xxd HEX)
    same("range ${skip} ${length} beside xxd" ${WORK}/range "${by_xxd}")
  endif()
endforeach()

# A pipe is read, the bytes before OFFSET dropped; it has no end to count
# back from.
execute_process(COMMAND cat ${real} COMMAND ${TOOL} hexdump -s 17 -n 1000
  COMMAND ${TOOL} hexdump -r -s -17 OUTPUT_FILE ${WORK}/piped)
string(SUBSTRING "${want}" 34 2000 part)
same("a range of a pipe" ${WORK}/piped "${part}")
execute_process(COMMAND cat ${real} COMMAND ${TOOL} hexdump -s -1
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
if(NOT status EQUAL 1 OR NOT err STREQUAL
   "kitbag hexdump: <stdin>: -s -OFFSET counts back from the end of a file, and this is none\n")
  string(APPEND failures "counting back in a pipe: status ${status}, ${err}\n")
endif()

# Offsets that leave a gap: the bytes land where their offsets say.
file(WRITE ${WORK}/gap.dump "00000:  41  |A|\n\n00003:  42 43  |BC|\n")
execute_process(COMMAND ${TOOL} hexdump -r ${WORK}/gap.dump OUTPUT_FILE ${WORK}/gap)
same("a gap" ${WORK}/gap "4100004243")

if(failures)
  message(FATAL_ERROR "${failures}")
endif()
