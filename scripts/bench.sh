#!/usr/bin/env bash
# Benchmarks kitbag against its peers: installs the peer packages that are
# missing, builds the Release benchmarks, generates the inputs, runs every
# benchmark and prints the table (also written as JSON to
# build/bench/results/report.json). With --smoke, every benchmark runs once
# on a tiny input, which proves the programs work; no figure is judged.
set -euo pipefail
cd "$(dirname "$0")/.."

smoke=""
[ "${1:-}" = "--smoke" ] && smoke=1

scripts/deps.sh
peers=(libbenchmark-dev libglib2.0-dev libcsv-dev libxml2-dev libpugixml-dev libmuparser-dev
       libinih-dev xxd python3)
missing=()
for p in "${peers[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

cmake --preset bench
cmake --build --preset bench -j "$(nproc)"

out=build/bench/results
inputs=build/bench/inputs
mkdir -p "${out}" "${inputs}"
export KITBAG_BENCH_INPUTS=$PWD/${inputs}
if [ -n "${smoke}" ]; then
  export KITBAG_BENCH_SMOKE=1
fi
if [ -x bench/gen_inputs.py ]; then
  python3 bench/gen_inputs.py ${smoke:+--smoke} "${inputs}"
fi

results=()
for prog in build/bench/bench/bench_*; do
  [ -x "${prog}" ] || continue
  name=$(basename "${prog}")
  echo "=== ${name}"
  "${prog}" --benchmark_out="${out}/${name}.json" --benchmark_out_format=json
  results+=("${out}/${name}.json")
done
python3 bench/report.py bench/targets.tsv "${out}/report.json" "${results[@]}"
