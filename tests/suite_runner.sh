# Counting the verdicts of test suites (run_suite, and ctest_counts for the
# C++ tests); sourced by run_all.sh and by its own test,
# tests/runner/suite_runner_test.sh. Before calling run_suite, set suite_logs
# to the folder the suites' logs are written to.
passed=0
failed=0
skipped=0
broken=0

# run_suite NAME COMMAND...
# Runs the command and reads its closing line "NAME: N passed, M failed" or
# "NAME: N passed, M failed, K skipped". A suite that prints no such line, or
# that reports no failure yet exits with a non-zero status, fails the run.
# Lines of the log containing "SKIPPED" are shown, so the reason for a skip
# is not lost. The Octave suites may print a harmless complaint while
# exiting, so stderr is not a verdict by itself.
run_suite() {
  local name=$1 log="$suite_logs/$1.log" pattern summary status counts
  shift
  mkdir -p "$suite_logs"
  pattern="^$name: ([0-9]+) passed, ([0-9]+) failed(, ([0-9]+) skipped)?\$"
  "$@" >"$log" 2>&1
  status=$?
  summary=$(grep -E "$pattern" "$log" | tail -n 1)
  grep -F "SKIPPED" "$log"
  if [ -z "$summary" ]; then
    cat "$log"
    echo "$name: FAILED, printed no summary line (exit status $status; log $log)"
    broken=1
    return
  fi
  counts=($(sed -E "s/$pattern/\\1 \\2 \\4/" <<<"$summary"))
  passed=$((passed + counts[0]))
  failed=$((failed + counts[1]))
  skipped=$((skipped + ${counts[2]:-0}))
  if [ "${counts[1]}" -ne 0 ]; then
    cat "$log"
  elif [ "$status" -ne 0 ]; then
    cat "$log"
    echo "$name: FAILED, reported no failure but exited with status $status"
    broken=1
    return
  fi
  echo "$summary"
}

# ctest_counts BUILD_DIR
# Runs ctest in the build and closes with "ctest: N passed, M failed, K
# skipped". ctest itself closes with "NN% tests passed, F tests failed out of
# T" and lists the tests it skipped (GTEST_SKIP, a SKIP_RETURN_CODE) as
# "(Skipped)", each after a tab.
ctest_counts() {
  local log total failures skips
  log=$(mktemp)
  ctest --test-dir "$1" --output-on-failure -j "$(nproc)" >"$log" 2>&1
  cat "$log"
  read -r failures total < <(sed -nE \
    's/^[0-9]+% tests passed, ([0-9]+) tests? failed out of ([0-9]+)$/\1 \2/p' "$log")
  skips=$(grep -cE '^[[:space:]]*[0-9]+ - .* \(Skipped\)$' "$log")
  rm -f "$log"
  [ -n "${total:-}" ] || return 1
  echo "ctest: $((total - failures - skips)) passed, $failures failed, $skips skipped"
}
