#!/usr/bin/env bash
# Runs the plug-ins under valgrind memcheck: the Octave suites (tests/octave,
# which include a short fuzz run), a further fuzz run of FUZZ_CALLS calls per
# plug-in, and, given the allocation-hook copies, the allocation-failure
# sweep. Fails on any invalid read, write or free, use of uninitialised
# memory, or definitely lost block whose stack passes through the plug-ins'
# code: a frame in a *.mex file or in a scanalign:: function. Octave itself
# leaks and has its own noise; blocks without such a frame are only counted.
# Also fails when a run did not reach its closing line.
#
# Usage: memcheck.sh MEXDIR [HOOKDIR]
#   MEXDIR   the plug-ins (BUILD/mex)
#   HOOKDIR  the allocation-hook copies (BUILD/mex-allocation-hook, built
#            with -DSCANALIGN_ALLOCATION_HOOK=ON); the sweep is skipped
#            without it.
# Environment: FUZZ_SEED (default 1), FUZZ_CALLS (default 100), LOG_DIR
# (default: a new temporary folder; the logs are kept there).
set -uo pipefail

usage="usage: memcheck.sh MEXDIR [HOOKDIR]"
mexdir=$(cd "${1:?$usage}" && pwd) || exit 2
hookdir=""
if [ -n "${2:-}" ]; then
  hookdir=$(cd "$2" && pwd) || exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
tests=$here/../tests
seed=${FUZZ_SEED:-1}
calls=${FUZZ_CALLS:-100}
logdir=${LOG_DIR:-$(mktemp -d)}
mkdir -p "$logdir"

if ! command -v valgrind >/dev/null; then
  echo "memcheck.sh: valgrind is not installed (apt-get install valgrind)" >&2
  exit 2
fi

# run NAME OCTAVE_CODE: one octave-cli under valgrind, in the background; its
# output goes to NAME.out and valgrind's report to NAME.valgrind.
run() {
  valgrind --tool=memcheck --leak-check=full --show-leak-kinds=definite \
    --errors-for-leak-kinds=definite --num-callers=50 --keep-debuginfo=yes \
    --log-file="$logdir/$1.valgrind" \
    octave-cli --no-gui --norc --no-history --eval "$2" >"$logdir/$1.out" 2>&1 &
}

# Prints the blocks of a valgrind report that matter here, each a header line
# and its stacks up to the next empty line, and then their number.
ours() {
  awk '
    function flush() {
      if (header ~ /^(Invalid (read|write|free)|Mismatched free|Conditional jump|Use of uninitialised|Syscall param|Source and destination overlap|Argument .* fishy|.* definitely lost)/ &&
          block ~ /(\.mex\)|\.mex:|scanalign::)/) {
        print block "\n"
        count++
      }
      block = ""
      header = ""
    }
    { sub(/^==[0-9]+== ?/, "") }
    /^$/ { flush(); next }
    header == "" { header = $0; block = $0; next }
    { block = block "\n" $0 }
    END { flush(); print count + 0 }
  ' "$1"
}

paths="addpath('$mexdir'); addpath('$tests/octave'); addpath('$here/../octave'); addpath('$tests/fuzz');"
suites_line='^octave: [0-9]+ passed, 0 failed, [0-9]+ skipped$'
# fuzz_plugins.m calls every plug-in of the list.
plugins=$(awk '!/^#/ && NF' "$here/../plugins.txt" | wc -l)
declare -A closing=([suites]=$suites_line [fuzz]="^fuzz: $((plugins * calls)) calls, 0 failures$")
run suites "$paths exit(run_octave_tests('$tests/octave'))"
run fuzz "$paths fuzz_plugins($seed, $calls, 'huge', false);"
if [ -n "$hookdir" ]; then
  closing[allocation]=$suites_line
  run allocation "addpath('$hookdir'); addpath('$tests/octave'); exit(run_octave_tests('$tests/allocation'))"
else
  echo "memcheck.sh: no HOOKDIR given, so no allocation-failure sweep"
fi
wait

status=0
for name in suites fuzz allocation; do
  [ -n "${closing[$name]:-}" ] || continue
  summary=$(grep -E '^(octave: [0-9]+ passed|fuzz: [0-9]+ calls)' "$logdir/$name.out" | tail -n 1)
  report=$(ours "$logdir/$name.valgrind")
  found=$(tail -n 1 <<<"$report")
  others=$(grep -cE '^==[0-9]+== [^ ].*(Invalid|uninitialised|definitely lost in)' "$logdir/$name.valgrind")
  echo "memcheck.sh: $name: ${summary:-no closing line}; errors in the plug-ins: $found;" \
       "other reports (Octave's own): $others"
  if ! grep -qE "${closing[$name]}" "$logdir/$name.out"; then
    echo "memcheck.sh: $name did not pass; see $logdir/$name.out"
    status=1
  fi
  if [ "$found" != 0 ]; then
    head -n -1 <<<"$report"
    status=1
  fi
done
echo "memcheck.sh: logs in $logdir"
exit $status
