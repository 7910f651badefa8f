#!/usr/bin/env bash
# Runs every test suite (the C++ unit tests through ctest, then the Octave
# tests of the plug-ins) and ends with one line "N passed, M failed".
# Usage: run_all.sh BUILD_DIR
set -uo pipefail

build=$(cd "${1:?usage: run_all.sh BUILD_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
passed=0
failed=0
broken=0

# ctest closes with "NN% tests passed, F tests failed out of T".
ctest_log=$(mktemp)
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" 2>&1 | tee "$ctest_log"
summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+' "$ctest_log" | tail -n 1)
rm -f "$ctest_log"
if [ -n "$summary" ]; then
  total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$summary")
  bad=$(sed -E 's/.*, ([0-9]+) tests failed.*/\1/' <<<"$summary")
  passed=$((passed + total - bad))
  failed=$((failed + bad))
else
  echo "ctest did not report a summary"
  broken=1
fi

# The Octave runner closes with "octave: N passed, M failed". Octave may print
# a harmless complaint while exiting, so only that line is read.
octave_log=$(mktemp)
octave-cli --no-gui --norc --no-history --eval \
  "addpath('$build/mex'); addpath('$here/octave'); addpath('$here/../octave'); exit(run_octave_tests('$here/octave'))" 2>&1 \
  | tee "$octave_log"
summary=$(grep -E '^octave: [0-9]+ passed, [0-9]+ failed$' "$octave_log" | tail -n 1)
rm -f "$octave_log"
if [ -n "$summary" ]; then
  passed=$((passed + $(sed -E 's/octave: ([0-9]+) passed.*/\1/' <<<"$summary")))
  failed=$((failed + $(sed -E 's/.* ([0-9]+) failed$/\1/' <<<"$summary")))
else
  echo "the Octave suites did not report a summary"
  broken=1
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ] && [ "$broken" -eq 0 ]
