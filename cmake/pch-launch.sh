#!/usr/bin/env bash
# Compiler launcher of a shared precompiled header (kestro_pch_header): compiles it, then writes <pch>.sum,
# a digest of what it was made from, which ccache hashes in its place (pch_external_checksum).
# The header's own bytes differ on every compile, so without the digest no clone would hit.
# Usage (CMake appends the compiler and its arguments): pch-launch.sh <source dir> [launcher...] --
#
# The digest holds the compiler's identity, the command line with the source folder taken out, and
# the path (source folder taken out) and contents of every file the compile read, from its depfile:
# anything that changes the header changes the digest. It is removed before the compile starts
# and written (by rename) only after the compile succeeded, so no source ever sees a digest of an
# older header; a source that finds none hashes the header's bytes, which is safe, only a miss.
set -u
src=$1
shift
wrap=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do
  wrap+=("$1")
  shift
done
shift
compiler=$1

out=
dep=
prev=
for a in "$@"; do
  case $prev in
    -o) out=$a ;;
    -MF) dep=$a ;;
  esac
  prev=$a
done
# The target's other sources compile as any other.
case $out in
  *.gch | *.pch) pch=$out ;;
  *) exec "${wrap[@]}" "$@" ;;
esac
if [ -z "$dep" ]; then
  echo "pch-launch.sh: the command that makes $pch writes no depfile (-MF)" >&2
  exit 1
fi

rm -f "$pch.sum"
"${wrap[@]}" "$@" || exit

set -o pipefail
rsrc=$(realpath -m "$src")
sum=$pch.sum.$$
# The depfile: "target: dep dep \" lines; an escaped space belongs to a path. Relative paths are
# from the build folder, the compile's working folder.
mapfile -t deps < <(sed -e ':a' -e '/\\$/N; s/\\\n/ /; ta' "$dep" | sed -e 's/^[^:]*: *//' -e 's/\\ /\x1f/g' |
  tr ' ' '\n' | sed -e '/^$/d' -e 's/\x1f/ /g')
if {
  # The compiler: its version text and the bytes of the driver and of the program it runs.
  "$compiler" --version &&
    sha256sum "$(readlink -f "$(command -v "$compiler")")" | cut -d' ' -f1 &&
    cc1=$("$compiler" -print-prog-name=cc1plus 2>/dev/null) &&
    case $cc1 in
      /*) sha256sum "$(readlink -f "$cc1")" | cut -d' ' -f1 ;;
    esac &&
    printf '%s\n' "${@//"$src"/@SRC@}" &&
    [ ${#deps[@]} -gt 0 ] &&
    files=$(realpath -m -- "${deps[@]}" | xargs -d '\n' sha256sum --) &&
    printf '%s\n' "${files//"$rsrc"/@SRC@}"
} >"$sum"; then
  mv -f "$sum" "$pch.sum"
else
  rm -f "$sum"
  echo "pch-launch.sh: could not write $pch.sum; sources that use $pch will miss the cache" >&2
fi
