#!/usr/bin/env python3
"""Two processes tracing into one file: runs PROGRAM (canio_threads with
--spawn, which starts a second copy of itself) with CANIO_TRACE naming one
file, then checks that every line of the file parses, that it holds one
session line per process, and that each export line is followed by its own
op lines, whole: a block that another process's write split, or a line two
writes overwrote, shows as a line that does not parse or one out of place.

usage: check_shared_file.py [--windows] -- PROGRAM [ARGUMENT...]
--windows: PROGRAM runs a Windows program under wine, which sees the file
under drive Z:.
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile


def check(lines):
    """The lines that do not parse, and the first line out of place."""
    records, broken = [], 0
    for line in lines:
        try:
            records.append(json.loads(line))
        except ValueError:
            broken += 1
            records.append(None)
    if broken:
        return "%d of %d lines do not parse" % (broken, len(lines))
    sessions, blocks, ops_left = [], 0, 0
    for number, r in enumerate(records, 1):
        kind = "session" if "canio_trace" in r else "export" if "export" in r else "op" if "op" in r else None
        if (kind == "op") != (ops_left > 0):
            return "line %d: %s line where %s" % (
                number, kind, "an op line should be" if ops_left else "an op line cannot be")
        if kind == "session":
            sessions.append(r["pid"])
        elif kind == "export":
            ops_left = r["ops"]
            blocks += 1
        else:
            ops_left -= 1
    if ops_left:
        return "the last block lacks %d op lines" % ops_left
    if len(sessions) != 2 or sessions[0] == sessions[1]:
        return "sessions of processes %s, not two" % sessions
    if blocks < 1000:
        return "only %d export blocks: too few to show anything" % blocks
    return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--windows", action="store_true")
    parser.add_argument("program", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    command = args.program[1:] if args.program[:1] == ["--"] else args.program
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "shared.jsonl")
        env = dict(os.environ, CANIO_TRACE=("Z:" + path) if args.windows else path)
        env.pop("CANIO_REPLAY", None)
        # Files, not pipes: a wineserver keeps its output open for a while.
        with tempfile.TemporaryFile() as out:
            code = subprocess.run(command, stdout=out, stderr=subprocess.STDOUT, env=env, timeout=600).returncode
            out.seek(0)
            said = out.read().decode("utf-8", "replace")
        if code != 0:
            print(said)
            print("FAIL: the program failed (exit %d)" % code)
            return 1
        with open(path, "rb") as f:
            lines = [l.rstrip(b"\r") for l in f.read().split(b"\n")]
    if lines and lines[-1] == b"":
        lines.pop()
    wrong = check(lines)
    if wrong:
        print("FAIL: two processes tracing into one file: %s" % wrong)
        return 1
    print("two processes tracing into one file: %d lines, every one whole and in its block" % len(lines))
    return 0


if __name__ == "__main__":
    sys.exit(main())
