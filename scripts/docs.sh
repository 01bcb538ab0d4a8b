#!/usr/bin/env bash
# Builds the HTML API documentation with doxygen (installed when missing);
# any doxygen warning fails the build. Output: build/default/docs/html.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
if ! command -v doxygen >/dev/null; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends doxygen
fi
cmake --preset default >/dev/null
cmake --build build/default --target docs
