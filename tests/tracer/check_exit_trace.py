#!/usr/bin/env python3
"""exit() while threads are inside traced exports, many times into one
file: runs `LIFECYCLE LIBRARY exit-child plain|handler` RUNS times with
CANIO_TRACE naming one file, then reads the file with canio-trace --check.
A process that ends in the middle of a write may leave its last line cut
short; that costs that line only: every other line parses, the reader
names each cut line once, and every run's session is read.

usage: check_exit_trace.py CANIO_TRACE_TOOL LIFECYCLE LIBRARY [RUNS]
"""
import json
import os
import subprocess
import sys
import tempfile


def main():
    tool, lifecycle, library = sys.argv[1:4]
    runs = int(sys.argv[4]) if len(sys.argv) > 4 else 40
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "exit.jsonl")
        env = dict(os.environ, CANIO_TRACE=path)
        for name in ("CANIO_REPLAY", "CANIO_FAULTS"):
            env.pop(name, None)
        for run in range(runs):
            how = "handler" if run % 2 else "plain"
            done = subprocess.run([lifecycle, library, "exit-child", how], env=env, timeout=60,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            if done.returncode != 0:
                print("FAIL: run %d (%s) ended with %d: %s" % (run, how, done.returncode, done.stderr.decode()))
                return 1
        with open(path, "rb") as f:
            lines = f.read().split(b"\n")
        check = subprocess.run([tool, "--check", path], stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)
    if lines and lines[-1] == b"":
        lines.pop()
    broken, sessions = 0, 0
    for line in lines:
        try:
            sessions += "canio_trace" in json.loads(line)
        except ValueError:
            broken += 1
    said = check.stdout.decode()
    named = said.count("a line cut short")
    print("%d runs, %d lines, %d sessions, %d lines cut short" % (runs, len(lines), sessions, broken))
    if check.returncode != 0 or not said.rstrip().endswith(": a valid trace"):
        print("FAIL: canio-trace --check: exit %d\n%s%s" % (check.returncode, said, check.stderr.decode()))
        return 1
    if sessions != runs:
        print("FAIL: %d session lines for %d runs" % (sessions, runs))
        return 1
    if named != broken:
        print("FAIL: %d lines do not parse, %d named as cut short:\n%s" % (broken, named, said))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
