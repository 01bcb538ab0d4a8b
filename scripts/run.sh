#!/usr/bin/env bash
# The main job: installs what is missing, builds the library, installs it
# into a staging prefix, then builds and runs the example program against
# the installed copy, once through pkg-config and once through the CMake
# package, proving that an installed kitbag can be put to work.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh

prefix=${PREFIX:-$PWD/build/stage}
cmake --preset default
cmake --build --preset default -j "$(nproc)"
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
