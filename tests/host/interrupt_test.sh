#!/usr/bin/env bash
# Interrupts long calls of the plug-ins in MEXDIR as Ctrl-C would: starts
# Octave on a script that makes one long call of each plug-in in turn, sends
# the process SIGINT once each call has begun, and checks that every call
# ends with the error "NAME: interrupted" and that a call afterwards gives
# its usual result. Last comes interrupt_probe from PROBEDIR
# (interrupt_probe.cpp), in which the host's own interrupt exception reaches
# the entry point. Prints, for information, how long each call took to
# stop after the signal. Every wait is bounded, so a call that ignores the
# signal fails the test instead of hanging it.
# Usage: interrupt_test.sh MEXDIR PROBEDIR
set -uo pipefail

mexdir=$(cd "${1:?usage: interrupt_test.sh MEXDIR PROBEDIR}" && pwd)
probedir=$(cd "${2:?usage: interrupt_test.sh MEXDIR PROBEDIR}" && pwd)
scratch=$(mktemp -d)
octave_pid=""
cleanup() {
  [ -n "$octave_pid" ] && kill -KILL "$octave_pid" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT
log="$scratch/octave.log"

# Each call would run for minutes to hours: posefit for 2^31 - 1
# iterations, the scores over 50,000 by 50,000 components, proxlist over
# 100,000 points on one line, where the y-sorted window cannot narrow,
# scanmatch over every pose of random points on a fine grid, posegraph on
# a walk of 200,000 poses with a closure to the fifth before each,
# without a tolerance, and the probe for a minute.
cat >"$scratch/long_calls.m" <<'OCTAVE'
n = 50000;
S = struct ("mean", num2cell (rand (2, n), 1), "covariance", {eye(2)}, "weight", {1});
line_points = [rand(1, 1e5); zeros(1, 1e5)];
walk = 2e5;
from = [1:walk - 1, 1:walk - 5]';
to = [2:walk, 6:walk]';
edges = [from, to, to - from, zeros(numel (from), 2), repmat([100 0 0 100 0 100], numel (from), 1)];
calls = {
  "posefit", @() posefit (S(1), S(1), [0; 0; 0], 2147483647, 0);
  "mixscore", @() mixscore (S, S, [0; 0; 0], 0);
  "mixscore_variant", @() mixscore_variant (S, S, [0; 0; 0], 0, 0.1, 0);
  "proxlist", @() proxlist (line_points, line_points + [2; 0], 1, Inf);
  "scanmatch", @() scanmatch (40 * rand (2, 2e4), 40 * rand (2, 1e5), "Resolution", 0.005, "Hypotheses", 100);
  "posegraph", @() posegraph ([1:walk; rand(2, walk)], edges, "Tolerance", 0, "MaxIterations", 1e6);
  "interrupt_probe", @() interrupt_probe ();
};
for i = 1:rows (calls)
  printf ("started %s\n", calls{i, 1});
  fflush (stdout);
  try
    feval (calls{i, 2});
    printf ("returned %s\n", calls{i, 1});
  catch err
    printf ("stopped %s at %.6f: %s\n", calls{i, 1}, time (), err.message);
  end_try_catch
  fflush (stdout);
endfor
nn = proxlist ([0 3 0; 0 0 1], [0; 0], 2, 2);
printf ("afterwards %s\n", mat2str ([nn.ai, nn.d]));
fflush (stdout);
OCTAVE

# wait_for PATTERN SECONDS: whether the log shows the line within the time.
wait_for() {
  local tries=$(($2 * 10))
  while [ "$tries" -gt 0 ]; do
    grep -qE "$1" "$log" && return 0
    kill -0 "$octave_pid" 2>/dev/null || { grep -qE "$1" "$log"; return; }
    sleep 0.1
    tries=$((tries - 1))
  done
  return 1
}

(cd "$scratch" && exec octave-cli --no-gui --norc --no-history \
  --eval "addpath('$mexdir', '$probedir'); long_calls") >"$log" 2>&1 &
octave_pid=$!

problems=0
for name in posefit mixscore mixscore_variant proxlist scanmatch posegraph interrupt_probe; do
  if ! wait_for "^started $name\$" 120; then
    echo "FAILED: $name never started"
    problems=$((problems + 1))
    break
  fi
  # The call itself starts within milliseconds of the line above.
  sleep 1
  sent=$(date +%s.%N)
  kill -INT "$octave_pid"
  if ! wait_for "^(stopped|returned) $name" 30; then
    echo "FAILED: $name did not stop within 30 s of SIGINT"
    problems=$((problems + 1))
    break
  fi
  line=$(grep -E "^(stopped|returned) $name" "$log")
  if [[ $line =~ ^stopped\ $name\ at\ ([0-9.]+):\ $name:\ interrupted$ ]]; then
    echo "ok: $name: interrupted, $(awk -v a="$sent" -v b="${BASH_REMATCH[1]}" \
      'BEGIN { printf "%.3f", b - a }') s after the signal"
  else
    echo "FAILED: $name: $line"
    problems=$((problems + 1))
  fi
done

if wait_for "^afterwards " 60 && grep -qxF "afterwards [1 3 0 1]" "$log"; then
  echo "ok: the session goes on: $(grep '^afterwards' "$log")"
else
  echo "FAILED: no usual result after the interrupts"
  problems=$((problems + 1))
fi
if [ "$problems" -ne 0 ]; then
  echo "--- Octave's output:"
  cat "$log"
fi
[ "$problems" -eq 0 ]
