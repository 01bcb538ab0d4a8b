#!/usr/bin/env bash
# Benchmarks kitbag against its peers: installs the peer packages that are
# missing, builds the Release benchmarks, generates the inputs (the same
# bytes on every run, from a fixed seed), runs every benchmark and prints
# the table of targets and the scaling table (also written as JSON to
# build/bench/results/report.json).
#
#   scripts/bench.sh            full inputs, every size, the best of
#                               KITBAG_BENCH_REPS runs (default 3) counts
#   scripts/bench.sh --smoke    tiny inputs, every benchmark runs once: proves
#                               the programs work; no figure is judged
#   scripts/bench.sh -- ARGS    extra arguments for every benchmark program,
#                               e.g. -- --benchmark_filter=map_
#
# The scaling table shows each area at every size it runs: among them the
# list walk (linkedlist_next, the inline cursor, batches) from 10^3 to 10^7
# elements beside GSList, and the XML read per node of the tree from 10^3
# to 10^6 elements (default and arena mode, libxml2, expat alone; 10^7
# would take libxml2 some 9 GB).
#
# KITBAG_JOBS caps the build's parallelism (default 4). Every benchmark
# program runs pinned to one core (taskset): KITBAG_BENCH_CPU, by default
# the last core this shell may run on. The report gives each ratio's spread
# across the repetitions and marks one over 10% as noisy, and prints the
# load average at the start and at the end of the run.
set -euo pipefail
cd "$(dirname "$0")/.."

smoke=""
extra=()
while [ $# -gt 0 ]; do
  case "$1" in
    --smoke) smoke=1 ;;
    --) shift; extra=("$@"); break ;;
    *) echo "usage: scripts/bench.sh [--smoke] [-- benchmark args]" >&2; exit 2 ;;
  esac
  shift
done

# The peers and what runs the benchmarks, beside the build's own packages.
scripts/deps.sh libbenchmark-dev libglib2.0-dev libcsv-dev libxml2-dev libpugixml-dev \
  libmuparser-dev libinih-dev xxd python3

cmake --preset bench
cmake --build --preset bench -j "${KITBAG_JOBS:-4}"

out=build/bench/results${smoke:+-smoke}
inputs=build/bench/inputs${smoke:+-smoke}
mkdir -p "${out}" "${inputs}"
rm -f "${out}"/bench_*.json
export KITBAG_BENCH_INPUTS=$PWD/${inputs}
args=()
if [ -n "${smoke}" ]; then
  export KITBAG_BENCH_SMOKE=1
else
  unset KITBAG_BENCH_SMOKE
  # Repetitions interleaved at random with the other benchmarks of the
  # program, so that a slow spell of a shared machine falls on kitbag and
  # its peer alike rather than on one of them.
  args+=(--benchmark_repetitions="${KITBAG_BENCH_REPS:-3}" --benchmark_enable_random_interleaving=true)
fi
python3 bench/gen_inputs.py ${smoke:+--smoke} "${inputs}"

# One core for every program, so that a benchmark and its peer meet the
# same caches and the scheduler does not move them mid-run.
cpu=${KITBAG_BENCH_CPU:-$(taskset -pc $$ | sed 's/.*: //; s/.*[,-]//')}
load_start=$(cut -d' ' -f1-3 /proc/loadavg)
echo "pinned to core ${cpu}; load average at the start: ${load_start}"

results=()
for prog in build/bench/bench/bench_*; do
  [ -f "${prog}" ] && [ -x "${prog}" ] || continue
  name=$(basename "${prog}")
  echo "=== ${name}"
  taskset -c "${cpu}" "${prog}" "${args[@]}" "${extra[@]}" --benchmark_out="${out}/${name}.json" \
    --benchmark_out_format=json
  results+=("${out}/${name}.json")
done
echo
if [ -n "${smoke}" ]; then
  echo "smoke run: every benchmark ran once on tiny inputs; the figures below are not judged"
fi
load_end=$(cut -d' ' -f1-3 /proc/loadavg)
python3 bench/report.py ${smoke:+--no-judge} --load "${load_start}" "${load_end}" bench/targets.tsv \
  "${out}/report.json" "${results[@]}"
