#!/usr/bin/env bash
# Builds the Octave package, installs it with pkg into a temporary prefix and
# calls every function from there (package_checks.m). Ends with the line
# "package: N passed, M failed" and fails when a check fails. Needs Octave
# with mkoctfile and a C++ compiler; no build of the project.
# Usage: run_package_test.sh
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

if ! archive=$("$root/scripts/make-package.sh" "$scratch/dist"); then
  echo "the package could not be made"
  echo "package: 0 passed, 1 failed"
  exit 1
fi
echo "installing $(basename "$archive") into a temporary prefix"

# Run from the scratch folder, so that nothing of the project is on Octave's
# path but the checks themselves. Octave may print a harmless complaint while
# exiting, so only the closing line is read.
quote() { printf "'%s'" "${1//\'/\'\'}"; }
checks="addpath($(quote "$here"));"
checks+=" exit(package_checks($(quote "$archive"), $(quote "$scratch/prefix")))"
log="$scratch/octave.log"
(cd "$scratch" && octave-cli --no-gui --norc --no-history --eval "$checks") 2>&1 | tee "$log"
summary=$(grep -E '^package: [0-9]+ passed, [0-9]+ failed$' "$log" | tail -n 1)
if [ -z "$summary" ]; then
  echo "the package checks did not report a summary"
  echo "package: 0 passed, 1 failed"
  exit 1
fi
[ "$(sed -E 's/.* ([0-9]+) failed$/\1/' <<<"$summary")" -eq 0 ]
