#!/usr/bin/env python3
"""Reads the callgrind dumps of canio_instructions (one per case and side),
prints the instructions per call and the growth with the number of channels,
and checks the library's own instructions against the committed table.

    instructions.py DUMPS TABLE            print, then check; exit 1 on a failure
    instructions.py --update DUMPS TABLE   print, then write TABLE

A dump's trigger is "family|label|symbols", the symbols being the exports
whose calls it counts, or "=bare" for the hand-written caller of the case.
"""

import os
import re
import sys

# A row may grow this much over its committed count before the check fails.
ALLOWED_GROWTH = 0.10
# The cost of a channel at 64 channels against that at 8, per growth column.
ALLOWED_PER_CHANNEL = 1.15
UPDATE = "scripts/bench --update-instructions"

TABLE_HEADER = """\
# The library's own instructions in one call of each benchmark case: the
# export's instructions outside the platform seam, under callgrind, with the
# C library's baseline string functions (scripts/bench). The check fails when
# a row grows more than 10 % over its count here. A change that means to move
# a count writes this file again with
#     scripts/bench --update-instructions
# and commits it with the change. One row a line, sorted: label = count.
"""


def is_seam(name):
    return name.startswith("canio::platform::") or name.startswith("canio::standin::")


class Dump:
    """One collected call: its label, the arcs between functions with their
    inclusive cost, and the instructions of the whole collection."""

    def __init__(self, path, names):
        self.trigger = None
        self.program = 0
        self.arcs = {}  # (caller, callee) -> inclusive instructions
        caller = None
        callee = None
        in_call = False
        with open(path, encoding="utf-8", errors="replace") as f:
            for line in f:
                line = line.rstrip("\n")
                if line.startswith("desc: Trigger: Client Request: "):
                    self.trigger = line[len("desc: Trigger: Client Request: "):]
                elif line.startswith("fn="):
                    caller = self._name(line[3:], names)
                elif line.startswith("cfn="):
                    callee = self._name(line[4:], names)
                elif line.startswith("calls="):
                    in_call = True
                elif line.startswith(("summary:", "totals:")):
                    self.program = int(line.split(":")[1])
                elif line[:1].isdigit() or line[:1] in "+-*":
                    if in_call:
                        cost = int(line.split()[1]) if len(line.split()) > 1 else 0
                        key = (caller, callee)
                        self.arcs[key] = self.arcs.get(key, 0) + cost
                        in_call = False

    @staticmethod
    def _name(text, names):
        # "(id) name" defines a compressed name, "(id)" refers to one.
        m = re.match(r"\((\d+)\)(?: (.*))?$", text)
        if not m:
            return text
        if m.group(2) is not None:
            names[m.group(1)] = m.group(2)
        return names.get(m.group(1), text)

    def calls_into(self, wanted):
        """Instructions of the calls into the functions `wanted` says yes to,
        from functions it says no to: nested calls are not counted twice."""
        return sum(cost for (caller, callee), cost in self.arcs.items() if wanted(callee) and not wanted(caller))


def read_rows(directory):
    """One row per case: family, label, total, stand-in, own and the
    instructions outside the seam of the export's and the bare caller's
    whole collection."""
    def part(name):
        m = re.search(r"\.(\d+)$", name)
        return int(m.group(1)) if m else 0

    names = {}
    files = sorted((f for f in os.listdir(directory) if re.search(r"\.\d+$", f)), key=part)
    rows, order = {}, []
    for f in files:
        dump = Dump(os.path.join(directory, f), names)
        if not dump.trigger:
            continue
        family, label, symbols = dump.trigger.split("|", 2)
        if label not in rows:
            rows[label] = {"family": family, "label": label}
            order.append(label)
        elif rows[label]["family"] != family:
            sys.exit(f"instructions: the label {label!r} names cases of {rows[label]['family']} and of {family}")
        row = rows[label]
        standin = dump.calls_into(is_seam)
        outside = dump.program - standin
        if symbols == "=bare":
            row["bare outside"] = outside
        else:
            wanted = set(symbols.split())
            total = dump.calls_into(lambda name: name in wanted)
            if total == 0:
                sys.exit(f"instructions: no call of {symbols} counted in the case {label!r}")
            row.update(total=total, standin=standin, own=total - standin, outside=outside)
    return [rows[k] for k in order]


def print_rows(rows):
    print("%-22s %-58s %9s %9s %6s %8s" % ("family", "export", "total", "stand-in", "own", "vs bare"))
    for r in rows:
        if r["family"] == "growth":
            continue
        vs = "%+d" % (r["outside"] - r["bare outside"]) if "bare outside" in r else "-"
        print("%-22s %-58s %9d %9d %6d %8s" % (r["family"], r["label"], r["total"], r["standin"], r["own"], vs))


GROWTH = re.compile(r"^(.*), (\d+) channels? listed$")


def growth(rows):
    """kind -> {channels: own}, in the order the kinds come."""
    table = {}
    for r in rows:
        m = GROWTH.match(r["label"]) if r["family"] == "growth" else None
        if m:
            table.setdefault(m.group(1), {})[int(m.group(2))] = r["own"]
    return table


def per_channel(own, sizes, i):
    return (own[sizes[i]] - own[sizes[i - 1]]) / (sizes[i] - sizes[i - 1])


def print_growth(table):
    kinds = list(table)
    sizes = sorted(set(n for k in kinds for n in table[k]))
    head = "%-9s" % "channels"
    for k in kinds:
        head += " %14s %12s" % (k + " own", "per channel")
    print(head)
    for i, n in enumerate(sizes):
        line = "%-9d" % n
        for k in kinds:
            own = table[k]
            step = "%.0f" % per_channel(own, sizes, i) if i > 0 else "-"
            line += " %14d %12s" % (own[n], step)
        print(line)


def linear_failures(table):
    """Each column's cost per channel added from 32 to 64 channels against
    that from 2 to 8."""
    failures, ratios = [], []
    for kind, own in table.items():
        if not all(n in own for n in (2, 8, 32, 64)):
            continue
        at_8 = per_channel(own, [2, 8], 1)
        at_64 = per_channel(own, [32, 64], 1)
        ratio = at_64 / at_8
        ratios.append("%s %.2f" % (kind, ratio))
        if ratio > ALLOWED_PER_CHANNEL:
            failures.append(
                "growth: %s costs %.0f instructions a channel at 64 channels, %.2f times the %.0f at 8 (at most %.2f)"
                % (kind, at_64, ratio, at_8, ALLOWED_PER_CHANNEL))
    print("per channel at 64 channels against at 8: " + ", ".join(ratios))
    return failures


def read_table(path):
    committed = {}
    if not os.path.exists(path):
        return committed
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            label, sep, count = line.rpartition(" = ")
            if not sep or not count.isdigit():
                sys.exit(f"{path}:{number}: not 'label = count': {line}")
            committed[label] = int(count)
    return committed


def write_table(path, rows):
    with open(path, "w", encoding="utf-8") as f:
        f.write(TABLE_HEADER)
        for r in sorted(rows, key=lambda r: r["label"]):
            f.write("%s = %d\n" % (r["label"], r["own"]))


def check(rows, committed):
    failures, lower = [], []
    measured = {r["label"]: r["own"] for r in rows}
    for label, own in measured.items():
        if label not in committed:
            failures.append("%s: %d measured, no committed count" % (label, own))
            continue
        before = committed[label]
        if own > before * (1 + ALLOWED_GROWTH):
            failures.append("%s: %d committed, %d measured (%+.1f %%, more than %d %% over)"
                            % (label, before, own, 100.0 * (own - before) / before, 100 * ALLOWED_GROWTH))
        elif own < before * (1 - ALLOWED_GROWTH):
            lower.append("%s: %d committed, %d measured" % (label, before, own))
    for label in committed:
        if label not in measured:
            failures.append("%s: committed, but no case measures it any more" % label)
    for line in lower:
        print("below the committed count by more than 10 %: " + line)
    return failures


def main(argv):
    update = argv[:1] == ["--update"]
    if update:
        argv = argv[1:]
    if len(argv) != 2:
        sys.exit(__doc__)
    directory, table_path = argv
    rows = read_rows(directory)
    print_rows(rows)
    print()
    print("== Growth with the number of channels listed (cards of two; past 64 the table is full):")
    print("   own instructions, and per channel added")
    table = growth(rows)
    print_growth(table)
    failures = linear_failures(table)
    print()
    if update:
        write_table(table_path, rows)
        print("instruction check: wrote %d rows to %s" % (len(rows), table_path))
    else:
        failures += check(rows, read_table(table_path))
    if failures:
        print("instruction check FAILED against %s:" % table_path)
        for line in failures:
            print("  " + line)
        if not update:
            print("if the change means this, run %s and commit %s with it" % (UPDATE, table_path))
        return 1
    if not update:
        print("instruction check: %d rows within 10 %% of %s" % (len(rows), table_path))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
