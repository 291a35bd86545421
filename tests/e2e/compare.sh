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
#   compare.sh replay TARGET PATH WINDOWS-PROGRAM [ARGUMENT...]
#     a session recorded on one system replays on the other: WINDOWS-PROGRAM
#     traced (CANIO_TRACE) under wine against the driver, then the Linux
#     TARGET replaying that trace (CANIO_REPLAY); and the Linux TARGET traced
#     on its in-process cards, then WINDOWS-PROGRAM replaying that trace
#     under wine in a prefix without the driver. Each replay prints what the
#     recorded run printed and serves every recorded op. A recording cut in
#     half gives one message, and no call reaches the cards.
#   compare.sh latin1 TARGET PATH WINDOWS-PROGRAM [ARGUMENT...]
#     a driver registration of texts above ASCII (its key's name and its
#     device names) in the unit tests' prefix: WINDOWS-PROGRAM traced under
#     wine, then the Linux TARGET replaying that trace, which must serve it
#     byte for byte.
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

# replayed LABEL SUMMARY-FILE: fails unless replay served the whole recording.
replayed() {
  if ! grep -q "first mismatch: none; 0 ops left unused" "$2"; then
    cat "$2"
    echo "FAIL: $1 did not replay the whole recording"
    exit 1
  fi
}

if [ "$mode" = replay ]; then
  windows_name=$(basename "$program")
  # The Windows side sees the Unix file system as drive Z:.
  CANIO_TRACE="Z:$(echo "$tmp/wine.jsonl" | tr / '\\')" "$root/scripts/wine-driver-run" "$program" "$@" \
    > "$tmp/wine.raw" 2> "$tmp/wine.err" || { cat "$tmp/wine.raw" "$tmp/wine.err"; echo "FAIL: $windows_name failed under wine"; exit 1; }
  tr -d '\r' < "$tmp/wine.raw" > "$tmp/wine"
  CANIO_REPLAY="$tmp/wine.jsonl" "$linux_build/$path" "$@" > "$tmp/linux" 2> "$tmp/linux.err" ||
    { cat "$tmp/linux" "$tmp/linux.err"; echo "FAIL: $target failed replaying the wine recording"; exit 1; }
  same "$windows_name (wine, canio-vcard.sys, traced)" "$tmp/wine" "$target (Linux, replaying it)" "$tmp/linux"
  replayed "$target (Linux)" "$tmp/linux.err"

  # A recording cut inside a line, as by a host that ended mid-write: the
  # line is named once as lost, the calls before the one it cut short are
  # served from the recording and the rest fail (replay passes none on).
  head -c "$(($(wc -c < "$tmp/wine.jsonl") / 2))" "$tmp/wine.jsonl" > "$tmp/cut.jsonl"
  CANIO_REPLAY="$tmp/cut.jsonl" "$linux_build/$path" "$@" > "$tmp/cut" 2> "$tmp/cut.err" || true
  if [ "$(grep -c "^canio replay: $tmp/cut.jsonl:[0-9]*: a line cut short, taken as lost" "$tmp/cut.err")" != 1 ] ||
     ! grep -q "^canio replay: $tmp/cut.jsonl: .* past the end of the recording" "$tmp/cut.err"; then
    cat "$tmp/cut" "$tmp/cut.err"
    echo "FAIL: a cut recording did not name its cut line once, or served a call past it"
    exit 1
  fi

  CANIO_TRACE="$tmp/linux.jsonl" "$linux_build/$path" "$@" > "$tmp/linux" 2> "$tmp/linux.err" ||
    { cat "$tmp/linux" "$tmp/linux.err"; echo "FAIL: $target failed on Linux"; exit 1; }
  CANIO_REPLAY="Z:$(echo "$tmp/linux.jsonl" | tr / '\\')" "$root/scripts/wine-run" "$program" "$@" \
    > "$tmp/wine.raw" 2> "$tmp/wine.err" || { cat "$tmp/wine.raw" "$tmp/wine.err"; echo "FAIL: $windows_name failed replaying under wine"; exit 1; }
  tr -d '\r' < "$tmp/wine.raw" > "$tmp/wine"
  tr -d '\r' < "$tmp/wine.err" > "$tmp/wine.summary"
  same "$target (Linux, in-process cards, traced)" "$tmp/linux" "$windows_name (wine, no driver, replaying it)" "$tmp/wine"
  replayed "$windows_name (wine)" "$tmp/wine.summary"
  echo "$(wc -l < "$tmp/linux") lines, the same replayed on either system; $(grep -c '"op"' "$tmp/wine.jsonl") and $(grep -c '"op"' "$tmp/linux.jsonl") recorded ops"
  exit 0
fi

if [ "$mode" = latin1 ]; then
  # The unit tests' prefix, which has no driver and no registration: the
  # registration's devices are not there, and their opens fail with their
  # names as the system gave them (the ANSI code page's bytes). The program
  # runs alone in the prefix while the registration is there, and the
  # vendor's key goes with it afterwards.
  vendor='HKLM\SOFTWARE\ZELKOR AB'
  key="$vendor\\CANDriver 1.0\\Drivers\\Karten für Tests"
  if "$root/scripts/wine-run" reg query "$vendor" > /dev/null 2>&1; then
    echo "FAIL: the unit tests' prefix holds a registration already"
    exit 1
  fi
  trap '"$root/scripts/wine-run" reg delete "$vendor" /f >/dev/null 2>&1 || true; rm -rf "$tmp"' EXIT
  for value in "DriverName /t REG_SZ /d vcän" "MaxCards /t REG_DWORD /d 1"; do
    # shellcheck disable=SC2086 # the value's words
    "$root/scripts/wine-run" reg add "$key" /v $value /f > "$tmp/reg.log" 2>&1 || { cat "$tmp/reg.log"; echo "FAIL: reg add"; exit 1; }
  done
  CANIO_TRACE="Z:$(echo "$tmp/wine.jsonl" | tr / '\\')" "$root/scripts/wine-run" "$program" "$@" \
    > "$tmp/wine.raw" 2> "$tmp/wine.err" || true
  tr -d '\r' < "$tmp/wine.raw" > "$tmp/wine"
  grep -q 'vc\\u00e4n0\.info\|vcän0\.info' "$tmp/wine.jsonl" ||
    { grep '"open"' "$tmp/wine.jsonl"; echo "FAIL: the trace holds no open of the registration's device"; exit 1; }
  CANIO_REPLAY="$tmp/wine.jsonl" "$linux_build/$path" "$@" > "$tmp/linux" 2> "$tmp/linux.err" || true
  for side in linux wine; do
    sed 's/^{"library": {"path": "[^"]*"/{"library": {"path": ""/' "$tmp/$side" > "$tmp/$side.json"
  done
  same "$(basename "$program") (wine, traced)" "$tmp/wine.json" "$target (Linux, replaying it)" "$tmp/linux.json"
  replayed "$target (Linux)" "$tmp/linux.err"
  echo "a registration above ASCII recorded under wine replays on Linux: $(grep -c '"op"' "$tmp/wine.jsonl") ops served"
  exit 0
fi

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
