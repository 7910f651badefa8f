#!/usr/bin/env bash
# Runs every test suite (the C++ unit tests through ctest, the Octave tests of
# the plug-ins, the allocation-failure sweep, the install test of the Octave
# package and the checks of the build itself), prints one line per suite and
# ends with one line "N passed, M failed, K skipped". Each suite's whole output is kept in
# BUILD_DIR/test-logs/NAME.log and shown when the suite fails.
# Usage: run_all.sh BUILD_DIR
set -uo pipefail

build=$(cd "${1:?usage: run_all.sh BUILD_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
suite_logs="$build/test-logs"
source "$here/suite_runner.sh"

run_suite ctest ctest_counts "$build"
run_suite octave octave-cli --no-gui --norc --no-history --eval \
  "addpath('$build/mex'); addpath('$here/octave'); addpath('$here/../octave'); exit(run_octave_tests('$here/octave'))"
# The allocation-failure sweep needs the test copies of the plug-ins, which
# are built with -DSCANALIGN_ALLOCATION_HOOK=ON (make test does so).
if [ -d "$build/mex-allocation-hook" ]; then
  run_suite allocation octave-cli --no-gui --norc --no-history --eval \
    "addpath('$here/octave'); addpath('$build/mex-allocation-hook'); exit(run_octave_tests('$here/allocation', 'allocation'))"
else
  echo "allocation: SKIPPED, $build was configured without SCANALIGN_ALLOCATION_HOOK"
  skipped=$((skipped + 1))
fi
run_suite subset octave-cli --no-gui --norc --no-history --eval "addpath('$here/subset'); exit(check_common_subset('$here/..'))"
run_suite format "$here/style/check_format.sh"
run_suite package "$here/package/run_package_test.sh"
run_suite build "$here/build/run_build_checks.sh" "$build"
# The plug-ins under the project's own host on Linux x86-64, Linux i386 and
# 32-bit Windows (under wine): identical outputs, core tests, exports.
run_suite platforms "$here/testhost/run_platforms.sh" "$build/platforms"

echo "$passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ] && [ "$broken" -eq 0 ]
