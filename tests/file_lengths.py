#!/usr/bin/env python3
"""No file of src/ or tools/ is longer than 550 lines: a unit that grows past
it is split by what it does, with a small header for what the pieces share.
Fails on a longer file that is not among the exceptions listed here.

usage: file_lengths.py SOURCE_DIR
"""
import pathlib
import sys

LIMIT = 550
# Longer for now, each until it is split.
EXCEPTIONS = set()

root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
failed, files = [], 0
for top in ("src", "tools"):
    for path in sorted((root / top).rglob("*")):
        if not path.is_file():
            continue
        files += 1
        where = path.relative_to(root).as_posix()
        lines = len(path.read_bytes().splitlines())
        if lines > LIMIT and where not in EXCEPTIONS:
            failed.append("%s: %d lines, over %d: split it by what it does" % (where, lines, LIMIT))
        elif lines <= LIMIT and where in EXCEPTIONS:
            print("note: %s is %d lines now: drop it from EXCEPTIONS (tests/file_lengths.py)" % (where, lines))
for f in failed:
    print("FAIL: " + f)
if failed:
    sys.exit(1)
print("%d files of at most %d lines (but %s)" % (files, LIMIT, ", ".join(sorted(EXCEPTIONS)) or "none"))
