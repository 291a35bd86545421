#!/usr/bin/env python3
"""Fails the link of canio.dll when its linker map shows a runtime piece the
library must not carry: the C++ runtime (libstdc++, its exception support
in libgcc_eh, the shared libgcc), the threads library (winpthreads), or the
C runtime's own printf and number formatting (mingwex's pformat and dtoa).

    canio-runtime-check.py MAP

Each piece is named with the member and symbol that pulled it in.
"""

import re
import sys

FORBIDDEN_ARCHIVES = ("libstdc++", "libsupc++", "libgcc_eh", "libgcc_s", "libpthread", "libwinpthread")
FORBIDDEN_MEMBERS = re.compile(r"pformat|printf|dtoa|gdtoa|dmisc|gmisc")


def included_members(text):
    """(archive, member, reason) for each archive member the map says was
    included, from its first section."""
    start = text.find("Archive member included to satisfy reference by file (symbol)")
    if start < 0:
        return []
    end = len(text)
    for mark in ("\nDiscarded input sections", "\nAllocating common symbols", "\nMemory Configuration"):
        at = text.find(mark, start)
        if at >= 0:
            end = min(end, at)
    entries = []
    for line in text[start:end].splitlines()[1:]:
        if not line.strip():
            continue
        if not line[0].isspace():
            entries.append([line.split(None, 1)[0], line.split(None, 1)[1] if " " in line.strip() else ""])
        elif entries:
            entries[-1][1] += " " + line.strip()
    result = []
    for name, reason in entries:
        m = re.match(r"(.*?)\((.*)\)$", name)
        if not m:
            continue
        archive = m.group(1).replace("\\", "/").rsplit("/", 1)[-1]
        result.append((archive, m.group(2), re.sub(r"\S*/", "", reason.strip())))
    return result


def forbidden(archive, member):
    stem = archive[:-2] if archive.endswith(".a") else archive
    if stem.startswith(FORBIDDEN_ARCHIVES):
        return True
    return stem.startswith("libmingwex") and FORBIDDEN_MEMBERS.search(member) is not None


def main(argv):
    if len(argv) != 2:
        print("usage: canio-runtime-check.py MAP", file=sys.stderr)
        return 2
    with open(argv[1], encoding="utf-8", errors="replace") as f:
        members = included_members(f.read())
    if not members:
        print(f"{argv[1]}: no archive members listed: not a linker map", file=sys.stderr)
        return 1
    bad = [(a, m, r) for a, m, r in members if forbidden(a, m)]
    for archive, member, reason in bad:
        print(f"canio.dll links {archive}({member}), pulled in by {reason}", file=sys.stderr)
    if bad:
        print("canio.dll carries no C++ runtime, threads library or printf: use the system's calls "
              "(src/platform) and the library's own formatters", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
