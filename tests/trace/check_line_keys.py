#!/usr/bin/env python3
"""Every line kind of the trace is written and read through the format's
tables of keys (src/trace/format.h names every key in its namespace `key`).
Fails when a unit outside the format writes a key by hand ("\\"fields\\":")
or looks one up by a literal name (member(node, "args")), which a change of
the format would leave behind.

usage: check_line_keys.py SOURCE_DIR
"""
import pathlib
import re
import sys

# The folders whose units must take the key names from the format, and the
# ones only reported until they do (a folder moves from PENDING to CHECKED
# once it uses trace::key).
CHECKED = ["src", "fuzz", "tools"]
PENDING = []
# Units that write a format of their own besides reading trace lines, whose
# keys may be spelt as the trace's are (the timeline's Trace Event Format has
# "name" and "args", the sweep's report "export"): only their lookups in a
# trace line's tree are checked.
OWN_FORMAT = {"tools/trace_timeline.cpp", "tools/trace_sweep.cpp"}
# The format's own units.
FORMAT = {"src/trace/format.h", "src/trace/format.cpp", "src/trace/format_read.cpp", "src/trace/report.cpp",
          "src/trace/line_keys.h"}

root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
header = (root / "src/trace/format.h").read_text()
block = re.search(r"namespace key \{(.*?)\}  // namespace key", header, re.S)
if not block:
    sys.exit("FAIL: src/trace/format.h has no namespace key")
keys = sorted(set(re.findall(r'inline constexpr char \w+\[\] = "(\w+)";', block.group(1))))
if len(keys) < 10:
    sys.exit("FAIL: found only %d key names in src/trace/format.h" % len(keys))
names = "|".join(keys)
patterns = [
    # a key written by hand into a line: "{\"lost_lines\":"
    re.compile(r'\\"(%s)\\"\s*:' % names),
    # a key looked up by its literal name in a line's tree
    re.compile(r'\bmember\((?:[^;()]|\([^()]*\))*,\s*"(%s)"\s*\)' % names),
    re.compile(r'\bfind\(\s*"(%s)"\s*\)' % names),
]


# The units that handle trace lines: those that include the format, the
# tracer or the trace reader (a tool's JSON of its own has keys of its own).
TRACE_UNIT = re.compile(r'#include "(trace|tracer|replay)/')


def findings(folder):
    out = []
    for path in sorted((root / folder).rglob("*")):
        if path.suffix not in (".cpp", ".h") or str(path.relative_to(root)) in FORMAT:
            continue
        text = path.read_text(errors="replace")
        if not TRACE_UNIT.search(text):
            continue
        own_format = str(path.relative_to(root)) in OWN_FORMAT
        for number, line in enumerate(text.splitlines(), 1):
            for p in patterns[1:] if own_format else patterns:
                for m in p.finditer(line):
                    out.append('%s:%d: the key "%s" by its literal name, not trace::key::%s' %
                               (path.relative_to(root), number, m.group(1), m.group(1)))
    return out


failed = [f for folder in CHECKED for f in findings(folder)]
for f in (f for folder in PENDING for f in findings(folder)):
    print("note (not checked yet): " + f)
for f in failed:
    print("FAIL: " + f)
if failed:
    sys.exit(1)
print("every key of the trace's lines outside the format comes from trace::key (checked: %s)" % ", ".join(CHECKED))
