#!/usr/bin/env bash
# Builds the core and its C++ unit tests with AddressSanitizer and
# UndefinedBehaviorSanitizer (for the scan matcher's library also with
# float-cast-overflow, which UBSan leaves out by default: it turns measured
# coordinates into cell indices) in a build folder of their own, runs them,
# and fails on any sanitizer report.
#
# The plug-ins are left out (SCANALIGN_HOST=none): an instrumented MEX file
# cannot be loaded into an uninstrumented octave, since the sanitizer runtime
# has to be the first library of the process. The plug-ins are checked under
# valgrind instead (scripts/memcheck.sh).
#
# Usage: sanitize.sh [BUILD_DIR]   (default: build-sanitize at the top)
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build-sanitize}

cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSCANALIGN_SANITIZE=ON -DSCANALIGN_HOST=none
cmake --build "$build" -j "$(nproc)"

# Every report stops its test (the build adds -fno-sanitize-recover), leaks
# included; the log is searched as well, so that a report can never pass.
export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
ctest --test-dir "$build" -V -j "$(nproc)" >"$log" 2>&1 || status=1
grep -E '^[0-9]+% tests passed|tests failed out of' "$log" || true
if grep -qE 'runtime error:|ERROR: (AddressSanitizer|LeakSanitizer)|SUMMARY: (Address|Leak|UndefinedBehavior)Sanitizer' "$log"; then
  grep -E -A 30 'runtime error:|ERROR: (AddressSanitizer|LeakSanitizer)' "$log" | head -n 200
  status=1
fi
if [ "$status" -ne 0 ]; then
  grep -E '\(Failed\)|\*\*\*Failed|\(Subprocess aborted\)' "$log" || true
  echo "sanitize.sh: the sanitized tests failed"
  exit 1
fi
echo "sanitize.sh: every C++ test passed under AddressSanitizer and UndefinedBehaviorSanitizer"
