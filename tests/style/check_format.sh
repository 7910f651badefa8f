#!/usr/bin/env bash
# Checks that every C++ source of the project is laid out as .clang-format
# says, so that a change's diff shows what it changes and not a reflow.
# Layouts differ between clang-format's major versions, so the check runs
# with the version the project's Makefile installs (Debian 12's, 14) and is
# skipped, saying why, with any other.
# Ends with "format: N passed, M failed, K skipped".
# Usage: check_format.sh
set -uo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
expected_major=14

if ! command -v clang-format >/dev/null; then
  echo "format: SKIPPED, clang-format is not installed (make deps installs it)"
  echo "format: 0 passed, 0 failed, 1 skipped"
  exit 0
fi
major=$(clang-format --version | sed -nE 's/.*version ([0-9]+)\..*/\1/p')
if [ "$major" != "$expected_major" ]; then
  echo "format: SKIPPED, clang-format $major lays out code differently from $expected_major"
  echo "format: 0 passed, 0 failed, 1 skipped"
  exit 0
fi

cd "$root" || exit 1
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t sources < <(git ls-files '*.cpp' '*.h')
else
  mapfile -t sources < <(find . -path ./build -prune -o \( -name '*.cpp' -o -name '*.h' \) -print)
fi
drifting=()
for source in "${sources[@]}"; do
  clang-format --dry-run -Werror "$source" >/dev/null 2>&1 || drifting+=("$source")
done
if [ "${#drifting[@]}" -eq 0 ]; then
  echo "  ok      ${#sources[@]} sources as .clang-format lays them out"
  echo "format: 1 passed, 0 failed"
else
  echo "  FAILED  these differ from .clang-format's layout (clang-format -i FILE mends them):"
  printf '          %s\n' "${drifting[@]}"
  echo "format: 0 passed, 1 failed"
fi
