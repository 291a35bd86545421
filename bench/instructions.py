#!/usr/bin/env python3
"""Reads the callgrind dumps of canio_instructions (one per case and side),
prints the instructions per call and the growth with the number of channels,
and checks the library's own instructions against the committed table.

    instructions.py DUMPS TABLE [NAME=MUTANT_DUMPS...]
        print, then check; exit 1 on a failure
    instructions.py --update DUMPS TABLE [NAME=MUTANT_DUMPS...]
        print, then write TABLE

A dump's trigger is "family|label|symbols", the symbols being the exports
whose calls it counts, or "=bare" for the hand-written caller of the case;
the family "tracer" is the same call traced to a file, whose row is the
tracer's own part: the traced call's own instructions less the untraced
one's. Each NAME=MUTANT_DUMPS is the run of the counting program built with
the mutation NAME of bench/mutations.py: every row it moves must fail the
check against this run's counts, and the rows the mutation names must move.
"""

import os
import re
import sys

# A row fails when it grows by more than this share of its committed count,
# or by more than this many instructions: whichever allows less. The counts
# are the same in every run, so the small rows are held to a few
# instructions and no row lets a fixed cost of that size through.
ALLOWED_SHARE = 0.02
ALLOWED_INSTRUCTIONS = 8
# The cost of a channel at 64 channels against that at 8, per growth column.
ALLOWED_PER_CHANNEL = 1.15
UPDATE = "scripts/bench --update-instructions"

TABLE_HEADER = """\
# One call of each benchmark case under callgrind (scripts/bench): the
# library's own instructions (the export's outside the platform seam, with
# string functions whose count depends on the lengths only) and its calls
# into the seam (opens, requests, closes, registry, tick, heap, last error).
# The rows "tracer:" are the tracer's own part of the same call traced to a
# file. The check fails when a row's own instructions grow more than 2 % or
# more than 8 over its count here, whichever is less, or it makes any call
# more. A change that means to move a count writes this file again with
#     scripts/bench --update-instructions
# and commits it with the change. One row a line, sorted:
# label = instructions own, calls calls.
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

    def seam_cost(self, start=None):
        """Instructions of the calls into the seam from the code above it:
        the functions reached from `start` (by default the collection's
        start) without passing through a seam function. What runs under the seam is the seam's
        whatever its name: a function of the C++ library the stand-in calls
        (a std::function's handler, a comparison the stand-in's optimisation
        left out of line) that calls stand-in code again is not a second
        entry into the seam."""
        callees = {}
        for caller, callee in self.arcs:
            callees.setdefault(caller, []).append(callee)
        called = {callee for _, callee in self.arcs}
        above = set()
        if start is None:
            start = [f for f in callees if f not in called]
        todo = [f for f in start if not is_seam(f)]
        while todo:
            f = todo.pop()
            if f in above:
                continue
            above.add(f)
            todo.extend(c for c in callees.get(f, ()) if not is_seam(c) and c not in above)
        return sum(cost for (caller, callee), cost in self.arcs.items() if is_seam(callee) and caller in above)


TRACER = "tracer: "


def read_rows(directory):
    """One row per case: family, label, total, stand-in, own and the
    instructions outside the seam of the export's and the bare caller's
    whole collection; for a traced case a row "tracer: label" of the tracer's
    own part, with the bytes the call added to the trace."""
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
        if family == "tracer":
            label = TRACER + label
        if label not in rows:
            rows[label] = {"family": family, "label": label}
            order.append(label)
        elif rows[label]["family"] != family:
            sys.exit(f"instructions: the label {label!r} names cases of {rows[label]['family']} and of {family}")
        row = rows[label]
        standin = dump.seam_cost()
        outside = dump.program - standin
        if symbols == "=bare":
            row["bare outside"] = outside
        else:
            wanted = set(symbols.split())
            total = dump.calls_into(lambda name: name in wanted)
            if total == 0:
                sys.exit(f"instructions: no call of {symbols} counted in the case {label!r}")
            # The export's own part of the seam, not the case's calls around it.
            standin = dump.seam_cost(wanted)
            row.update(total=total, standin=standin, own=total - standin, outside=outside)
    calls = read_pairs(os.path.join(directory, "seam-calls.txt"))
    for label in order:
        if label not in calls:
            sys.exit(f"instructions: no count of the seam calls of {label!r}")
        rows[label]["calls"] = calls[label]
    for label in order:
        row = rows[label]
        if row["family"] != "tracer":
            continue
        untraced = rows.get(label[len(TRACER):])
        if not untraced or "own" not in untraced:
            sys.exit(f"instructions: the traced case {label!r} has no untraced row")
        row["traced own"], row["traced calls"] = row["own"], row["calls"]
        row["own"] -= untraced["own"]
        row["calls"] -= untraced["calls"]
    for label, count in read_pairs(os.path.join(directory, "traced-bytes.txt")).items():
        if TRACER + label in rows:
            rows[TRACER + label]["bytes"] = count
    return [rows[k] for k in order]


def print_rows(rows):
    print("%-22s %-58s %9s %9s %6s %8s %6s" % ("family", "export", "total", "stand-in", "own", "vs bare", "calls"))
    for r in rows:
        if r["family"] in ("growth", "tracer"):
            continue
        vs = "%+d" % (r["outside"] - r["bare outside"]) if "bare outside" in r else "-"
        print("%-22s %-58s %9d %9d %6d %8s %6d"
              % (r["family"], r["label"], r["total"], r["standin"], r["own"], vs, r["calls"]))


def print_tracer(rows):
    traced = [r for r in rows if r["family"] == "tracer"]
    if not traced:
        return
    print("%-58s %6s %11s %11s %12s %11s" % ("traced to a file", "own", "traced own", "tracer own", "tracer calls",
                                             "trace bytes"))
    for r in traced:
        print("%-58s %6d %11d %11d %12d %11s" % (r["label"][len(TRACER):], r["traced own"] - r["own"], r["traced own"],
                                                r["own"], r["calls"], r.get("bytes", "-")))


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


ROW = re.compile(r"^(\d+) own, (\d+) calls?$")


def read_table(path):
    """label -> (own, calls) of the committed table."""
    committed = {}
    if not os.path.exists(path):
        return committed
    for label, (number, value) in read_lines(path).items():
        m = ROW.match(value)
        if not m:
            sys.exit(f"{path}:{number}: not 'label = N own, N calls': {label} = {value}")
        committed[label] = (int(m.group(1)), int(m.group(2)))
    return committed


def read_lines(path):
    """label -> (line number, value) of the "label = value" lines of a file,
    skipping blank and # lines."""
    lines = {}
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            label, sep, value = line.rpartition(" = ")
            if not sep:
                sys.exit(f"{path}:{number}: not 'label = value': {line}")
            lines[label] = (number, value)
    return lines


def read_pairs(path):
    """The "label = count" lines of a file the counting program wrote."""
    pairs = {}
    for label, (number, value) in read_lines(path).items():
        if not value.isdigit():
            sys.exit(f"{path}:{number}: not 'label = count': {label} = {value}")
        pairs[label] = int(value)
    return pairs


def write_table(path, rows):
    with open(path, "w", encoding="utf-8") as f:
        f.write(TABLE_HEADER)
        for r in sorted(rows, key=lambda r: r["label"]):
            f.write("%s = %d own, %d call%s\n" % (r["label"], r["own"], r["calls"], "" if r["calls"] == 1 else "s"))


def allowed(before):
    """How many instructions a row of `before` may move: the smaller of the
    share and the count."""
    return min(ALLOWED_SHARE * before, ALLOWED_INSTRUCTIONS)


def growth_failure(label, before, now):
    """The failure of a row measured `now` = (own, calls) against `before`,
    or None: more own instructions than the rule allows, or any call into
    the seam more."""
    (own_before, calls_before), (own, calls) = before, now
    if calls > calls_before:
        return "%s: %d calls into the seam committed, %d measured" % (label, calls_before, calls)
    if own - own_before <= allowed(own_before):
        return None
    share = "%+.1f %%" % (100.0 * (own - own_before) / own_before) if own_before else "from none"
    return "%s: %d own instructions committed, %d measured (%+d, %s; at most %s)" % (
        label, own_before, own, own - own_before, share,
        "%.0f %% or %d" % (100 * ALLOWED_SHARE, ALLOWED_INSTRUCTIONS))


def measured(rows):
    return {r["label"]: (r["own"], r["calls"]) for r in rows}


def check(rows, committed):
    """The failures of the measured rows against the committed counts; the
    rows that fell by more than the rule allows are printed, not failed."""
    failures, lower = [], []
    now_of = measured(rows)
    for label, now in now_of.items():
        if label not in committed:
            failures.append("%s: %d own, %d calls measured, no committed count" % (label, now[0], now[1]))
            continue
        before = committed[label]
        failure = growth_failure(label, before, now)
        if failure:
            failures.append(failure)
        elif before[0] - now[0] > allowed(before[0]) or now[1] < before[1]:
            lower.append("%s: %d own, %d calls committed, %d own, %d calls measured"
                         % (label, before[0], before[1], now[0], now[1]))
    for label in committed:
        if label not in now_of:
            failures.append("%s: committed, but no case measures it any more" % label)
    for line in lower:
        print("below the committed count by more than the rule allows: " + line)
    return failures


def mutant_failures(name, rows, directory):
    """The gate's own check with the mutation `name`: the counting program
    built with it must make the rows the mutation names dearer, and every
    row it makes dearer must fail against this run's counts. Prints one
    line."""
    import mutations  # bench/mutations.py, beside this file

    mutation = mutations.by_name(name)
    if not os.path.isdir(directory):
        print("mutation %-10s %-52s not built" % (name, mutation.what))
        return ["mutation %s (%s): no single unit under src/ defines the function it changes; "
                "bench/mutations.py must find it again" % (name, mutation.what)]
    base = measured(rows)
    mutant = measured(read_rows(directory))
    # A row the mutation made dearer must fail; one that came out cheaper (the
    # compiler laid the mutated unit out otherwise) is no growth to catch.
    moved = sorted(label for label in base
                   if label not in mutant or mutant[label][0] > base[label][0] or mutant[label][1] > base[label][1])
    failed = set(label for label in moved if label in mutant and growth_failure(label, base[label], mutant[label]))
    failures = []
    for label in mutation.rows:
        if label not in base:
            failures.append("mutation %s: names the row %r, which no case measures" % (name, label))
        elif label not in moved:
            failures.append("mutation %s (%s): the row %r did not move" % (name, mutation.what, label))
    def counts(c):
        return "%d own, %d calls" % c if c else "nothing"

    for label in moved:
        if label not in failed:
            failures.append("mutation %s (%s): the row %r moved from %s to %s and passed"
                            % (name, mutation.what, label, counts(base[label]), counts(mutant.get(label))))
    least = min((mutant[label][0] - base[label][0] for label in failed), default=0)
    calls = sum(1 for label in failed if mutant[label][1] > base[label][1])
    print("mutation %-10s %-40s %3d rows moved, %3d failed (%d by their calls; own %+d at least)"
          % (name, mutation.what, len(moved), len(failed), calls, least))
    return failures


def main(argv):
    update = argv[:1] == ["--update"]
    if update:
        argv = argv[1:]
    if len(argv) < 2 or not all("=" in a for a in argv[2:]):
        sys.exit(__doc__)
    directory, table_path = argv[:2]
    mutants = [a.split("=", 1) for a in argv[2:]]
    rows = read_rows(directory)
    print_rows(rows)
    print()
    print("== The tracer's own instructions in a call traced to a file (own instructions of the traced")
    print("   call less the untraced one's; the write itself is a call into the seam), and the trace it adds")
    print_tracer(rows)
    print()
    print("== Growth with the number of channels listed (cards of two; past 64 the table is full):")
    print("   own instructions, and per channel added")
    table = growth(rows)
    print_growth(table)
    failures = linear_failures(table)
    print()
    if mutants:
        print("== The check's own check: the counting program built with one line of the library changed")
        for name, mutant_directory in mutants:
            failures += mutant_failures(name, rows, mutant_directory)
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
        print("instruction check: %d rows within %.0f %% or %d instructions of %s"
              % (len(rows), 100 * ALLOWED_SHARE, ALLOWED_INSTRUCTIONS, table_path))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
