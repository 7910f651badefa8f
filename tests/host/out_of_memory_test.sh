#!/usr/bin/env bash
# An output larger than the memory the host may use must end the call with
# "Error: out of memory.", and the session must go on. The plug-ins in
# MEXDIR run in an Octave whose address space is limited to 4 GB, and
# proxlist is asked for 10,000 results of 100,000 slots each (16 GB).
# Usage: out_of_memory_test.sh MEXDIR
set -uo pipefail

mexdir=$(cd "${1:?usage: out_of_memory_test.sh MEXDIR}" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
report=$(ulimit -v 4000000 && cd "$scratch" && octave-cli --no-gui --norc --no-history --eval "
  addpath('$mexdir');
  try
    proxlist (rand (2, 1e5), rand (2, 1e4), 1e5, 1e-3);
    disp ('returned');
  catch err
    printf ('stopped: %s\n', err.message);
  end_try_catch
  nn = proxlist ([0 3 0; 0 0 1], [0; 0], 2, 2);
  printf ('afterwards %s\n', mat2str ([nn.ai, nn.d]));" 2>&1)
echo "$report"
grep -qxF "stopped: proxlist: Error: out of memory." <<<"$report" &&
  grep -qxF "afterwards [1 3 0 1]" <<<"$report"
