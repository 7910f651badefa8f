#!/usr/bin/env bash
# Whole-log benchmarks (bench/wholelog_bench.m, then the parallel batches of
# bench/batch_bench.m) with the plug-ins of
# BUILD_DIR/mex, on the logs in SCANALIGN_DATA or ../shared/data beside the
# project, with two cluster servers on loopback addresses that it starts
# and stops. Writes RESULTS_DIR/wholelog.md and batch.md. About two minutes.
# Usage: bench-wholelog.sh BUILD_DIR RESULTS_DIR
set -euo pipefail

build=$(cd "${1:?usage: bench-wholelog.sh BUILD_DIR RESULTS_DIR}" && pwd)
results=${2:?usage: bench-wholelog.sh BUILD_DIR RESULTS_DIR}
root=$(cd "$(dirname "$0")/.." && pwd)
data=${SCANALIGN_DATA:-$root/../shared/data}
if [ ! -f "$data/aces-corrected.log.gz" ] || [ ! -f "$data/fhw-corrected.log.gz" ]; then
  echo "bench-wholelog.sh: SKIPPED, no aces and fhw logs in $data (set SCANALIGN_DATA)"
  exit 0
fi
"$root/scripts/install-deps.sh" octave-parallel
mkdir -p "$results"
servers=$(mktemp -d)
trap '"$root/tests/cluster/loopback_servers.sh" stop "$servers"; rm -rf "$servers"' EXIT
"$root/tests/cluster/loopback_servers.sh" start "$servers" 2 900 >/dev/null

"$root/scripts/octave-bench.sh" "$results/wholelog.log" "$results/wholelog.md" \
  "wholelog_bench('$data', '$servers/addresses', '$results/wholelog.md')" \
  "$build/mex" "$root/octave" "$root/bench"
# A table cut short (the run ended before its last row) fails too.
if [ "$(grep -c '| corrected poses |' "$results/wholelog.md")" -lt 2 ]; then
  cat "$results/wholelog.log" >&2
  exit 1
fi
cat "$results/wholelog.md"

# The parallel batches' table (bench/batch_bench.m), on the same servers.
"$root/scripts/octave-bench.sh" "$results/batch.log" "$results/batch.md" \
  "batch_bench('$data', '$servers/addresses', '$results/batch.md')" \
  "$build/mex" "$root/octave" "$root/bench"
cat "$results/batch.md"
