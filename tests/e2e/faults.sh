#!/bin/sh
# CANIO_FAULTS on the shipped library, as a host loads it (faults_host.c):
# the three uses the README shows, the trace's mark of the injected answer,
# and a rule that cannot be read, after which no call reaches the cards.
#
#   faults.sh linux PROGRAM   on Linux, against the in-process virtual cards
#   faults.sh wine PROGRAM    the Windows program under wine, against the
#                             virtual card driver (scripts/wine-driver-run)
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
mode=$1 program=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# run RULES CHANNEL COUNT: the host's output in $tmp/out, its messages in
# $tmp/err, its exit status in $status.
run() {
  status=0
  if [ "$mode" = wine ]; then
    CANIO_FAULTS=$1 "$root/scripts/wine-driver-run" "$program" "$2" "$3" > "$tmp/out.raw" 2> "$tmp/err.raw" || status=$?
    tr -d '\r' < "$tmp/out.raw" > "$tmp/out"
    tr -d '\r' < "$tmp/err.raw" > "$tmp/err"
  else
    CANIO_FAULTS=$1 "$program" "$2" "$3" > "$tmp/out" 2> "$tmp/err" || status=$?
  fi
}

# expect WHAT STATUS: the output is the here-document, the exit status STATUS.
expect() {
  cat > "$tmp/expected"
  if [ "$status" != "$2" ] || ! diff -u --label expected --label "$1" "$tmp/expected" "$tmp/out"; then
    cat "$tmp/out" "$tmp/err"
    echo "FAIL: $1 (exit status $status)"
    exit 1
  fi
}

# The second set_bitrate of the host fails as a hardware error; traced, the
# trace marks that answer, and only it.
trace=$tmp/host.jsonl
[ "$mode" = wine ] && export CANIO_TRACE="Z:$(echo "$trace" | tr / '\\')" || export CANIO_TRACE="$trace"
run 'request=IOCTL_CANIO_SET_BITRATE,nth=2,error=31' vcan0a 3
unset CANIO_TRACE
expect "the second set_bitrate" 0 <<'END'
channels: vcan0a vcan0b vcan1a vcan1b
open vcan0a: CANIO_OK
set_bitrate 1: CANIO_OK
set_bitrate 2: CANIO_FAIL, canio_get_last_error CANIO_ERR_HARDWARE
set_bitrate 3: CANIO_OK
END
marked=$(grep -c '"injected":true' "$trace" || true)
if [ "$marked" != 1 ] || ! grep '"injected":true' "$trace" | grep -q '"name":"IOCTL_CANIO_SET_BITRATE".*"ok":false.*"last_error":31}'; then
  grep '"injected"' "$trace" || true
  echo "FAIL: the trace does not mark exactly the one injected set_bitrate ($marked marked)"
  exit 1
fi

# Channel vcan0b is in use by another program: after the table's build has
# opened it once, each of its instances refuses as a held one does.
run 'open=\\.\vcan0b.*,from=2,error=ERROR_ACCESS_DENIED' vcan0b 1
expect "vcan0b in use" 0 <<'END'
channels: vcan0a vcan0b vcan1a vcan1b
open vcan0b: CANIO_FAIL, canio_get_last_error CANIO_ERR_ACCESS_DENIED
END

# The info device of card 1 is missing: the table holds card 0's channels.
run 'open=\\.\vcan1.info,error=ERROR_FILE_NOT_FOUND' vcan0a 1
expect "card 1's info device missing" 0 <<'END'
channels: vcan0a vcan0b
open vcan0a: CANIO_OK
set_bitrate 1: CANIO_OK
END

# A rule that cannot be read: one message naming it, and no call reaches
# the cards, so that a host test that meant to inject does not pass.
run 'request=SET_BITRAT,nth=2,error=31' vcan0a 3
expect "a rule that cannot be read" 1 <<'END'
canio_build_channel_list: CANIO_FAIL, canio_get_last_error CANIO_ERR_HARDWARE
END
if [ "$(grep -c '^canio faults: ' "$tmp/err")" != 1 ] ||
   ! grep -q '^canio faults: CANIO_FAULTS rule 1 "request=SET_BITRAT,nth=2,error=31": no request is named "SET_BITRAT"; no call reaches the system: each fails with error 31 (ERROR_GEN_FAILURE)$' "$tmp/err"; then
  cat "$tmp/err"
  echo "FAIL: a rule that cannot be read did not give one message naming it"
  exit 1
fi
echo "CANIO_FAULTS ($mode): the second set_bitrate, vcan0b in use, card 1's info device missing, the trace's mark, a bad rule"
