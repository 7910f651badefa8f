#!/usr/bin/env bash
# Builds the plug-ins for the project's test host as Linux x86-64, Linux i386
# and 32-bit Windows (run under wine) programs, all with
# SCANALIGN_PORTABLE_MATHS=ON, and checks that
#   - seeded cases of every plug-in, valid and refused, give byte-identical
#     driver output on the three platforms (scanmatch's and posegraph's run
#     times aside), and
#     the project's own exp, log, sin and cos the same bits on 6 million
#     seeded arguments;
#   - the core's C++ tests pass in the i386 build and under wine;
#   - every NAME.mexw32 exports only mexFunction and imports only the host's
#     libraries, KERNEL32 and msvcrt, and gives the same output in a process
#     that has loaded a shared libgcc;
#   - the driver refuses a malformed case file, naming the line, before any
#     call, and runs the next case in the same process after a plug-in error.
# Ends with "platforms: N passed, M failed".
# Usage: run_platforms.sh BUILD_DIR [SEED]
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
mkdir -p "${1:?usage: run_platforms.sh BUILD_DIR [SEED]}"
out=$(cd "$1" && pwd)
seed=${2:-1}
jobs=$(nproc)
mapfile -t plugins < <(awk '!/^#/ && NF { print $1 }' "$source_dir/plugins.txt")
passed=0
failed=0

pass() { echo "PASS $1"; passed=$((passed + 1)); }
fail() { echo "FAIL $1"; failed=$((failed + 1)); }
check() {
  local name=$1
  shift
  if "$@"; then pass "$name"; else fail "$name"; fi
}

# configure_and_build DIR CMAKE_ARGS...: output kept in DIR.log.
configure_and_build() {
  local dir=$1
  shift
  {
    [ -f "$dir/CMakeCache.txt" ] || cmake -S "$source_dir" -B "$dir" -DCMAKE_BUILD_TYPE=Release \
      -DSCANALIGN_PORTABLE_MATHS=ON -DSCANALIGN_MATHS_ACCURACY_TESTS=OFF "$@"
  } >"$dir.log" 2>&1 && cmake --build "$dir" -j "$jobs" >>"$dir.log" 2>&1
}

# Everything wine and the cross tools write stays in the build folder: wine's
# prefix; its server folder and the mingw tools' temporary files (both go by
# TMPDIR); the menus and desktop entries wine makes for the user (its menu
# builder is turned off, and the folders it would use point here besides).
scratch="$out/tmp"
rm -rf "$scratch"
mkdir -p "$scratch"
export TMPDIR="$scratch" XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data" \
  XDG_CACHE_HOME="$scratch/cache" WINEDLLOVERRIDES="winemenubuilder.exe=d"
export WINEPREFIX="$out/wineprefix" WINEARCH=win32 WINEDEBUG=-all
# The wine server runs from before the first wine program to the end, so
# that its helpers do not hold the test's pipes open after each program.
mkdir -p "$WINEPREFIX"
wineserver -p
trap 'wineserver -k' EXIT
wineboot -i >"$out/wineboot.log" 2>&1 &
wineboot_pid=$!

mingw="-DCMAKE_TOOLCHAIN_FILE=$source_dir/cmake/i686-w64-mingw32.cmake"
configure_and_build "$out/x86_64" -DSCANALIGN_HOST=testhost -DSCANALIGN_TESTS=OFF &
x86_64_pid=$!
configure_and_build "$out/i386" "-DCMAKE_TOOLCHAIN_FILE=$source_dir/cmake/i686-linux-gnu.cmake" \
  -DSCANALIGN_HOST=testhost &
i386_pid=$!
configure_and_build "$out/win32" "$mingw" -DSCANALIGN_HOST=testhost -DSCANALIGN_TESTS=OFF &
win32_pid=$!
configure_and_build "$out/win32-tests" "$mingw" -DSCANALIGN_MINGW_THREADS=posix \
  "-DGTest_DIR=$source_dir/cmake/gtest-from-source" -DSCANALIGN_HOST=none &
win32_tests_pid=$!
for platform in x86_64 i386 win32 win32-tests; do
  pid_variable=${platform//-/_}_pid
  if wait "${!pid_variable}"; then
    pass "build $platform"
  else
    fail "build $platform (see $out/$platform.log)"
  fi
done
wait "$wineboot_pid" || echo "wineboot failed; see $out/wineboot.log"

# run_wine LOG PROGRAM ARGS...: wine rarely crashes as a passed program
# exits, so a failed run is tried once more.
run_wine() {
  local log=$1
  shift
  wine "$@" >"$log" 2>"$log.err" && return 0
  echo "retrying under wine: $*"
  wine "$@" >"$log" 2>"$log.err"
}

# scanmatch and posegraph report their run time, which no two runs share.
without_time() { grep -v -E '^  [0-9]+ time ' "$1"; }

cases="$out/cases"
rm -rf "$cases"
mkdir -p "$cases"
"$out/x86_64/testhost/make_cases" "$seed" "$cases"
for plugin in "${plugins[@]}"; do
  if [ ! -s "$cases/$plugin.cases" ]; then
    fail "$plugin: make_cases wrote no cases for it (tests/testhost/make_cases.cpp)"
    continue
  fi
  "$out/x86_64/testhost/mexdriver" "$out/x86_64/mex/$plugin.mex" "$cases/$plugin.cases" \
    >"$cases/$plugin.x86_64.out"
  "$out/i386/testhost/mexdriver" "$out/i386/mex/$plugin.mex" "$cases/$plugin.cases" \
    >"$cases/$plugin.i386.out"
  run_wine "$cases/$plugin.win32.out" "$out/win32/mex/mexdriver.exe" \
    "$out/win32/mex/$plugin.mexw32" "$cases/$plugin.cases"
  for platform in x86_64 i386 win32; do
    without_time "$cases/$plugin.$platform.out" >"$cases/$plugin.$platform.compared"
  done
  # At least one case's output line, so that an empty run cannot pass.
  for platform in i386 win32; do
    if grep -q '^out 1 ' "$cases/$plugin.x86_64.compared" &&
      cmp -s "$cases/$plugin.x86_64.compared" "$cases/$plugin.$platform.compared"; then
      pass "$plugin: $(grep -c '^case ' "$cases/$plugin.x86_64.out") cases identical on $platform and x86-64"
    else
      fail "$plugin: $platform differs from x86-64 in $(diff "$cases/$plugin.x86_64.compared" \
        "$cases/$plugin.$platform.compared" | grep -c '^<') lines (seed $seed, $cases)"
    fi
  done
done

# A host that has loaded a shared libgcc: the plug-ins' exceptions (every
# refusal is one) must still stay with their own unwinder.
preload="$out/libgcc-preload"
mkdir -p "$preload"
cp "$(i686-w64-mingw32-g++-win32 -print-file-name=libgcc_s_dw2-1.dll)" "$preload/"
for plugin in "${plugins[@]}"; do
  run_wine "$cases/$plugin.preload.out" "$out/win32/mex/mexdriver.exe" \
    --preload "$preload/libgcc_s_dw2-1.dll" "$out/win32/mex/$plugin.mexw32" "$cases/$plugin.cases"
  without_time "$cases/$plugin.preload.out" >"$cases/$plugin.preload.compared"
  check "$plugin.mexw32 beside a shared libgcc: the same output" \
    cmp "$cases/$plugin.win32.compared" "$cases/$plugin.preload.compared"
done

# The project's own exp, log, sin and cos themselves, on many more arguments
# than the plug-ins' cases reach.
"$out/x86_64/testhost/maths_digest" 500000 >"$out/maths.x86_64"
"$out/i386/testhost/maths_digest" 500000 >"$out/maths.i386"
run_wine "$out/maths.win32" "$out/win32/mex/maths_digest.exe" 500000
for platform in i386 win32; do
  check "own exp, log, sin, cos: the same bits on $platform and x86-64 ($(wc -l <"$out/maths.x86_64") digests of 500000 results)" \
    cmp "$out/maths.x86_64" "$out/maths.$platform"
done

exports_only_entry_point() {
  local dump exports imports
  dump=$(i686-w64-mingw32-objdump -p "$1") || return 1
  exports=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$dump" | awk 'NR > 1 && NF { print $NF }')
  imports=$(awk '/DLL Name:/ { print $3 }' <<<"$dump" | sort | tr '\n' ' ')
  echo "$(basename "$1"): exports [$exports], imports [$imports]"
  [ "$exports" = "mexFunction" ] &&
    [ -z "$(tr ' ' '\n' <<<"$imports" | grep -v -x -e libmx.dll -e libmex.dll -e KERNEL32.dll -e msvcrt.dll -e '')" ]
}
for plugin in "${plugins[@]}"; do
  check "$plugin.mexw32 exports only mexFunction" exports_only_entry_point "$out/win32/mex/$plugin.mexw32"
done

# Core C++ tests: natively in the i386 build, one program at a time under wine.
i386_tests() {
  ctest --test-dir "$out/i386" -j "$jobs" --output-on-failure >"$out/i386-ctest.log" 2>&1 ||
    { cat "$out/i386-ctest.log"; return 1; }
  tail -n 3 "$out/i386-ctest.log" | grep 'tests passed'
}
check "i386: C++ tests" i386_tests
for program in "$out"/win32-tests/tests/*_tests.exe; do
  name=$(basename "$program")
  if run_wine "$out/$name.log" "$program" && grep -q '^\[  PASSED  \]' "$out/$name.log" &&
    ! grep -q '^\[  FAILED  \]' "$out/$name.log"; then
    pass "wine: $name, $(sed -n 's/^\[  PASSED  \] \([0-9]*\) tests\?\./\1/p' "$out/$name.log") tests"
  else
    cat "$out/$name.log"
    fail "wine: $name"
  fi
done

# The driver refuses malformed files as a whole, naming the line.
driver="$out/x86_64/testhost/mexdriver"
plugin="$out/x86_64/mex/mixscore.mex"
malformed="$out/malformed"
mkdir -p "$malformed"
refuses() {
  local text=$1 expected=$2 file="$malformed/$3.cases" status
  printf '%b' "$text" >"$file"
  "$driver" "$plugin" "$file" >"$file.out" 2>"$file.err"
  status=$?
  [ "$status" -eq 2 ] && [ ! -s "$file.out" ] &&
    [ "$(cat "$file.err")" = "mexdriver: $file:$expected" ] ||
    { echo "status $status, stdout $(wc -c <"$file.out") bytes, stderr: $(cat "$file.err")"; false; }
}
valid_case='case good\narg struct 1 1 3 m c w\nfield double 2 1 0 0\nfield double 2 2 1 0 0 1\nfield double 1 1 1\n'
valid_case+='arg struct 1 1 3 m c w\nfield double 2 1 0 0\nfield double 2 2 1 0 0 1\nfield double 1 1 1\n'
valid_case+='arg double 3 1 0 0 0\narg double 1 1 0\n'
check "driver refuses too few values" refuses \
  "${valid_case}case short\narg double 2 1 1\n" "13: 2 values expected, 1 given" short
check "driver refuses an item before the first case" refuses "nlhs 1\n" "1: 'nlhs' before the first case" early
check "driver refuses a bad bit pattern" refuses "case a\n\n# note\narg double 1 1 0x3ff00000000000zz\n" \
  "4: bad hex digit in '0x3ff00000000000zz'" hex
check "driver refuses a truncated structure" refuses "case a\narg struct 1 1 2 a b\nfield double 1 1 1\n" \
  "2: struct needs 2 field lines" struct
check "driver refuses an unknown keyword" refuses "${valid_case}frobnicate 1\n" "12: unknown keyword 'frobnicate'" keyword
check "driver refuses an inexact integer" refuses "case a\narg double 1 1 9007199254740993\n" \
  "2: integer beyond 2^53: '9007199254740993'" integer

# A plug-in error is reported with its message, and the next case in the
# same process gives what it gives in a process of its own.
after_error() {
  local alone="$malformed/alone.cases" mixed="$malformed/mixed.cases"
  printf '%b' "$valid_case" >"$alone"
  printf '%b' "case refused\narg double 1 1 0\n$valid_case" >"$mixed"
  "$driver" "$plugin" "$alone" >"$alone.out" && "$driver" "$plugin" "$mixed" >"$mixed.out" &&
    [ "$(sed -n 2p "$mixed.out")" = "error Usage: w = mixscore(Sr, So, x, k)" ] &&
    [ "$(sed -n '3,$p' "$mixed.out")" = "$(cat "$alone.out")" ] && grep -q '^out 1 double 1x1 ' "$alone.out"
}
check "a plug-in error is reported and the next case runs" after_error

echo "platforms: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
