#!/usr/bin/env python3
"""One-line mutations of the library for the instruction check's own check.
Each puts one line at the top of one function's body, in a copy of the unit
that defines it; bench/CMakeLists.txt builds the counting program again with
that copy in place of the unit (canio_instructions_NAME), scripts/bench runs
it, and instructions.py requires every row it moves to fail the check.

    mutations.py --list SOURCE_ROOT             "NAME PATH" of each mutation's unit
    mutations.py --write NAME SOURCE_ROOT OUT   the mutated copy of that unit
    mutations.py --archive AR LIBRARY OBJECT MEMBER OUT
        a copy of the static LIBRARY with its member MEMBER (the unit's
        object) replaced by OBJECT in its place, so that the program links
        as the unmutated one does, every other unit and datum where it was

The function is found by its definition anywhere under src/, not by file
or line, so that the units may be split or moved. A mutation whose function is
found in no file, or in more than one, is listed with the path "-" and fails
the check.
"""

import os
import re
import shutil
import subprocess
import sys


class Mutation:
    def __init__(self, name, what, definition, line, rows):
        self.name = name
        self.what = what
        self.definition = re.compile(definition)
        self.line = line
        self.rows = rows  # rows it must move (and, like every row it moves, fail)


MUTATIONS = [
    Mutation("strlen", "an extra strlen of the name",
             r"CANIO_EXPORT_IMPL\(canio_find_channel_by_name\)",
             'if (name) asm volatile("" : : "r"(__builtin_strlen(name)));',
             ["canio_find_channel_by_name over 64 records"]),
    Mutation("request", "an extra request",
             r"CANIO_EXPORT_IMPL\(canio_update_channel_info\)",
             "if (record) (void)::canio::platform::device_control(record->handle, 0x8000207c, nullptr, 0, nullptr, 0);",
             ["canio_update_channel_info: 4 requests"]),
    Mutation("allocation", "an allocation given back at once",
             r"CANIO_EXPORT_IMPL\(canio_build_channel_list\)",
             "::canio::platform::release(::canio::platform::allocate(16));",
             ["canio_build_channel_list, refresh of 64 channels", "refresh, 2 channels listed",
              "first build, 128 channels listed"]),
    Mutation("copy", "a copy of every traced request's input",
             r"\bbool traced_control\(",
             "if (in && in_len > 0) { char mutant_copy[256]; "
             "__builtin_memcpy(mutant_copy, in, in_len < sizeof mutant_copy ? in_len : sizeof mutant_copy); "
             'asm volatile("" : : "r"(mutant_copy) : "memory"); }',
             ["tracer: canio_set_bitrate", "tracer: canio_set_acceptance: 2 requests",
              "tracer: canio_script_set_envvar, 8 bytes of a 4108-byte request"]),
]


def by_name(name):
    for m in MUTATIONS:
        if m.name == name:
            return m
    sys.exit(f"mutations: no mutation {name!r}")


def find(mutation, root):
    """The one unit under src/ that defines the mutation's function,
    and the line of the definition; None when there is not exactly one."""
    found = []
    for folder, _, files in os.walk(os.path.join(root, "src")):
        for name in sorted(files):
            if not name.endswith(".cpp"):
                continue
            path = os.path.join(folder, name)
            with open(path, encoding="utf-8") as f:
                lines = f.read().split("\n")
            for number, line in enumerate(lines):
                if mutation.definition.search(line) and not line.rstrip().endswith(";"):
                    found.append((path, number))
    return found[0] if len(found) == 1 else None


def mutated(mutation, root):
    path, number = find(mutation, root)
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    # The body opens on the first line from the definition's that ends in "{".
    for i in range(number, len(lines)):
        if lines[i].rstrip().endswith("{"):
            lines.insert(i + 1, "    " + mutation.line + "  // mutation " + mutation.name)
            return "\n".join(lines)
    sys.exit(f"mutations: the definition of {mutation.name!r}'s function in {path} opens no body")


def main(argv):
    if argv[:1] == ["--list"] and len(argv) == 2:
        for m in MUTATIONS:
            found = find(m, argv[1])
            print(m.name, os.path.abspath(found[0]) if found else "-")
        return 0
    if argv[:1] == ["--write"] and len(argv) == 4:
        m = by_name(argv[1])
        if not find(m, argv[2]):
            sys.exit(f"mutations: {m.name}: no single unit under src/ defines /{m.definition.pattern}/")
        text = mutated(m, argv[2])
        os.makedirs(os.path.dirname(argv[3]) or ".", exist_ok=True)
        with open(argv[3], "w", encoding="utf-8") as f:
            f.write(text)
        return 0
    if argv[:1] == ["--archive"] and len(argv) == 6:
        ar, library, obj, member, out = argv[1:]
        members = subprocess.run([ar, "t", library], check=True, capture_output=True, text=True).stdout.split()
        if members.count(member) != 1:
            sys.exit(f"mutations: {library} holds {members.count(member)} members named {member}, not one")
        folder = os.path.dirname(out)
        os.makedirs(folder, exist_ok=True)
        shutil.copyfile(library, out)
        shutil.copyfile(obj, os.path.join(folder, member))
        subprocess.run([ar, "r", out, member], check=True, cwd=folder)
        return 0
    sys.exit(__doc__)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
