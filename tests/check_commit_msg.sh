#!/bin/sh
# Runs the commit-msg hook on messages it must take and on those it must
# refuse.
#   sh check_commit_msg.sh <hook>
set -u
hook=$1
work=$(mktemp -d)
trap 'rm -rf "${work}"' EXIT
failed=0
s72=$(printf '%072d' 0)
# expect (0 taken, 1 refused), then the message
check() {
  expect=$1
  shift
  printf '%s\n' "$@" >"${work}/msg"
  sh "${hook}" "${work}/msg" 2>/dev/null
  got=$?
  if [ "${got}" -ne "${expect}" ]; then
    echo "expected ${expect}, got ${got}: $*" >&2
    failed=1
  fi
}
check 0 "${s72}"
check 1 "${s72}x"
check 0 "Subject" "" "Body that may be as long as it likes, well beyond seventy-two characters."
check 1 "Subject" "Body right under it"
check 0 "" "" "Subject after blank lines" "" "body"
check 0 "Subject" "# a comment git drops" "# another"
check 0 "${s72}   "
# 72 characters of two bytes each
check 0 "$(printf '%072d' 0 | sed 's/0/é/g')"
check 1 "$(printf '%073d' 0 | sed 's/0/é/g')"
check 0 "Subject" "" "# ------------------------ >8 ------------------------" "${s72}${s72}"
exit "${failed}"
