#!/usr/bin/env bash
# Builds the HTML API documentation with doxygen (installed when missing);
# any doxygen warning fails the build. Output: build/default/docs/html.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh doxygen
cmake --preset default >/dev/null
cmake --build build/default --target docs
