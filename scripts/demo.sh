#!/usr/bin/env bash
# Runs the demonstration with the plug-ins of a build: a simulated walk
# twice round a loop through the built-in floor plan, or, given a CARMEN
# log, all its scans, put together by scanslam and compared with
# scanodometry and the odometry. Writes the map to BUILD_DIR/demo/map.png
# and fails when it was not written. LOG_FILE is only ever a file name: it
# may hold spaces, quotes or shell syntax, none of which is run.
# Usage: demo.sh BUILD_DIR [LOG_FILE]
set -euo pipefail

build=$(cd "${1:?usage: demo.sh BUILD_DIR [LOG_FILE]}" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
log=""
if [ -n "${2:-}" ]; then
  [ -f "$2" ] || { echo "demo.sh: no such log file: $2" >&2; exit 1; }
  log=$(cd -- "$(dirname -- "$2")" && pwd)/$(basename -- "$2")
fi
for plugin in posefit mixscore mixscore_variant proxlist scanmatch posegraph; do
  if [ ! -f "$build/mex/$plugin.mex" ]; then
    echo "demo.sh: $build/mex/$plugin.mex is missing: build first" >&2
    exit 1
  fi
done

# An Octave string in single quotes, a quote inside doubled.
quote() { printf "'%s'" "${1//\'/\'\'}"; }
path="addpath($(quote "$build/mex"), $(quote "$root/octave"), $(quote "$root/demo"))"
figure="$build/demo/map.png"
rm -f "$figure"
run="scanalign_demo($(quote "$figure"), $(quote "$log"))"
# Octave may complain harmlessly while exiting: the map is the verdict.
octave-cli --no-gui --norc --no-history --eval "$path; $run" || true
if [ ! -s "$figure" ]; then
  echo "demo.sh: the map $figure was not written" >&2
  exit 1
fi
