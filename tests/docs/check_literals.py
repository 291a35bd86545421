#!/usr/bin/env python3
"""Checks that the HTML reference shows every literal a user types as it is
typed: each `code` span of the header's documentation comments and of
docs/environment.txt must appear, character for character, as the text of a
<code> element of the reference (links inside it aside). Doxygen reads
markup inside a span (`%p` loses its percent sign); this finds each one
that does not come out whole.

usage: check_literals.py HTML-DIRECTORY SOURCE...
"""
import html
import os
import re
import sys

SPAN = re.compile(r"`([^`]+)`")


def literals(path):
    """(line number, literal) of each one-line code span: in a header only in
    its documentation comments, in a text file everywhere but comments."""
    found = []
    in_doc = not path.endswith(".h")
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            if path.endswith(".h"):
                if "/**" in line or line.lstrip().startswith("///"):
                    in_doc = True
                if not in_doc:
                    continue
            elif line.startswith("#"):
                continue
            if line.count("`") % 2 == 0:
                found.extend((number, m.group(1)) for m in SPAN.finditer(line))
            if path.endswith(".h") and "*/" in line:
                in_doc = False
    return found


def rendered(directory):
    """The text of every <code> element of the pages, tags inside dropped."""
    texts = set()
    for name in os.listdir(directory):
        if name.endswith(".html"):
            with open(os.path.join(directory, name), encoding="utf-8") as f:
                for m in re.finditer(r"<code\b[^>]*>(.*?)</code>", f.read(), re.S):
                    texts.add(html.unescape(re.sub(r"<[^>]*>", "", m.group(1))))
    return texts


def main(argv):
    if len(argv) < 3:
        sys.exit(__doc__)
    shown = rendered(argv[1])
    bad = 0
    total = 0
    for source in argv[2:]:
        for number, literal in literals(source):
            total += 1
            if literal not in shown:
                print("FAIL: %s:%d: the reference does not show `%s` as typed" % (source, number, literal))
                bad += 1
    if total == 0:
        sys.exit("FAIL: no code span found in %s: the check reads the wrong files" % " ".join(argv[2:]))
    if bad:
        sys.exit(1)
    print("the reference shows all %d literals of %s as typed" % (total, ", ".join(map(os.path.basename, argv[2:]))))


if __name__ == "__main__":
    main(sys.argv)
