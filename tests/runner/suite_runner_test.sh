#!/usr/bin/env bash
# Checks the verdicts that run_all.sh draws from its suites (suite_runner.sh)
# on made-up suites, and that the real-scan suite, without its data, counts
# its blocks as skipped rather than passed. Exits non-zero on the first
# verdict that differs. Also checks that every test the build registers has a
# readable name.
# Usage: suite_runner_test.sh BUILD_DIR
set -uo pipefail

build=$(cd "${1:?usage: suite_runner_test.sh BUILD_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
problems=0

# expect_verdict DESCRIPTION "PASSED FAILED SKIPPED BROKEN" COMMAND...
# Runs one suite through a fresh copy of the counters and compares them.
expect_verdict() {
  local description=$1 expected=$2 got
  shift 2
  got=$(
    suite_logs="$scratch/logs"
    source "$here/../suite_runner.sh"
    run_suite fake "$@" >/dev/null
    echo "$passed $failed $skipped $broken"
  )
  if [ "$got" != "$expected" ]; then
    echo "FAILED: $description: counts $got, expected $expected"
    problems=$((problems + 1))
  else
    echo "ok: $description"
  fi
}

expect_verdict "a clean summary" "3 0 0 0" echo "fake: 3 passed, 0 failed"
expect_verdict "a summary with skips" "2 1 4 0" \
  bash -c 'echo "fake: 2 passed, 1 failed, 4 skipped"; exit 1'
expect_verdict "the last summary line counts" "5 0 0 0" \
  printf 'fake: 1 passed, 0 failed\nfake: 5 passed, 0 failed\n'
expect_verdict "no summary line" "0 0 0 1" echo "everything is fine"
expect_verdict "another suite's summary" "0 0 0 1" echo "other: 3 passed, 0 failed"
expect_verdict "a crash after a clean summary" "1 0 0 1" \
  bash -c 'echo "fake: 1 passed, 0 failed"; exit 139'

# ctest's own verdicts, on a test list written by hand: a skipped test is
# neither passed nor failed.
mkdir -p "$scratch/ctest"
cat >"$scratch/ctest/CTestTestfile.cmake" <<'CTEST'
add_test(passes "true")
add_test(fails "false")
add_test(skips "sh" "-c" "exit 77")
set_tests_properties(skips PROPERTIES SKIP_RETURN_CODE 77)
CTEST
counts=$(source "$here/../suite_runner.sh"; ctest_counts "$scratch/ctest" | tail -n 1)
if [ "$counts" = "ctest: 1 passed, 1 failed, 1 skipped" ]; then
  echo "ok: ctest's skipped tests are counted as skipped"
else
  echo "FAILED: ctest counts: $counts"
  problems=$((problems + 1))
fi

# The real-scan suite, with its data pointed at an empty folder: every block
# skipped, none passed.
mkdir -p "$scratch/empty"
expected="test_real_scans.m                        0 of 0 passed, 3 skipped"
report=$(cd "$scratch" && SCANALIGN_DATA="$scratch/empty" octave-cli --no-gui --norc \
  --no-history --eval "addpath('$here/../octave'); mkdir('suite'); \
  copyfile('$here/../octave/test_real_scans.m', 'suite'); run_octave_tests('suite', 'real')" 2>&1)
if grep -qxF "$expected" <<<"$report" && grep -qx "real: 0 passed, 0 failed, 3 skipped" <<<"$report" \
  && grep -qF "SKIPPED, no log at $scratch/empty/fhw-corrected.log.gz" <<<"$report"; then
  echo "ok: the real-scan suite without data is skipped"
else
  echo "FAILED: the real-scan suite without data:"
  echo "$report"
  problems=$((problems + 1))
fi

# GoogleTest names an unnamed parameter by its bytes ("72-byte object <...>").
unreadable=$(ctest --test-dir "$build" -N | grep -E 'byte object|/[0-9]+$')
if [ -n "$unreadable" ]; then
  echo "FAILED: tests without a readable name:"
  echo "$unreadable"
  problems=$((problems + 1))
else
  echo "ok: every registered test has a name"
fi

[ "$problems" -eq 0 ]
