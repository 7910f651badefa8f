#!/usr/bin/env bash
# Writes the Octave package OUTDIR/scanalign-VERSION.tar.gz, which
# `pkg install` builds from source with mkoctfile (no CMake needed).
# Usage: make-package.sh OUTDIR
#
# The archive holds DESCRIPTION, COPYING and INDEX (from scripts/package/),
# inst/ with the Octave tools of octave/, and src/ with the C++ sources of the
# plug-ins and their help files NAME.m in the project's layout, the list of
# plug-ins (plugins.txt) and the Makefile that pkg runs, which reads it. No
# tests and no data go in. Prints the archive's path.
set -euo pipefail

outdir=${1:?usage: make-package.sh OUTDIR}
root=$(cd "$(dirname "$0")/.." && pwd)
meta="$root/scripts/package"

name=$(sed -n 's/^Name: *//p' "$meta/DESCRIPTION")
version=$(sed -n 's/^Version: *//p' "$meta/DESCRIPTION")
if [ -z "$name" ] || [ -z "$version" ]; then
  echo "make-package.sh: $meta/DESCRIPTION lacks Name or Version" >&2
  exit 1
fi

mkdir -p "$outdir"
outdir=$(cd "$outdir" && pwd)
staging=$(mktemp -d)
trap 'rm -rf "$staging"' EXIT
top="$staging/$name-$version"

mkdir -p "$top/inst" "$top/src"
cp "$meta/DESCRIPTION" "$meta/COPYING" "$meta/INDEX" "$top/"
cp "$root"/octave/*.m "$top/inst/"
cp -r "$root/octave/private" "$top/inst/"

cp "$meta/Makefile" "$top/src/Makefile"
# Exactly the sources and help files that the Makefile uses, and the headers
# beside them, in the project's layout.
files=$(make -s --no-print-directory -C "$root" -f "$meta/Makefile" \
          MKOCTFILE=true OCTAVE_CONFIG=true sources)
shopt -s nullglob
for file in $files; do
  folder=$(dirname "$file")
  mkdir -p "$top/src/$folder"
  cp "$root/$file" "$root/$folder"/*.h "$top/src/$folder/"
done
shopt -u nullglob

# Sorted names, fixed owners and the time of the last change make the
# archive depend only on its content.
stamp=$(git -C "$root" log -1 --format=%cI 2>/dev/null || date -u +%Y-%m-%dT%H:%M:%SZ)
archive="$outdir/$name-$version.tar.gz"
tar -C "$staging" --sort=name --owner=0 --group=0 --numeric-owner \
    --mtime="$stamp" -cf - "$name-$version" | gzip -n -9 > "$archive"
echo "$archive"
