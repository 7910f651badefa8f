#!/usr/bin/env bash
# Parallel batch benchmarks (bench/batch_bench.m) with the plug-ins of
# BUILD_DIR/mex, on the aces log in SCANALIGN_DATA or ../shared/data beside
# the project, with two cluster servers on loopback addresses that it starts
# and stops. Writes RESULTS_DIR/batch.md. About a minute.
# Usage: bench-batch.sh BUILD_DIR RESULTS_DIR
set -euo pipefail

build=$(cd "${1:?usage: bench-batch.sh BUILD_DIR RESULTS_DIR}" && pwd)
results=${2:?usage: bench-batch.sh BUILD_DIR RESULTS_DIR}
root=$(cd "$(dirname "$0")/.." && pwd)
data=${SCANALIGN_DATA:-$root/../shared/data}
if [ ! -f "$data/aces-corrected.log.gz" ]; then
  echo "bench-batch.sh: SKIPPED, no aces log in $data (set SCANALIGN_DATA)"
  exit 0
fi
"$root/scripts/install-deps.sh" octave-parallel
mkdir -p "$results"
servers=$(mktemp -d)
trap '"$root/tests/cluster/loopback_servers.sh" stop "$servers"; rm -rf "$servers"' EXIT
"$root/tests/cluster/loopback_servers.sh" start "$servers" 2 900 >/dev/null

"$root/scripts/octave-bench.sh" "$results/batch.log" "$results/batch.md" \
  "batch_bench('$data', '$servers/addresses', '$results/batch.md')" \
  "$build/mex" "$root/octave" "$root/bench"
cat "$results/batch.md"
