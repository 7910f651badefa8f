#!/usr/bin/env bash
# Builds the benchmarks (Release, in BUILD_DIR-bench), runs the three
# benchmark programs and the Octave plug-in benchmark, and prints one table of
# times and ratios (ours / peer) per case. The raw results stay in
# BUILD_DIR-bench/results. About 6 minutes; single-threaded but for the
# whole-log benchmarks, which use every core and two loopback servers.
# Usage: bench.sh BUILD_DIR
set -euo pipefail

build=${1:?usage: bench.sh BUILD_DIR}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
bench_build="${build%/}-bench"
results="$bench_build/results"

"$here/install-deps.sh" cmake g++ make octave octave-dev libbenchmark-dev libnanoflann-dev
cmake -S "$root" -B "$bench_build" -DCMAKE_BUILD_TYPE=Release -DSCANALIGN_BENCH=ON \
  -DSCANALIGN_TESTS=OFF >/dev/null
cmake --build "$bench_build" -j "$(nproc)" >/dev/null
mkdir -p "$results"

# The fastest of five runs of at least 0.05 s each; the whole calls over 1e5
# points or more run once.
for program in neighbour_index_bench correlator_bench posefit_bench; do
  echo "running $program" >&2
  if ! "$bench_build/bench/$program" --benchmark_min_time=0.05 --benchmark_repetitions=5 \
    --benchmark_report_aggregates_only=true --benchmark_out="$results/$program.json" \
    --benchmark_out_format=json >"$results/$program.log" 2>&1; then
    cat "$results/$program.log" >&2
    exit 1
  fi
done

echo "running bench_plugins.m" >&2
"$here/octave-bench.sh" "$results/octave.log" "$results/plugins.json" \
  "bench_plugins('$results/plugins.json')" "$bench_build/mex" "$root/octave" "$root/bench"

{
  echo "## Machine"
  echo
  echo '```'
  lscpu | grep -E '^(Model name|CPU\(s\)|Thread|Core|L1d|L2|L3)'
  "${CXX:-c++}" --version | head -n 1
  octave-cli --version | head -n 1
  echo '```'
  python3 "$root/bench/report.py" "$results"
} | tee "$results/tables.md"

"$here/bench-scanmatch.sh" "$bench_build" "$results" | tee -a "$results/tables.md"

echo "running the whole-log benchmarks" >&2
"$here/bench-wholelog.sh" "$bench_build" "$results" | tee -a "$results/tables.md"
