#!/usr/bin/env bash
# The main job: installs what is missing, builds the library and the kitbag
# tool, installs them into a staging prefix, builds and runs the example
# program against the installed copy (once through pkg-config, once through
# the CMake package), then shows the installed tool at work on the sample
# files in examples/. JOBS caps the build's parallelism (default: every
# core).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
case "${jobs}" in
  *[!0-9]* | 0) echo "JOBS must be a positive number, not '${jobs}'" >&2; exit 2 ;;
esac
scripts/deps.sh

prefix=${PREFIX:-$PWD/build/stage}
cmake --preset default
cmake --build --preset default -j "${jobs}"
cmake --install build/default --prefix "${prefix}"

libdir=$(find "${prefix}" -name kitbag.pc -printf '%h\n' | head -n 1)
export PKG_CONFIG_PATH="${libdir}${PKG_CONFIG_PATH:+:${PKG_CONFIG_PATH}}"
out=build/example
mkdir -p "${out}"

echo "=== example through pkg-config"
# shellcheck disable=SC2046
cc -std=c11 -Wall -Wextra -Wpedantic -Werror examples/quickstart.c -o "${out}/quickstart" \
  $(pkg-config --cflags --libs kitbag) -Wl,-rpath,"$(pkg-config --variable=libdir kitbag)"
"${out}/quickstart"

echo "=== example through the CMake package"
cmake -S examples -B "${out}/cmake" -DCMAKE_PREFIX_PATH="${prefix}" >/dev/null
cmake --build "${out}/cmake" >/dev/null
"${out}/cmake/quickstart"
"${out}/cmake/csv_cpp" examples/people.csv   # the C++ layer, kitbag/kitbag.hpp

kitbag=${prefix}/bin/kitbag
demo() {
  echo "\$ kitbag $*"
  "${kitbag}" "$@"
}
echo "=== the installed kitbag tool on the sample files in examples/"
demo --version
demo csv -t examples/people.csv
demo xml examples/catalog.xml
demo xml --search title examples/catalog.xml
demo xml --search id examples/catalog.xml
demo cfg names examples/app.properties
demo cfg get examples/app.properties app.greeting
demo cfg check examples/app.properties && echo "(silent: every line is sound)"
echo "(the first 24 bytes of examples/app.properties on standard input)"
head -c 24 examples/app.properties | demo hexdump -w 8
demo eval -x w=640 h=480 'w*h'
demo width "kitbag" "tab	here" "日本語" "café"
demo path /usr/local/../lib//kitbag/./x
