#!/usr/bin/env python3
"""Processes of several systems tracing into one file at once: Windows hosts
under wine (each --windows command, typically in a prefix of its own, so
with a wine server of its own) and Linux hosts (each --linux command), all
canio_busy_host, which prints how many export calls it made. The Linux
hosts start once every Windows host has written its session line, so that
all of them write at once. Then every line of the file must parse, each
export line be followed by its own op lines, the file hold one session
line per process, and the export lines be as many as the calls made: a
record that another process split or overwrote shows as a line that does
not parse, one out of place, or one missing.

usage: shared_trace.py [--windows "COMMAND"]... [--linux "COMMAND"]...
A command whose program is missing (a build not made) skips the test.
"""
import argparse
import json
import os
import re
import shlex
import subprocess
import sys
import tempfile
import time


def check(path, processes, calls):
    with open(path, "rb") as f:
        lines = f.read().split(b"\n")
    if lines[-1] == b"":
        lines.pop()
    sessions = exports = ops_left = 0
    for number, line in enumerate(lines, 1):
        try:
            r = json.loads(line)
        except ValueError:
            return "line %d does not parse: %r" % (number, line[:120])
        kind = "session" if "canio_trace" in r else "export" if "export" in r else "op" if "op" in r else "other"
        if (kind == "op") != (ops_left > 0):
            return "line %d: a %s line out of place" % (number, kind)
        if kind == "session":
            sessions += 1
        elif kind == "export":
            exports += 1
            ops_left = r["ops"]
        elif kind == "op":
            ops_left -= 1
    if ops_left:
        return "the last block lacks %d op lines" % ops_left
    if sessions != processes:
        return "%d session lines for %d processes" % (sessions, processes)
    if exports != calls:
        return "%d export lines for %d export calls" % (exports, calls)
    return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--windows", action="append", default=[])
    parser.add_argument("--linux", action="append", default=[])
    args = parser.parse_args()
    commands = [(True, shlex.split(c)) for c in args.windows] + [(False, shlex.split(c)) for c in args.linux]
    for _, command in commands:
        if not any(os.path.isfile(word) and os.path.basename(word).startswith("canio_busy_host") for word in command):
            print("skipped: no canio_busy_host in %s (build it first)" % " ".join(command))
            return 77
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "shared.jsonl")
        started = []
        for windows, command in commands:
            if not windows and started:
                # The Linux hosts start once each Windows host has its session line.
                deadline = time.monotonic() + 120
                while time.monotonic() < deadline:
                    if os.path.exists(path) and open(path, "rb").read().count(b'"canio_trace"') >= len(started):
                        break
                    time.sleep(0.05)
            env = dict(os.environ, CANIO_TRACE=("Z:" + path) if windows else path)
            for name in ("CANIO_REPLAY", "CANIO_FAULTS"):
                env.pop(name, None)
            out = tempfile.TemporaryFile()  # a file: a wineserver keeps its output open a while
            started.append((command, out, subprocess.Popen(command, stdout=out, stderr=subprocess.STDOUT, env=env)))
        calls, failed = 0, False
        for command, out, process in started:
            code = process.wait(timeout=300)
            out.seek(0)
            said = out.read().decode("utf-8", "replace")
            made = re.findall(r"^(\d+) export calls", said, re.M)
            if code == 75:
                print("skipped: the driver's prefix is held by another run:\n" + said)
                return 77
            if code != 0 or not made:
                print("FAIL: %s (exit %d):\n%s" % (" ".join(command), code, said))
                failed = True
            else:
                calls += int(made[-1])
        if failed:
            return 1
        wrong = check(path, len(started), calls)
        size = os.path.getsize(path)
    if wrong:
        print("FAIL: %d processes tracing into one file: %s" % (len(started), wrong))
        return 1
    print("%d processes (%d under wine) tracing into one file: %d export calls, %d export lines, every line whole "
          "and in its block (%d bytes)" % (len(started), len(args.windows), calls, calls, size))
    return 0


if __name__ == "__main__":
    sys.exit(main())
