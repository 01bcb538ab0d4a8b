# The tests build and run on Linux and Windows alike: what they take from
# POSIX comes from support/posix.h, which has a Windows form of each. This
# check fails on any platform when a test calls one of those directly or
# names /tmp, so that the Windows build does not break after the fact.
#   cmake -DTESTS_DIR=<tests> -P check_portable.cmake
file(GLOB_RECURSE sources ${TESTS_DIR}/*.cpp ${TESTS_DIR}/*.h ${TESTS_DIR}/*.c)
list(FILTER sources EXCLUDE REGEX "/support/posix\\.(h|cpp)$")
set(found "")
foreach(source IN LISTS sources)
  file(STRINGS ${source} hits
    REGEX "(^|[^_A-Za-z0-9:.>])(fmemopen|open_memstream|mkdtemp|mkstemp|setenv|unsetenv|system)\\(|\"/tmp/")
  foreach(hit IN LISTS hits)
    file(RELATIVE_PATH name ${TESTS_DIR} ${source})
    string(STRIP "${hit}" hit)
    string(APPEND found "  ${name}: ${hit}\n")
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "tests that call POSIX directly (use support/posix.h: make_temp_dir, "
    "open_bytes, MemoryOut, set_env):\n${found}")
endif()
