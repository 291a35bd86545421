#!/bin/sh
# The end-to-end comparisons.
#
#   compare.sh expected FILE PROGRAM
#     PROGRAM prints FILE (the Linux scenario run against its reference).
#   compare.sh wine TARGET PATH WINDOWS-PROGRAM [ARGUMENT...]
#     WINDOWS-PROGRAM, under wine against the virtual card driver, prints
#     what the Linux build's TARGET (PATH below $CANIO_LINUX_BUILD, built
#     first) prints in-process with the same arguments.
#   compare.sh json TARGET PATH WINDOWS-PROGRAM
#     the same for the programs' --json output, the library's path left out;
#     skipped (exit 77) while the Linux program has no --json.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# same LABEL-A FILE-A LABEL-B FILE-B: fails with the differences.
same() {
  if ! diff -u --label "$1" --label "$3" "$2" "$4" > "$tmp/diff"; then
    cat "$tmp/diff"
    echo "FAIL: $3 differs from $1"
    exit 1
  fi
}

mode=$1
shift
if [ "$mode" = expected ]; then
  "$2" > "$tmp/actual"
  if ! diff -u --label "$1" --label "$(basename "$2")" "$1" "$tmp/actual"; then
    echo "FAIL: the scenario output changed. If the change is intended, update the reference:"
    echo "  $2 > $1"
    exit 1
  fi
  exit 0
fi

target=$1 path=$2 program=$3
shift 3
[ "$mode" = json ] && set -- --json
linux_build=${CANIO_LINUX_BUILD:-$root/build/linux}
if [ ! -f "$linux_build/build.ninja" ]; then
  [ "$linux_build" = "$root/build/linux" ] || { echo "FAIL: no Linux build in $linux_build"; exit 1; }
  (cd "$root" && cmake --preset linux) > "$tmp/build.log" 2>&1 || { cat "$tmp/build.log"; exit 1; }
fi
cmake --build "$linux_build" --target "$target" > "$tmp/build.log" 2>&1 || { cat "$tmp/build.log"; exit 1; }

status=0
"$linux_build/$path" "$@" > "$tmp/linux" 2>&1 || status=$?
if [ "$mode" = json ] && [ "$(tr -d ' \t\n' < "$tmp/linux" | cut -c1)" != "{" ]; then
  echo "skipped: $target has no --json output yet"
  exit 77
fi
[ "$status" = 0 ] || { cat "$tmp/linux"; echo "FAIL: $target failed on Linux"; exit 1; }
"$root/scripts/wine-driver-run" "$program" "$@" > "$tmp/wine.raw" 2>&1 ||
  { cat "$tmp/wine.raw"; echo "FAIL: $(basename "$program") failed under wine"; exit 1; }
tr -d '\r' < "$tmp/wine.raw" > "$tmp/wine"
if [ "$mode" = json ]; then
  # The library's file is the one thing that differs: its path is left out.
  for side in linux wine; do
    sed 's/^{"library": {"path": "[^"]*"/{"library": {"path": ""/' "$tmp/$side" > "$tmp/$side.json"
    mv "$tmp/$side.json" "$tmp/$side"
  done
fi
same "$target (Linux, in-process cards)" "$tmp/linux" "$(basename "$program") (wine, canio-vcard.sys)" "$tmp/wine"
echo "$(wc -l < "$tmp/linux") lines, the same on both paths"
