#!/bin/sh
# Runs a command of the tool on lines without end, with SIGPIPE ignored (as
# under many daemons and Python's subprocess), while its output fails:
#   failed_output.sh pipe|full LINE ERRFILE TOOL WORD...
# "pipe": the output goes to a reader that takes one line and goes, so every
# later write fails with EPIPE; "full": it goes to /dev/full (ENOSPC). Prints
# the line the reader took, then the command's standard error and "exit N".
trap '' PIPE
to=$1 line=$2 err=$3
shift 3
mkdir -p "$(dirname "$err")"
if [ "$to" = pipe ]; then
  yes "$line" 2>/dev/null | { "$@" 2>"$err"; echo "exit $?" >>"$err"; } | head -n 1
else
  yes "$line" 2>/dev/null | { "$@" >/dev/full 2>"$err"; echo "exit $?" >>"$err"; }
fi
cat "$err"
