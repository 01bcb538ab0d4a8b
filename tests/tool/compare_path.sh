#!/bin/sh
# kitbag path against Python's os.path.normpath and realpath -m -s on every
# path of a list, one a line:
#   compare_path.sh TOOL PYTHON relative|absolute LIST
# A relative path goes to realpath with --relative-to=., from a directory
# deep enough for all of its "..". kitbag keeps a trailing separator that
# both drop, so its results are compared without one.
set -eu
tool=$1 python=$2 kind=$3 list=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/1/2/3/4/5/6"
cd "$work/1/2/3/4/5/6"
"$tool" path <"$list" | sed 's|\(.\)/$|\1|' >"$work/kitbag"
"$python" -c 'import os, sys
for p in sys.stdin.read().splitlines(): print(os.path.normpath(p))' <"$list" >"$work/normpath"
while IFS= read -r p; do
  if [ "$kind" = relative ]; then realpath -m -s --relative-to=. -- "$p"; else realpath -m -s -- "$p"; fi
done <"$list" >"$work/realpath"
status=0
for other in normpath realpath; do
  if ! cmp -s "$work/kitbag" "$work/$other"; then
    echo "kitbag path and $other differ:"
    paste "$list" "$work/kitbag" "$work/$other"
    status=1
  fi
done
[ "$status" -ne 0 ] || echo "$(wc -l <"$list") paths alike"
exit "$status"
