#!/usr/bin/env bash
# A MixtureCorrelator built from temporary mixtures must not compile: it
# keeps references to them. Compiles correlator_from_temporaries.cpp with
# the compiler given: named mixtures must compile (so that a failure below is
# not a broken command), each kind of temporary must fail, with the
# diagnostic naming the deleted constructor.
# Usage: correlator_temporaries_test.sh COMPILER CORE_INCLUDE_DIR
set -uo pipefail

compiler=${1:?usage: correlator_temporaries_test.sh COMPILER CORE_INCLUDE_DIR}
include=${2:?usage: correlator_temporaries_test.sh COMPILER CORE_INCLUDE_DIR}
source="$(cd "$(dirname "$0")" && pwd)/correlator_from_temporaries.cpp"
compile() { "$compiler" -std=c++17 -fsyntax-only -I"$include" -DCASE="$1" "$source" 2>&1; }

problems=0
if ! output=$(compile 0); then
  echo "FAILED: named mixtures do not compile:"
  echo "$output"
  problems=1
fi
for case in 1 2 3; do
  if output=$(compile "$case"); then
    echo "FAILED: case $case, built from a temporary, compiles"
    problems=1
  elif ! grep -q "deleted" <<<"$output"; then
    echo "FAILED: case $case fails for another reason:"
    echo "$output"
    problems=1
  else
    echo "ok: case $case is refused"
  fi
done
[ "$problems" -eq 0 ]
