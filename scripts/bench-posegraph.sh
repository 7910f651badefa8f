#!/usr/bin/env bash
# posegraph against Ceres Solver on the same graphs: the synthetic grid walks
# of 25,000, 50,000 and 100,000 poses with loop closures for 10% of them,
# and the graphs scanslam built on aces and fhw when the whole-log benchmark
# has written them into RESULTS_DIR (scanslam-LOG.graph). Each solver runs
# in a process of its own (bench/posegraph_ceres_bench.cpp), least squares
# and with dynamic covariance scaling, and the table compares the optimum,
# the time and the growth of peak memory. Ceres (Debian's libceres-dev) is
# installed for this benchmark only (by bench.sh). Both solvers run to a
# relative tolerance of 1e-14 (posegraph's Tolerance; Ceres' function and
# parameter tolerances, its gradient tolerance 1e-18), tight enough that
# both reach the optimum itself. About two minutes; single-threaded; pinned
# to BENCH_CPUS when that is set, as bench.sh does.
# Usage: [BENCH_CPUS=LIST] bench-posegraph.sh BENCH_BUILD_DIR RESULTS_DIR
set -euo pipefail

bench_build=${1:?usage: bench-posegraph.sh BENCH_BUILD_DIR RESULTS_DIR}
results=${2:?usage: bench-posegraph.sh BENCH_BUILD_DIR RESULTS_DIR}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
program="$bench_build/bench/posegraph_ceres_bench"
runs="$results/posegraph"
mkdir -p "$runs"
pin=()
if [ -n "${BENCH_CPUS:-}" ]; then
  pin=(taskset -c "$BENCH_CPUS")
fi
: >"$runs/runs.txt"

graphs=(grid:25000 grid:50000 grid:100000)
for log in aces fhw; do
  if [ -f "$results/scanslam-$log.graph" ]; then
    graphs+=("$results/scanslam-$log.graph")
  else
    echo "posegraph against Ceres: no scanslam graph of $log in $results (run the whole-log benchmark first)" >&2
  fi
done

for graph in "${graphs[@]}"; do
  name=$(basename "$graph" .graph)
  for kernel in none dcs; do
    for solver in posegraph ceres; do
      echo "running $solver on $name ($kernel)" >&2
      line=$("${pin[@]}" "$program" "$graph" "$solver" "$kernel" \
        "$runs/$name-$kernel-$solver.poses" 1e-14)
      echo "graph $name kernel $kernel solver $solver $line" >>"$runs/runs.txt"
    done
  done
done

python3 "$root/bench/posegraph_report.py" "$runs"
