#!/bin/sh
# scripts/wine-driver-run never ends a program it did not start: a second run
# while a first one's program runs is refused (exit 75) and the first goes
# on to its end; so is a run while a program started with plain wine runs in
# the prefix. A session with only wine's own processes left is ended, so
# that the next run starts the driver afresh. WINEDEBUG is the caller's.
# usage: wine_driver_run.sh LONG-PROGRAM SHORT-PROGRAM
#   LONG-PROGRAM runs a few seconds (canio_threads.exe), SHORT-PROGRAM at
#   once (canio-info.exe); both Windows programs of the Windows build.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
long=$1 short=$2
run=$root/scripts/wine-driver-run
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() {
  echo "FAIL: $*"
  for f in "$tmp"/*; do [ -f "$f" ] && { echo "--- $(basename "$f")"; cat "$f"; }; done
  exit 1
}
long_run="--seconds 4 --workers 1 --instances numbered --no-reopen --no-refresh"

# program_started WHAT: waits until canio_threads runs in the prefix, for 60 s
# at the most.
program_started() {
  n=0
  until wine_programs | grep -q canio_threads; do
    n=$((n + 1))
    [ $n -lt 600 ] || fail "$1 did not start within 60 s"
    sleep 0.1
  done
}

# A second run while the first one's program runs.
# shellcheck disable=SC2086
"$run" "$long" $long_run > "$tmp/first.out" 2> "$tmp/first.err" &
first=$!
export WINEPREFIX="${CANIO_DRIVER_WINEPREFIX:-$root/build/wineprefix-driver}"
. "$root/scripts/wine-session.sh"
program_started "the first run's program"
status=0
"$run" "$short" > "$tmp/second.out" 2> "$tmp/second.err" || status=$?
[ "$status" = 75 ] || fail "the second run exited $status, not 75"
grep -q "is in use by another run: pid $first: wine-driver-run $long" "$tmp/second.err" ||
  fail "the second run did not name the first"
status=0
wait "$first" || status=$?
[ "$status" = 0 ] || fail "the first run's program ended with $status"

# A program started with plain wine in the prefix.
WINEPATH="Z:$(echo "${CANIO_WINDOWS_BUILD:-$root/build/windows}" | tr / '\\')" WINEDEBUG=-all \
  wine "$long" $long_run > "$tmp/plain.out" 2> "$tmp/plain.err" 8>&- &
plain=$!
program_started "the program started with wine"
status=0
"$run" "$short" > "$tmp/third.out" 2> "$tmp/third.err" || status=$?
[ "$status" = 75 ] || fail "a run beside a program started with wine exited $status, not 75"
grep -q "a program runs in the wine prefix" "$tmp/third.err" && grep -q "canio_threads" "$tmp/third.err" ||
  fail "the run did not name the program started with wine"
status=0
wait "$plain" || status=$?
[ "$status" = 0 ] || fail "the program started with wine ended with $status"

# Only wine's own processes are left (the driver's host): a run ends that
# session and goes ahead; the caller's WINEDEBUG reaches wine.
"$run" "$short" --version > "$tmp/fourth.out" 2> "$tmp/fourth.err" || fail "a run after the others failed"
grep -q "^library .*canio.dll, version " "$tmp/fourth.out" || fail "the last run printed no version"
WINEDEBUG=err+all,+loaddll "$run" "$short" --version > "$tmp/debug.out" 2> "$tmp/debug.err" ||
  fail "a run with WINEDEBUG set failed"
grep -q "Loaded.*canio.dll" "$tmp/debug.err" || fail "WINEDEBUG=+loaddll showed no DLL load"
echo "wine-driver-run: refuses beside a run and beside a program of plain wine, ends only wine's own session, keeps WINEDEBUG"
