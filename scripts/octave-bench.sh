#!/usr/bin/env bash
# Runs one Octave benchmark expression with the given folders on the path,
# its output kept in LOG. Octave may complain harmlessly while exiting, so
# the verdict is RESULT: when the expression has not written it (or it is
# empty), the log is printed and the run fails.
# Usage: octave-bench.sh LOG RESULT EXPRESSION FOLDER...
set -euo pipefail

log=${1:?usage: octave-bench.sh LOG RESULT EXPRESSION FOLDER...}
result=${2:?usage: octave-bench.sh LOG RESULT EXPRESSION FOLDER...}
expression=${3:?usage: octave-bench.sh LOG RESULT EXPRESSION FOLDER...}
shift 3
path=""
for folder in "$@"; do
  path="${path}addpath('$folder'); "
done

rm -f "$result"
octave-cli --no-gui --norc --no-history --eval "$path$expression" >"$log" 2>&1 || true
if [ ! -s "$result" ]; then
  cat "$log" >&2
  exit 1
fi
