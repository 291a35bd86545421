#!/usr/bin/env python3
"""Runs canio-info as a user runs it, with CANIO_TRACE set as the library
loads: the output is the same as without it, the file holds a session line
and whole, parseable export blocks, "-" writes the trace to the standard
error, and a file that cannot be opened gives one message and no trace.

usage: check_load.py [--emulator PROGRAM] CANIO_INFO
--emulator runs the Windows program (scripts/wine-run); the Windows library
then finds no card, and its trace holds the registry reads that found none.
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile


def run(command, trace):
    env = dict(os.environ)
    env.pop("CANIO_TRACE", None)
    env.pop("CANIO_REPLAY", None)
    if trace is not None:
        env["CANIO_TRACE"] = trace
    # Files, not pipes: a wineserver keeps its output open for a while.
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        code = subprocess.run(command, stdout=out, stderr=err, env=env, timeout=120).returncode
        texts = []
        for f in (out, err):
            f.seek(0)
            texts.append(f.read().decode("utf-8").replace("\r\n", "\n"))
        return code, texts[0], texts[1]


def check_blocks(lines, system):
    """Every line is JSON: one session line, then export lines each followed
    by as many op lines as it says."""
    records = [json.loads(line) for line in lines]
    assert records, "no trace"
    session = records[0]
    assert session.get("canio_trace") == 2 and session.get("system") == system, session
    exports = []
    i = 1
    while i < len(records):
        r = records[i]
        assert "export" in r, "line %d is not an export line: %s" % (i + 1, lines[i])
        ops = records[i + 1:i + 1 + r["ops"]]
        assert len(ops) == r["ops"] and all("op" in o for o in ops), "line %d: block cut" % (i + 1)
        exports.append(r["export"])
        i += 1 + r["ops"]
    assert "canio_build_channel_list" in exports, exports
    return records


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--emulator")
    parser.add_argument("tool")
    args = parser.parse_args()
    command = ([args.emulator] if args.emulator else []) + [args.tool, "--json"]
    system = "windows" if args.emulator else "linux"

    plain = run(command, None)
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "host.jsonl")
        traced = run(command, path)
        assert traced == plain, "traced %r, untraced %r" % (traced, plain)
        with open(path, encoding="utf-8") as f:
            records = check_blocks(f.read().splitlines(), system)
        if not args.emulator:
            assert os.stat(path).st_mode & 0o777 == 0o600, oct(os.stat(path).st_mode)
            assert any(r.get("op") == "request" and r.get("fields") for r in records), "no decoded request"

        to_stderr = run(command, "-")
        assert to_stderr[:2] == plain[:2], to_stderr
        check_blocks([l for l in to_stderr[2].splitlines() if l.startswith("{")], system)

        missing = run(command, os.path.join(folder, "no-such-folder", "host.jsonl"))
        assert missing[:2] == plain[:2], missing
        # One line more than without the variable (canio-info says no card
        # answered where there is none).
        said = [l for l in missing[2].splitlines() if l not in plain[2].splitlines()]
        assert len(said) == 1 and said[0].startswith("canio: "), missing[2]
    print("trace at load: 1 passed, 0 failed")


if __name__ == "__main__":
    try:
        main()
    except AssertionError as e:
        print("FAIL: %s" % e)
        sys.exit(1)
