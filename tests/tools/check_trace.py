#!/usr/bin/env python3
"""Runs canio-trace on a small trace and checks what it prints and how it
exits: the table, each filter, --json, --check on valid and broken files and
on an endless input, --follow on a file a host is still writing, that is
truncated, replaced or not there yet, and bad usage.

usage: check_trace.py CANIO-TRACE
"""
import os
import subprocess
import sys
import tempfile
import time

SESSION = ('{"canio_trace":2,"library":"0.1.0","system":"windows","pid":7,'
           '"started":"2026-12-24T00:00:00Z"}')
TRACE = [
    SESSION,
    '{"op":"tick","value":5,"last_error":0}',
    '{"export":"canio_open_channel","thread":11,"start_us":1500003,"dur_us":9,"result":129,'
    '"last_error":2,"ops":2}',
    '{"op":"open","path":"\\\\\\\\.\\\\vcan0.0","handle":"0x40","last_error":0}',
    '{"op":"request","handle":"0x40","path":"\\\\\\\\.\\\\vcan0.0","code":"0x8000209c",'
    '"name":"IOCTL_CANIO_GET_CARD_INFO","in_len":0,"out_len":2,"in":null,"ok":false,"returned":0,'
    '"out":[],"last_error":2,"fields":{"out":{"card_text":"Virtual","version":3,"pad":"' + "00" * 40 + '",'
    '"key":"' + "01" * 20 + "ff" * 20 + '"}}}',
    '{"export":"canio_get_channel","thread":12,"start_us":1600000,"dur_us":1,"result":"0x7f00",'
    '"last_error":0,"ops":1}',
    '{"op":"request","handle":"0x44","path":"\\\\\\\\.\\\\vcan1.0","code":"0x80002004",'
    '"name":"IOCTL_CANIO_SET_MODE","in_len":1,"out_len":0,"in":"01","ok":true,"returned":0,'
    '"out":null,"last_error":0,"fields":{"in":{"mode":1}}}',
]


class Failure(Exception):
    pass


def run(tool, *args):
    try:
        r = subprocess.run([tool] + list(args), capture_output=True, text=True, timeout=60)
    except subprocess.TimeoutExpired:
        raise Failure("canio-trace %s: did not end" % " ".join(args))
    return r.returncode, r.stdout, r.stderr


def expect(result, code, present=(), absent=(), what=""):
    text = "\n  exit %d\n  stdout: %r\n  stderr: %r" % result
    if result[0] != code:
        raise Failure("%s: exit %d, expected %d%s" % (what, result[0], code, text))
    for p in present:
        if p not in result[1] + result[2]:
            raise Failure("%s: %r missing%s" % (what, p, text))
    for a in absent:
        if a in result[1]:
            raise Failure("%s: %r shown%s" % (what, a, text))


def write(path, lines, end="\n"):
    with open(path, "w") as f:
        f.write("\n".join(lines) + end)


def check_table_and_filters(tool, trace):
    # (options, exit, shown, not shown)
    cases = [
        ([], 0, ["session: windows, library 0.1.0, pid 7",
                 "1.500003      11        canio_open_channel -> 129 CANIO_ERR_NO_DEVICE",
                 'request IOCTL_CANIO_GET_CARD_INFO "\\\\.\\vcan0.0" code 0x8000209c in_len 0 out_len 2  '
                 'out: card_text="Virtual" version=3 pad=(40 zero bytes) '
                 'key=01010101010101010101010101010101...(40 bytes) -> failed, error 2 (ERROR_FILE_NOT_FOUND)',
                 "canio_get_channel -> 0x7f00", "tick -> 5",
                 'request IOCTL_CANIO_SET_MODE "\\\\.\\vcan1.0" code 0x80002004 in_len 1 out_len 0  in: mode=1 -> ok'],
         []),
        (["--export", "canio_get_channel"], 0, ["IOCTL_CANIO_SET_MODE"],
         ["canio_open_channel", "tick"]),
        (["--request", "IOCTL_CANIO_GET_CARD_INFO"], 0, ["canio_open_channel", "IOCTL_CANIO_GET_CARD_INFO"],
         ["open \"\\", "SET_MODE", "tick"]),
        (["--path", "\\\\.\\VCAN1.0"], 0, ["canio_get_channel", "SET_MODE"], ["canio_open_channel"]),
        (["--failures"], 0, ["canio_open_channel", "GET_CARD_INFO"], ["canio_get_channel", "tick"]),
        (["--export", "canio_close"], 1, [], ["canio_"]),
        (["--request", "IOCTL_CANIO_SET_MODE", "--failures"], 1, [], ["canio_"]),
    ]
    for options, code, shown, hidden in cases:
        expect(run(tool, *options, trace), code, shown, hidden, "canio-trace " + " ".join(options))


def check_json(tool, trace, folder):
    result = run(tool, "--json", "--request", "IOCTL_CANIO_SET_MODE", trace)
    expect(result, 0, what="--json")
    lines = result[1].splitlines()
    if lines != [TRACE[0]] + TRACE[5:7]:
        raise Failure("--json: not the session line and the chosen call's lines: %r" % lines)
    # The lines passed through are a trace of their own.
    chosen = os.path.join(folder, "chosen.jsonl")
    write(chosen, lines)
    expect(run(tool, "--check", chosen), 0, ["a valid trace"], what="--check of --json output")


def check_broken(tool, folder):
    cases = [
        (TRACE[:3], ":3: the trace ends inside the export on line 3: 2 of its op lines are missing"),
        (TRACE[:4] + ['{"op":"tick","val'], ":5: not JSON: "),
        (TRACE[1:], ":1: the trace does not start with a session line"),
    ]
    broken = os.path.join(folder, "broken.jsonl")
    for lines, error in cases:
        write(broken, lines)
        expect(run(tool, "--check", broken), 2, [broken + error], what="--check of a broken trace")
        expect(run(tool, broken), 2, [broken + error], what="table of a broken trace")
    expect(run(tool, "--check", os.path.join(folder, "absent.jsonl")), 2, ["cannot open"], what="absent file")
    # A call announcing more op lines than any host writes: canio-trace holds
    # a call's lines until its last one, and stops at 64 MiB of them.
    tick = '{"op":"tick","value":1,"last_error":0,"pad":"' + "x" * 1000 + '"}\n'
    with open(broken, "w") as f:
        f.write(TRACE[0] + "\n" + TRACE[2].replace('"ops":2', '"ops":4000000000') + "\n")
        f.write(tick * 70000)
    expect(run(tool, broken), 2, [broken + ":64099: the export on line 2 has more op lines than canio-trace holds"],
           what="a call of endless op lines")


class Follower:
    """canio-trace --follow running on a file, its output gathered."""

    def __init__(self, tool, path, *options):
        self.out = tempfile.TemporaryFile()
        self.p = subprocess.Popen([tool, "--follow"] + list(options) + [path], stdout=self.out,
                                  stderr=subprocess.STDOUT)

    def text(self):
        self.out.seek(0)
        return self.out.read().decode()

    def wait_for(self, text, count=1):
        deadline = time.time() + 20
        while time.time() < deadline:
            if self.text().count(text) >= count:
                return
            if self.p.poll() is not None:
                break
            time.sleep(0.1)
        raise Failure("--follow: %r not shown %d times; output: %r" % (text, count, self.text()))

    def stop(self):
        self.p.kill()
        self.p.wait()
        self.out.close()


def check_follow(tool, folder):
    live = os.path.join(folder, "live.jsonl")
    write(live, TRACE[:2])
    f = Follower(tool, live, "--export", "canio_get_channel")
    try:
        f.wait_for("session: windows")
        with open(live, "a") as out:
            # The host writes a call, and the next one's line in two pieces.
            out.write("\n".join(TRACE[2:6]) + "\n" + TRACE[6][:40])
            out.flush()
            time.sleep(0.5)
            out.write(TRACE[6][40:] + "\n")
        f.wait_for("SET_MODE")
        if "canio_open_channel" in f.text():
            raise Failure("--follow: the filter was not applied")
    finally:
        f.stop()


def check_follow_by_name(tool, folder):
    """As tail -F: a file not there yet is waited for; a truncated one, and
    another file put under the name, are read from their start as new
    traces, each said on the standard error."""
    live = os.path.join(folder, "named.jsonl")
    second = TRACE[0].replace('"pid":7', '"pid":8')
    third = TRACE[0].replace('"pid":7', '"pid":9')
    f = Follower(tool, live)
    try:
        f.wait_for("named.jsonl: cannot be opened for reading (No such file or directory); waiting for it")
        write(live, TRACE)
        f.wait_for("named.jsonl: has appeared; following it")
        f.wait_for("SET_MODE")
        # A new session of a host that truncated the file (shorter than what
        # was read): under the old session's header it would be a broken file.
        write(live, [second, TRACE[1]])
        f.wait_for("named.jsonl: file truncated; reading it from the start")
        f.wait_for("pid 8")
        f.wait_for("tick -> 5", 2)
        # Another file renamed over the name.
        write(live + ".new", [third] + TRACE[1:])
        os.rename(live + ".new", live)
        f.wait_for("named.jsonl: has been replaced; following the new file")
        f.wait_for("pid 9")
        f.wait_for("SET_MODE", 2)
        os.remove(live)
        f.wait_for("named.jsonl: has gone; waiting for it to come back")
        if f.p.poll() is not None:
            raise Failure("--follow ended: %r" % f.text())
    finally:
        f.stop()


# The reader's line limit (trace/format.h: twice the largest kept output and
# 2 MiB for the rest of a request).
MAX_LINE = 10 << 20


def check_endless(tool, folder):
    """An input without line breaks stops at the reader's line limit, at
    once, in every mode."""
    long_line = os.path.join(folder, "long.jsonl")
    with open(long_line, "w") as f:
        f.write(TRACE[0] + "\n" + "x" * (MAX_LINE + (1 << 20)))
    said = ":%d: longer than %d bytes"
    for options in (["--check"], [], ["--json"], ["--follow"]):
        expect(run(tool, *options, "/dev/zero"), 2, ["/dev/zero" + said % (1, MAX_LINE)],
               what="canio-trace %s /dev/zero" % " ".join(options))
        expect(run(tool, *options, long_line), 2, [long_line + said % (2, MAX_LINE)],
               what="canio-trace %s on a line longer than the limit" % " ".join(options))


def main():
    tool = sys.argv[1]
    with tempfile.TemporaryDirectory() as folder:
        trace = os.path.join(folder, "trace.jsonl")
        write(trace, TRACE)
        try:
            check_table_and_filters(tool, trace)
            check_json(tool, trace, folder)
            check_broken(tool, folder)
            check_follow(tool, folder)
            check_follow_by_name(tool, folder)
            check_endless(tool, folder)
            expect(run(tool, "--frobnicate", trace), 2, ["unknown option --frobnicate"], what="bad option")
            expect(run(tool), 2, ["no FILE given"], what="no file")
            expect(run(tool, "--help"), 0, ["--follow", "Exit status"], what="--help")
        except Failure as e:
            print("FAIL: " + str(e))
            return 1
    print("canio-trace: table, filters, --json, --check, --follow, endless input and usage as expected")
    return 0


if __name__ == "__main__":
    sys.exit(main())
