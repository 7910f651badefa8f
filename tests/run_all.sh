#!/usr/bin/env bash
# Runs every test suite (the C++ unit tests through ctest, the Octave tests of
# the plug-ins, the allocation-failure sweep and the install test of the
# Octave package) and ends with one line "N passed, M failed".
# Usage: run_all.sh BUILD_DIR
set -uo pipefail

build=$(cd "${1:?usage: run_all.sh BUILD_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
passed=0
failed=0
broken=0

# Runs a suite, echoing its output, and adds up the counts of its closing line,
# which must match the pattern given; a suite without one counts as broken.
# The Octave suites may print a harmless complaint while exiting, so the
# closing line is the verdict, not stderr.
run_suite() {
  local name=$1 pattern=$2 log summary
  shift 2
  log=$(mktemp)
  "$@" 2>&1 | tee "$log"
  summary=$(grep -E "$pattern" "$log" | tail -n 1)
  rm -f "$log"
  if [ -z "$summary" ]; then
    echo "$name did not report a summary"
    broken=1
    return
  fi
  local counts
  counts=$(sed -E "s/$pattern/\\1 \\2/" <<<"$summary")
  passed=$((passed + ${counts% *}))
  failed=$((failed + ${counts#* }))
}

# ctest closes with "NN% tests passed, F tests failed out of T"; turned into
# passed and failed counts here.
ctest_counts() {
  ctest --test-dir "$build" --output-on-failure -j "$(nproc)" |
    sed -E 's/^[0-9]+% tests passed, ([0-9]+) tests failed out of ([0-9]+)$/ctest: \2 total, \1 failed/' |
    awk '/^ctest: [0-9]+ total, [0-9]+ failed$/ { print "ctest: " $2 - $4 " passed, " $4 " failed"; next } { print }'
}

run_suite ctest '^ctest: ([0-9]+) passed, ([0-9]+) failed$' ctest_counts
run_suite octave '^octave: ([0-9]+) passed, ([0-9]+) failed$' \
  octave-cli --no-gui --norc --no-history --eval \
  "addpath('$build/mex'); addpath('$here/octave'); addpath('$here/../octave'); exit(run_octave_tests('$here/octave'))"
# The allocation-failure sweep needs the test copies of the plug-ins, which
# are built with -DSCANALIGN_ALLOCATION_HOOK=ON (make test does so).
if [ -d "$build/mex-allocation-hook" ]; then
  run_suite allocation '^allocation: ([0-9]+) passed, ([0-9]+) failed$' \
    octave-cli --no-gui --norc --no-history --eval \
    "addpath('$here/octave'); addpath('$build/mex-allocation-hook'); exit(run_octave_tests('$here/allocation', 'allocation'))"
else
  echo "allocation: skipped, $build was configured without SCANALIGN_ALLOCATION_HOOK"
fi
run_suite package '^package: ([0-9]+) passed, ([0-9]+) failed$' "$here/package/run_package_test.sh"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ] && [ "$broken" -eq 0 ]
