#!/usr/bin/env bash
# Checks that the build keeps its promises, against the configured build in
# BUILD_DIR:
#   - built with hostile flags (-O3 -march=native -ffast-math
#     -funsafe-math-optimizations in CMAKE_CXX_FLAGS), the plug-ins contain
#     no fused multiply-add (x86), give the default build's outputs bit for
#     bit on seeded random cases, and leave subnormal numbers alone in the
#     session that loads them;
#   - -Ofast is refused at configure time with a message saying why;
#   - cmake --install gives one folder from which every plug-in, its help
#     and the Octave tools work;
#   - a changed CMAKE_FLAGS given to make reaches the configuration, and a
#     dropped one is forgotten.
# Ends with "build: N passed, M failed".
# Usage: run_build_checks.sh BUILD_DIR
set -uo pipefail

build=$(cd "${1:?usage: run_build_checks.sh BUILD_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
passed=0
failed=0

verdict() {
  if [ "$1" -eq 0 ]; then
    echo "  ok      $2"
    passed=$((passed + 1))
  else
    echo "  FAILED  $2"
    failed=$((failed + 1))
  fi
}

octave_run() {
  (cd "$scratch" && octave-cli --no-gui --norc --no-history --eval "$1") 2>&1
}

# The outputs of every plug-in in MEXDIR on the seeded cases, saved to FILE;
# prints "subnormal true" when they survive the calls.
save_outputs() {
  octave_run "addpath('$1', '$here', '$here/../octave', '$root/octave');
    [values, subnormal] = plugin_outputs (); save ('-binary', '$2', 'values');
    printf ('subnormal %s\n', mat2str (subnormal))"
}

hostile="$build/hostile-flags"
flags="-O3 -march=native -ffast-math -funsafe-math-optimizations"
if cmake -S "$root" -B "$hostile" -DCMAKE_BUILD_TYPE=Release -DSCANALIGN_TESTS=OFF \
     "-DCMAKE_CXX_FLAGS=$flags" >"$scratch/hostile.log" 2>&1 &&
   cmake --build "$hostile" -j "$(nproc)" >>"$scratch/hostile.log" 2>&1; then
  verdict 0 "builds with $flags"
  if [[ $(uname -m) =~ ^(x86_64|i[3-6]86)$ ]]; then
    fused=$(find "$hostile" \( -name '*.o' -o -name '*.mex' \) -exec objdump -d {} + |
      grep -ciE '\bv?f(n?m(add|sub)|maddsub|msubadd)')
    [ "$fused" -eq 0 ]
    verdict $? "no fused multiply-add in the objects and plug-ins ($fused found)"
  fi
  save_outputs "$build/mex" "$scratch/default.bin" >"$scratch/default.log"
  save_outputs "$hostile/mex" "$scratch/hostile.bin" >"$scratch/hostile-run.log"
  grep -qx "subnormal true" "$scratch/hostile-run.log"
  verdict $? "the plug-ins so built leave subnormals alone (realmin / 8 > 0)"
  if [ -f "$scratch/default.bin" ] && [ -f "$scratch/hostile.bin" ]; then
    octave_run "a = load ('$scratch/default.bin'); b = load ('$scratch/hostile.bin');
      same = isequal (size (a.values), size (b.values)) && ...
             isequal (typecast (a.values, 'uint64'), typecast (b.values, 'uint64'));
      printf ('%d values, %s\n', numel (a.values), mat2str (same))" >"$scratch/compare.log"
    grep -qE '^[0-9]+ values, true$' "$scratch/compare.log"
    verdict $? "their outputs equal the default build's bit for bit: $(tail -n 1 "$scratch/compare.log")"
  else
    verdict 1 "their outputs equal the default build's (the outputs could not be saved)"
  fi
else
  cat "$scratch/hostile.log"
  verdict 1 "builds with $flags"
fi

cmake -S "$root" -B "$scratch/ofast" -DSCANALIGN_HOST=none -DSCANALIGN_TESTS=OFF \
  -DCMAKE_CXX_FLAGS=-Ofast >"$scratch/ofast.log" 2>&1
status=$?
[ "$status" -ne 0 ] && grep -q "holds -Ofast" "$scratch/ofast.log"
verdict $? "-Ofast is refused at configure time"

prefix="$scratch/prefix"
if cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" 2>&1; then
  report=$(octave_run "addpath('$prefix/scanalign');
    names = {'posefit', 'mixscore', 'mixscore_variant', 'proxlist', 'scanmixture', 'carmenread'};
    for i = 1:numel (names)
      assert (strncmp (which (names{i}), '$prefix/scanalign/', numel ('$prefix/scanalign/')));
      assert (! isempty (regexp (evalc (['help ' names{i}]), ['= *' names{i} ' *\('], 'once')));
    end
    nn = proxlist ([0 3 0; 0 0 1], [0; 0], 2, 2);
    S = scanmixture (simulatescan (floorplan (), [3; 3; 0]), 1);
    printf ('installed %s %d\n', mat2str ([nn.ai, nn.d]), mixscore (S, S, [0; 0; 0], 0) > 0)")
  grep -qx "installed \[1 3 0 1\] 1" <<<"$report"
  verdict $? "cmake --install gives a folder where the plug-ins, their help and the tools work"
  [ "$?" -eq 0 ] || echo "$report"
else
  cat "$scratch/install.log"
  verdict 1 "cmake --install gives a folder where the plug-ins, their help and the tools work"
fi

# Configured through make, as a user would, in a build folder of its own.
configure() {
  make -s -C "$root" BUILD="$scratch/flags" "$scratch/flags/CMakeCache.txt" \
    CMAKE_FLAGS="-DSCANALIGN_HOST=none -DSCANALIGN_TESTS=OFF $1" >/dev/null 2>&1
  grep -E '^SCANALIGN_PROBE' "$scratch/flags/CMakeCache.txt"
}
probes="$(configure -DSCANALIGN_PROBE=first)|$(configure -DSCANALIGN_PROBE=second)|$(configure '')"
[ "$probes" = "SCANALIGN_PROBE:UNINITIALIZED=first|SCANALIGN_PROBE:UNINITIALIZED=second|" ]
verdict $? "a changed CMAKE_FLAGS reaches the configuration ($probes)"

echo "build: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
