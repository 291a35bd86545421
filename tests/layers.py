#!/usr/bin/env python3
"""The direction of the library's folders: each folder of src/ (and tools/)
includes only the folders below it, as README's layout lists them. The
seam's layers stand one on the other without knowing each other: replay
nearest the system, fault injection in front of it, the tracer in front of
both, each over the seam (platform), what they share (base) and the trace
format (trace). Fails on an include against that, or on a folder that is
not listed here.

usage: layers.py SOURCE_DIR
"""
import pathlib
import re
import sys

# What each folder may include besides itself, lowest first.
BELOW = {
    "platform": set(),  # the system, and the stand-in for it
    "virtual": set(),  # freestanding: the virtual card model
    "core": {"platform"},
    "base": {"platform"},  # what the seam's layers share
    "discovery": {"core", "platform"},
    "control": {"discovery", "core", "platform"},
    "info": {"discovery", "core", "platform"},
    "objbuf": {"core", "platform"},
    "pins": {"core", "platform"},
    "script": {"core", "platform"},
    "trace": {"base", "core", "platform"},  # the trace format
    "replay": {"trace", "base", "core", "platform"},
    "faults": {"base", "core", "platform"},
    "tracer": {"trace", "base", "core", "platform"},
    # The shared library puts the layers together; the tools read traces,
    # and canio-trace sweep writes fault rules and reads them as faults does.
    "shared_library": {"tracer", "faults", "replay", "trace", "base", "discovery", "core", "platform", "virtual"},
    "tools": {"replay", "faults", "trace", "base", "discovery", "core", "platform"},
}

root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
include = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
failed = []
units = 0
for top in ("src", "tools"):
    for path in sorted((root / top).rglob("*")):
        if path.suffix not in (".cpp", ".h"):
            continue
        folder = path.parent.name if top == "src" else "tools"
        where = path.relative_to(root)
        if folder not in BELOW:
            failed.append("%s: the folder %s is not in the list of layers (tests/layers.py)" % (where, folder))
            continue
        units += 1
        for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            m = include.match(line)
            if not m:
                continue
            name = m.group(1)
            if ".." in name.split("/"):
                failed.append('%s:%d: "%s" reaches up a folder' % (where, number, name))
                continue
            if "/" not in name:
                continue  # the public header, a generated one, or one beside the unit
            target = name.split("/")[0]
            if (root / "src" / target).is_dir() and target != folder and target not in BELOW[folder]:
                failed.append('%s:%d: %s includes "%s", which is not below it' % (where, number, folder, name))
for f in failed:
    print("FAIL: " + f)
if failed:
    sys.exit(1)
print("%d units include only what is below them" % units)
