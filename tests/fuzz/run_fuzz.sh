#!/usr/bin/env bash
# Runs the seeded fuzz driver over the plug-ins in MEXDIR: N calls per
# plug-in, arguments drawn from SEED. Fails when a call broke a rule, or when
# Octave did not get as far as the closing line "fuzz: C calls, 0 failures"
# (a plug-in that takes the process down leaves no such line; the exit code
# alone does not tell, Octave may complain harmlessly while exiting).
# Usage: run_fuzz.sh MEXDIR SEED N
set -uo pipefail

mexdir=$(cd "${1:?usage: run_fuzz.sh MEXDIR SEED N}" && pwd)
seed=${2:?usage: run_fuzz.sh MEXDIR SEED N}
count=${3:?usage: run_fuzz.sh MEXDIR SEED N}
here=$(cd "$(dirname "$0")" && pwd)

for value in "$seed" "$count"; do
  if ! [[ $value =~ ^[0-9]+$ ]]; then
    echo "run_fuzz.sh: SEED and N must be non-negative integers, not '$value'" >&2
    exit 2
  fi
done

log=$(mktemp)
trap 'rm -f "$log"' EXIT
octave-cli --no-gui --norc --no-history --eval \
  "addpath('$mexdir'); addpath('$here'); addpath('$here/../octave'); fuzz_plugins($seed, $count);" 2>&1 | tee "$log"

# fuzz_plugins.m calls every plug-in of the list.
plugins=$(awk '!/^#/ && NF' "$here/../../plugins.txt" | wc -l)
expected_calls=$((plugins * count))
if grep -qE "^fuzz: $expected_calls calls, 0 failures$" "$log"; then
  exit 0
fi
if grep -qE '^fuzz: [0-9]+ calls, [0-9]+ failures$' "$log"; then
  echo "run_fuzz.sh: the fuzz run found failures (seed $seed)"
else
  echo "run_fuzz.sh: Octave stopped before the fuzz run finished (seed $seed)"
fi
exit 1
