#!/usr/bin/env bash
# Builds the fuzz preset (clang, libFuzzer, ASan + UBSan) and runs every
# harness for N seconds (default 30) on a scratch copy of its seed corpus,
# so that the checked-in seeds stay as they are. Any crash, leak or failed
# check stops the script with a non-zero status; the input that caused it is
# left in build/fuzz/artifacts/.
#   scripts/fuzz.sh [seconds] [harness ...]
set -euo pipefail
cd "$(dirname "$0")/.."
# clang 14 with its libFuzzer runtime, beside the build's own packages.
scripts/deps.sh clang-14 libclang-rt-14-dev

seconds=${1:-30}
shift || true
cmake --preset fuzz
cmake --build --preset fuzz -j "${FUZZ_JOBS:-4}"

harnesses=("$@")
if [ ${#harnesses[@]} -eq 0 ]; then
  for src in fuzz/fuzz_*.cpp; do
    harnesses+=("$(basename "${src}" .cpp)")
  done
fi

work=build/fuzz/run
artifacts=build/fuzz/artifacts
mkdir -p "${artifacts}"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
for h in "${harnesses[@]}"; do
  echo "=== ${h}: ${seconds} s"
  rm -rf "${work:?}/${h}"
  mkdir -p "${work}/${h}"
  cp fuzz/corpus/"${h}"/* "${work}/${h}/"
  # -rss_limit_mb: the harnesses hold several copies of each input.
  if ! build/fuzz/fuzz/"${h}" -max_total_time="${seconds}" -rss_limit_mb=4096 \
      -print_final_stats=1 -artifact_prefix="${artifacts}/${h}-" "${work}/${h}" \
      > "${work}/${h}.log" 2>&1; then
    tail -n 60 "${work}/${h}.log"
    echo "=== ${h} FAILED; the input is in ${artifacts}/" >&2
    exit 1
  fi
  grep -E '^(stat::number_of_executed_units|stat::new_units_added)|DONE' "${work}/${h}.log" || true
done
echo "=== all harnesses ran clean"
