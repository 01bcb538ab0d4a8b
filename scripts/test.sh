#!/usr/bin/env bash
# Installs what is missing, then configures, builds and runs the whole test
# suite under each preset named (default: "default" and "asan").
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh

presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(default asan)
jobs=$(nproc)
for preset in "${presets[@]}"; do
  echo "=== preset ${preset}"
  cmake --preset "${preset}"
  cmake --build --preset "${preset}" -j "${jobs}"
  ctest --preset "${preset}" -j "${jobs}"
done
