#!/usr/bin/env bash
# Installs what is missing, then configures, builds and runs the whole test
# suite under each preset named (default: "default" and "asan"). JOBS caps
# the parallelism of the build and of the tests (default: every core). The
# presets m32 and m32-asan build for 32-bit Linux and install its packages.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
case "${jobs}" in
  *[!0-9]* | 0) echo "JOBS must be a positive number, not '${jobs}'" >&2; exit 2 ;;
esac
presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(default asan)
deps=()
for preset in "${presets[@]}"; do
  case "${preset}" in m32*) deps=(--m32) ;; esac
done
scripts/deps.sh "${deps[@]}"
for preset in "${presets[@]}"; do
  echo "=== preset ${preset}"
  cmake --preset "${preset}"
  cmake --build --preset "${preset}" -j "${jobs}"
  ctest --preset "${preset}" -j "${jobs}"
done
