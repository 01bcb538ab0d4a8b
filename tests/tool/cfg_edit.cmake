# kitbag cfg set and unset on copies of a file: the other lines kept, the
# mode and a symbolic link kept, and a failure that leaves the file whole.
# Run as a script: -DTOOL=<kitbag> -DDATA=<tests/tool/data> -DWORK=<scratch>
# [-DWINDOWS=1: a Windows tool, whose files have no POSIX mode, no file size
# limit and no symbolic links that it sees; those three checks are left out,
# said in the output].
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
set(failures "")

# Runs the tool in WORK; sets out, err and status.
macro(run)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${WORK}
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
endmacro()

function(expect what got want)
  if(NOT "${got}" STREQUAL "${want}")
    set(failures "${failures}${what}: got [${got}], expected [${want}]\n" PARENT_SCOPE)
  endif()
endfunction()

function(mode_of path var)
  execute_process(COMMAND stat -c %a ${path} OUTPUT_VARIABLE m OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(${var} "${m}" PARENT_SCOPE)
endfunction()

file(COPY_FILE ${DATA}/app.properties ${WORK}/app.properties)
file(CHMOD ${WORK}/app.properties PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ)
file(READ ${DATA}/app.properties original)

# The first line of the name takes the value, its spacing kept; a new name
# is appended; unset takes the first line of a name, so the second shows.
run(${TOOL} cfg set app.properties greeting "hi there")
expect("set status" "${status}" 0)
run(${TOOL} cfg set app.properties added yes)
run(${TOOL} cfg unset app.properties name)
expect("unset status" "${status}" 0)
file(READ ${WORK}/app.properties now)
string(REPLACE "  greeting = hello, world  \n" "  greeting = hi there  \n" want "${original}")
string(REPLACE "name = kitbag\n" "" want "${want}")
string(APPEND want "added=yes\n")
expect("edited file" "${now}" "${want}")
if(WINDOWS)
  message(STATUS "skipped on Windows: the mode kept (no POSIX modes)")
else()
  mode_of(${WORK}/app.properties mode)
  expect("mode kept" "${mode}" 640)
endif()
run(${TOOL} cfg get app.properties name)
expect("the second line of a name after unset" "${out}" "second\n")

# A name that no line has: a failure, and the file as it was.
run(${TOOL} cfg unset app.properties missing)
expect("unset of a missing name" "${status}" 1)
expect("its message" "${err}" "kitbag cfg: app.properties: no property 'missing'\n")
file(READ ${WORK}/app.properties again)
expect("file after a failed unset" "${again}" "${now}")

# A bad line: nothing is written.
file(COPY_FILE ${DATA}/bad.properties ${WORK}/bad.properties)
run(${TOOL} cfg set bad.properties a 1)
expect("set on a bad file" "${status}" 1)
file(READ ${DATA}/bad.properties bad)
file(READ ${WORK}/bad.properties bad_now)
expect("bad file untouched" "${bad_now}" "${bad}")

if(WINDOWS)
  message(STATUS "skipped on Windows: a write past the file size limit, a symbolic link")
else()
  # A write that fails (the file size limit, its signal ignored) leaves the
  # old file whole and no temporary file behind.
  string(REPEAT "key.with.a.long.name = and a value of some length too\n" 80 big)
  file(WRITE ${WORK}/big.properties "${big}")
  # (A script of its own: CMake would cut a command line at its semicolons.)
  file(WRITE ${WORK}/limited.sh "trap '' XFSZ\nulimit -f 1\nexec \"$@\"\n")
  run(sh ${WORK}/limited.sh ${TOOL} cfg set big.properties k v)
  expect("set past the file size limit" "${status}" 1)
  expect("its message" "${err}" "kitbag cfg: big.properties: File too large\n")
  file(READ ${WORK}/big.properties big_now)
  expect("file after a failed write" "${big_now}" "${big}")
  file(GLOB left ${WORK}/.big.properties.*)
  expect("temporary files left" "${left}" "")

  # Through a symbolic link: the link stays, the file it leads to changes.
  file(WRITE ${WORK}/real.properties "a=1\n")
  file(CREATE_LINK real.properties ${WORK}/link.properties SYMBOLIC)
  run(${TOOL} cfg set link.properties a 2)
  expect("set through a link" "${status}" 0)
  if(NOT IS_SYMLINK ${WORK}/link.properties)
    string(APPEND failures "the link was replaced by a file\n")
  endif()
  file(READ ${WORK}/real.properties real)
  expect("the file behind the link" "${real}" "a=2\n")

endif()
# set makes a file that is not there; unset does not.
run(${TOOL} cfg set made.properties k v)
file(READ ${WORK}/made.properties made)
expect("a made file" "${made}" "k=v\n")
run(${TOOL} cfg unset nosuch.properties k)
expect("unset of a missing file" "${status}" 1)
expect("its message" "${err}" "kitbag cfg: nosuch.properties: No such file or directory\n")

if(failures)
  message(FATAL_ERROR "${failures}")
endif()
