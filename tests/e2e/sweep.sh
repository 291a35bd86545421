#!/bin/sh
# canio-trace sweep on a host with planted slips and on the same host
# written carefully (sweep_host.c).
#
#   sweep.sh linux CANIO_TRACE HOST   on Linux, against the in-process virtual
#                                     cards: the slips, the careful host with
#                                     --all and runs at once, a host that is
#                                     not deterministic, and the bad inputs
#   sweep.sh wine CANIO_TRACE HOST CANIO_TRACE.EXE
#                                     the Windows host under wine against the
#                                     virtual card driver, run by wine and by
#                                     the Windows canio-trace: the three slips
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
mode=$1 tool=$2 host=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

fail() {
  cat "$tmp/out" "$tmp/err" 2>/dev/null || true
  echo "FAIL: $1"
  exit 1
}

# sweep ARG...: the sweep's output in $tmp/out, its messages in $tmp/err,
# its exit status in $status.
sweep() {
  status=0
  if [ "$tool" = wine ]; then
    wine "$@" > "$tmp/out" 2> "$tmp/err" || status=$?
  else
    "$tool" sweep "$@" > "$tmp/out" 2> "$tmp/err" || status=$?
  fi
}

# faults_are WHAT: the fault lines of the output (the outcome, the rule, the
# export and the first sign) are the here-document.
faults_are() {
  cat > "$tmp/expected"
  # A sanitizer build reports the empty table's null pointer itself.
  grep -E '^(crashed|hung|leaked) ' "$tmp/out" |
    sed -e 's/: exit [0-9]*,/:/' -e 's/: SEGV on unknown address .*/: SIGSEGV/' \
        -e "s/: runtime error: member access within null pointer of type 'struct canio_channel_entry'\$/: SIGSEGV/" \
      > "$tmp/faults" || true
  diff -u --label expected --label "$1" "$tmp/expected" "$tmp/faults" || fail "$1"
}

if [ "$mode" = wine ]; then
  # sweep.sh wine LINUX-CANIO-TRACE HOST.EXE WINDOWS-CANIO-TRACE.EXE
  windows_tool=$4
  if [ ! -x "$tool" ]; then
    echo "skipped: no Linux build's canio-trace at $tool"
    exit 77
  fi
  # The driver's prefix held, its session started afresh with the driver,
  # as wine-driver-run runs a program; then the sweep runs wine in it, one
  # run at a time (runs at once would share the driver's instances).
  export WINEPREFIX="${CANIO_DRIVER_WINEPREFIX:-$root/build/wineprefix-driver}"
  export WINEDEBUG="${WINEDEBUG--all}" WINEDLLOVERRIDES="mscoree,mshtml="
  . "$root/scripts/wine-session.sh"
  hold_driver_prefix sweep.sh
  "$root/scripts/wine-driver-setup" ${CANIO_DRIVER:+"$CANIO_DRIVER"} >&2
  stop_wine_session sweep.sh
  # The session and the driver start before the sweep, so that its first run
  # bears no start-up of wine's own.
  wine cmd /c exit 8>&- >/dev/null 2>&1 || true
  # Every slip under wine: the empty table's crash is wine's unhandled
  # exception, the hung run's process group (or job) is ended.
  slips_under_wine() {
    cat <<END
crashed  reg_open=SOFTWARE\ZELKOR AB\CANDriver 1.0\Drivers,nth=1,error=ERROR_FILE_NOT_FOUND  in canio_build_channel_list: $1
crashed  reg_open=Virtual cards,nth=1,error=ERROR_FILE_NOT_FOUND  in canio_build_channel_list: $1
leaked   request=IOCTL_CANIO_SET_BITRATE,nth=1,error=ERROR_GEN_FAILURE  in canio_set_bitrate: vcan0a instance 2 left open (opened by canio_open_channel)
hung     request=IOCTL_CANIO_READ_CLOCK,nth=1,error=ERROR_GEN_FAILURE  in canio_read_clock: ran 8 s, ended with all it started
END
  }
  sweep --jobs 1 --timeout 8 -- wine "$host" slips 8>&-
  [ "$status" = 1 ] || fail "the sweep by wine exits $status, not 1"
  slips_under_wine "Unhandled page fault on read access to 0000000000000048" | faults_are "the slips, the host run by wine"
  grep -q "^         CANIO_FAULTS='request=IOCTL_CANIO_SET_BITRATE,nth=1,error=ERROR_GEN_FAILURE' wine " "$tmp/out" ||
    fail "no command line reproduces the leak"

  # The Windows canio-trace.exe runs the host itself, in a job object.
  tool=wine
  sweep "$windows_tool" sweep --jobs 1 --timeout 8 -- "Z:$(echo "$host" | tr / '\\')" slips 8>&-
  tr -d '\r' < "$tmp/out" > "$tmp/out.unix" && mv "$tmp/out.unix" "$tmp/out"
  [ "$status" = 1 ] || fail "the sweep of canio-trace.exe exits $status, not 1"
  slips_under_wine EXCEPTION_ACCESS_VIOLATION | faults_are "the slips, the host run by canio-trace.exe"
  echo "canio-trace sweep (wine): the three slips, the host run by wine and by canio-trace.exe"
  exit 0
fi

# The three slips, each at its point; the clean points on one line.
sweep --timeout 2 --json "$tmp/slips.json" -- "$host" slips
[ "$status" = 1 ] || fail "the sweep of the slips exits $status, not 1"
faults_are "the slips" <<'END'
crashed  reg_open=SOFTWARE\ZELKOR AB\CANDriver 1.0\Drivers,nth=1,error=ERROR_FILE_NOT_FOUND  in canio_build_channel_list: SIGSEGV
crashed  reg_open=Virtual cards,nth=1,error=ERROR_FILE_NOT_FOUND  in canio_build_channel_list: SIGSEGV
leaked   request=IOCTL_CANIO_SET_BITRATE,nth=1,error=ERROR_GEN_FAILURE  in canio_set_bitrate: vcan0a instance 2 left open (opened by canio_open_channel)
hung     request=IOCTL_CANIO_READ_CLOCK,nth=1,error=ERROR_GEN_FAILURE  in canio_read_clock: ran 2 s, ended with all it started
END
grep -q "^         CANIO_FAULTS='request=IOCTL_CANIO_SET_BITRATE,nth=1,error=ERROR_GEN_FAILURE' $host slips\$" "$tmp/out" ||
  fail "no command line reproduces the leak"
[ "$(grep -c '^clean ' "$tmp/out")" = 1 ] || fail "the clean points are not one line"
python3 - "$tmp/slips.json" <<'END' || fail "the slips' --json"
import json, sys
points = [json.loads(line) for line in open(sys.argv[1])]
outcomes = sorted(p["outcome"] for p in points if p["outcome"] != "clean")
assert outcomes == ["crashed", "crashed", "hung", "leaked"], outcomes
for p in points:
    assert set(p) >= {"rule", "outcome", "exit", "detail", "reached"}, p
    assert p["reached"] is True, p
    assert (p["exit"] is None) == (p["outcome"] in ("crashed", "hung")), p
END
# What a rule fails is the occurrence itself: failing the leaked instance's
# reproducing rule by hand gives the same leak.
CANIO_FAULTS='request=IOCTL_CANIO_SET_BITRATE,nth=1,error=ERROR_GEN_FAILURE' "$host" slips > "$tmp/by-hand" || true
grep -q '^set_bitrate: CANIO_ERR_HARDWARE$' "$tmp/by-hand" || fail "the reproducing rule does not fail set_bitrate"

# The careful host: every occurrence of every operation clean, three runs
# at once (each waits for the other two), each with a trace of its own that
# shows its own injected answer.
SWEEP_HOST_GATHER="$tmp/gathered:3" sweep --all --jobs 3 --json "$tmp/careful.json" -- "$host" careful
[ "$status" = 0 ] || fail "the sweep of the careful host exits $status, not 0"
grep -q '^canio-trace sweep: every point clean$' "$tmp/out" || fail "the careful host is not said to be clean"
python3 - "$tmp/careful.json" "$tmp/out" <<'END' || fail "the careful host's --json"
import json, re, sys
points = [json.loads(line) for line in open(sys.argv[1])]
# --all: one point for each operation a rule can fail.
total = int(re.search(r"(\d+) points of (\d+) operations", open(sys.argv[2]).read()).group(2))
assert len(points) == total and total > 20, (len(points), total)
assert len({p["rule"] for p in points}) == total
assert all(p["outcome"] == "clean" and p["reached"] for p in points), [p for p in points if not p["reached"]]
assert any(",nth=2," in p["rule"] for p in points)
# Each rule failed its occurrence under its point's export: the second open
# of vcan0a.2 is canio_open_channel's, not the table's.
assert not any("answered a call in" in p["detail"] for p in points), points
assert {"rule": "open=\\\\.\\vcan0a.2,nth=2,error=ERROR_FILE_NOT_FOUND", "export": "canio_open_channel"}.items() <= \
    [p for p in points if p["rule"].startswith("open=\\\\.\\vcan0a.2,nth=2,")][0].items()
END
# --max and the filters narrow the points.
sweep --max 2 --request set_bitrate,read_clock --channel vcan0a -- "$host" careful
[ "$status" = 0 ] && grep -q '^canio-trace sweep: 2 points of ' "$tmp/out" || fail "--max 2 with filters"
sweep --all --channel '!vcan1*' --json "$tmp/channel.json" -- "$host" careful
python3 - "$tmp/channel.json" <<'END' || fail "--channel with '!'"
import json, sys
rules = [json.loads(line)["rule"] for line in open(sys.argv[1])]
assert any("vcan0a.2" in r for r in rules) and not any("vcan1a" in r or "vcan1b" in r for r in rules), rules
END
sweep --all --path '\\.\vcan0a.2' --error ERROR_ACCESS_DENIED --json "$tmp/path.json" -- "$host" careful
python3 - "$tmp/path.json" <<'END' || fail "--path with --error"
import json, sys
points = [json.loads(line) for line in open(sys.argv[1])]
assert points and all("vcan0a.2" in p["rule"] or p["rule"].startswith("request=") for p in points), points
assert all(p["rule"].endswith(",error=ERROR_ACCESS_DENIED") for p in points), points
END

# A host that makes other operations each run is named, and the sweep goes
# on only with --force.
sweep -- "$host" counted "$tmp/count"
[ "$status" = 2 ] && [ "$(wc -l < "$tmp/err")" = 1 ] || fail "a host that is not deterministic: exit $status, not 2"
grep -q '^canio-trace sweep: the command is not deterministic: its two first runs part at operation 29 a rule can fail: the first run made request IOCTL_CANIO_READ_CLOCK .*, the second request IOCTL_CANIO_SET_BITRATE .*(--force goes on)$' "$tmp/err" ||
  fail "the first difference is not named"
sweep --force -- "$host" counted "$tmp/count"
[ "$status" != 2 ] || fail "--force does not go on"

# Each bad input: one message and exit 2.
printf '#!/bin/sh\nkill -SEGV $$\n' > "$tmp/crashes"
chmod +x "$tmp/crashes"
while IFS='|' read -r what message args; do
  case $what in ''|'#'*) continue ;; esac
  eval "set -- $args"
  if [ "$what" = "CANIO_FAULTS set" ]; then
    status=0
    CANIO_FAULTS='request=*,error=31' "$tool" sweep "$@" > "$tmp/out" 2> "$tmp/err" || status=$?
  else
    sweep "$@"
  fi
  messages=$(grep -c '^canio-trace sweep: ' "$tmp/err" || true)
  if [ "$status" != 2 ] || [ "$messages" != 1 ] || ! grep -q "^canio-trace sweep: .*$message" "$tmp/err"; then
    fail "$what: exit $status, $messages messages, none saying \"$message\""
  fi
done <<END
no command|no COMMAND given|--
a command that does not exist|command not found|-- "$tmp/no-such-command"
a first run that crashes|already fails, with no fault injected: crashed, SIGSEGV|-- "$tmp/crashes"
a first run that fails|already fails, with no fault injected: exit 2|-- "$host" nonsense
an unwritable --json|cannot write $tmp/none/x.json|--json "$tmp/none/x.json" -- "$host" careful
a bad --error|is neither a number nor the name of a system error|--error ERROR_NO_SUCH -- "$host" careful
a bad --jobs|is not a count from 1|--jobs 0 -- "$host" careful
an unknown option|unknown option --frobnicate|--frobnicate -- "$host" careful
CANIO_FAULTS set|CANIO_FAULTS is set|-- "$host" careful
END
echo "canio-trace sweep (linux): the slips found, the careful host clean with runs at once, a host not deterministic named, the bad inputs"
