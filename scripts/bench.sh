#!/usr/bin/env bash
# Builds the benchmarks (Release, in BUILD_DIR-bench, and the correlator's
# again with the own maths in BUILD_DIR-bench-own-maths), runs the benchmark
# programs and the Octave plug-in benchmark, and prints one table of times
# and ratios (ours / peer) per case. The raw results stay in
# BUILD_DIR-bench/results. About 15 minutes; single-threaded but for the
# whole-log benchmarks, which use every core and two loopback servers.
# With BENCH_CPUS set (a taskset list such as 3 or 2-5), the programs and the
# plug-in benchmark run pinned to those cores.
# Usage: [BENCH_CPUS=LIST] bench.sh BUILD_DIR
set -euo pipefail

build=${1:?usage: bench.sh BUILD_DIR}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
# Absolute, since the Octave parts change folder while they run.
bench_build="$(mkdir -p "${build%/}-bench" && cd "${build%/}-bench" && pwd)"
results="$bench_build/results"

"$here/install-deps.sh" cmake g++ make octave octave-dev libbenchmark-dev libnanoflann-dev \
  libceres-dev
cmake -S "$root" -B "$bench_build" -DCMAKE_BUILD_TYPE=Release -DSCANALIGN_BENCH=ON \
  -DSCANALIGN_TESTS=OFF >/dev/null
cmake --build "$bench_build" -j "$(nproc)" >/dev/null
cmake -S "$root" -B "$bench_build-own-maths" -DCMAKE_BUILD_TYPE=Release -DSCANALIGN_BENCH=ON \
  -DSCANALIGN_TESTS=OFF -DSCANALIGN_HOST=none -DSCANALIGN_PORTABLE_MATHS=ON >/dev/null
cmake --build "$bench_build-own-maths" -j "$(nproc)" --target correlator_bench >/dev/null
mkdir -p "$results"
pin=()
if [ -n "${BENCH_CPUS:-}" ]; then
  pin=(taskset -c "$BENCH_CPUS")
fi

# The fastest of five runs of at least 0.05 s each; the whole calls over 1e5
# points or more run once.
run_program() {
  local binary=$1 name=$2
  echo "running $name" >&2
  if ! "${pin[@]}" "$binary" --benchmark_min_time=0.05 --benchmark_repetitions=5 \
    --benchmark_report_aggregates_only=true --benchmark_out="$results/$name.json" \
    --benchmark_out_format=json >"$results/$name.log" 2>&1; then
    cat "$results/$name.log" >&2
    exit 1
  fi
}
for program in neighbour_index_bench correlator_bench posefit_bench; do
  run_program "$bench_build/bench/$program" "$program"
done
run_program "$bench_build-own-maths/bench/correlator_bench" correlator_bench_own_maths

echo "running bench_plugins.m" >&2
"${pin[@]}" "$here/octave-bench.sh" "$results/octave.log" "$results/plugins.json" \
  "bench_plugins('$results/plugins.json')" "$bench_build/mex" "$root/octave" "$root/bench"

{
  echo "## Machine"
  echo
  echo '```'
  lscpu | grep -E '^(Model name|CPU\(s\)|Thread|Core|L1d|L2|L3)'
  echo "Vector units: $(grep -o -w -E 'sse2|avx2|avx512f' /proc/cpuinfo | sort -u | tr '\n' ' ')"
  echo "Pinned to: ${BENCH_CPUS:-no core in particular}; load average: $(cut -d' ' -f1-3 /proc/loadavg)"
  "${CXX:-c++}" --version | head -n 1
  octave-cli --version | head -n 1
  echo '```'
  python3 "$root/bench/report.py" "$results"
} | tee "$results/tables.md"

"$here/bench-scanmatch.sh" "$bench_build" "$results" | tee -a "$results/tables.md"

echo "running the whole-log benchmarks" >&2
"$here/bench-wholelog.sh" "$bench_build" "$results" | tee -a "$results/tables.md"

# After the whole-log benchmark, whose scanslam graphs it reads.
"$here/bench-posegraph.sh" "$bench_build" "$results" | tee -a "$results/tables.md"
