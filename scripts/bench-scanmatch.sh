#!/usr/bin/env bash
# The real-scan comparison of scan matchers: scanmatch, posefit alone (0.5 m
# cells) and PCL's ICP and NDT-2D on the same pairs of both corrected logs
# (../shared/data beside the clone, or SCANALIGN_DATA), printed as one table,
# then pair by pair against the peers, and the heading error of each whole
# log chained, without and with the sweep correction.
# PCL (Debian's libpcl-dev) is installed and its program (bench/pcl) built
# here only. A few minutes; single-threaded.
# Usage: bench-scanmatch.sh BENCH_BUILD_DIR RESULTS_DIR
set -euo pipefail

bench_build=${1:?usage: bench-scanmatch.sh BENCH_BUILD_DIR RESULTS_DIR}
results=${2:?usage: bench-scanmatch.sh BENCH_BUILD_DIR RESULTS_DIR}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
data=${SCANALIGN_DATA:-$root/../shared/data}
if [ ! -f "$data/aces-corrected.log.gz" ] || [ ! -f "$data/fhw-corrected.log.gz" ]; then
  echo "real-scan matcher comparison: SKIPPED, no logs in $data (set SCANALIGN_DATA)"
  exit 0
fi

mkdir -p "$results"
"$here/install-deps.sh" libpcl-dev pkg-config
cmake -S "$root/bench/pcl" -B "$bench_build/pcl" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$bench_build/pcl" -j "$(nproc)" >/dev/null

echo "running bench_scanmatch.m" >&2
"$here/octave-bench.sh" "$results/scanmatch-octave.log" "$results/scanmatch.json" \
  "bench_scanmatch('$results')" "$bench_build/mex" "$root/octave" "$root/tests/octave" "$root/bench"

echo "running peer_matchers" >&2
: >"$results/peer_matchers.json"
for log in aces fhw; do
  for gap in 1 5; do
    # PCL reports pairs where NDT finds no overlap on stderr; kept in the log.
    "$bench_build/pcl/peer_matchers" "$results/pairs_${log}_${gap}.txt" "$log" "$gap" \
      >>"$results/peer_matchers.json" 2>>"$results/peer_matchers.log"
  done
done

python3 "$root/bench/scanmatch_report.py" "$results"
