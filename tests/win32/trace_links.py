#!/usr/bin/env python3
"""The trace file under wine, where a Unix symbolic link shows no reparse
point: CANIO_TRACE naming a link (to a file of the user's, or dangling) is
refused with one message, the link's target neither appended to nor made;
a new file gets no access for others (the owner-only descriptor, which
wine maps to the Unix mode 0640), an existing one keeps its mode.

usage: trace_links.py WINE_RUN HOST.EXE   (HOST.EXE: canio_busy_host)
"""
import os
import stat
import subprocess
import sys
import tempfile

REFUSED = "canio: the trace file is a symbolic link: %s; the library carries on untraced"


def main():
    wine_run, host = sys.argv[1:3]
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        def run(name):
            env = dict(os.environ, CANIO_TRACE="Z:" + os.path.join(folder, name))
            env.pop("CANIO_REPLAY", None)
            env.pop("CANIO_FAULTS", None)
            with tempfile.TemporaryFile() as err:  # a file: a wineserver keeps its output open a while
                subprocess.run([wine_run, host, "0"], env=env, stdout=subprocess.DEVNULL, stderr=err, timeout=120)
                err.seek(0)
                return err.read().decode("utf-8", "replace").replace("\r\n", "\n")

        target = os.path.join(folder, "target")
        with open(target, "w") as f:
            f.write("the user's file\n")
        os.symlink("target", os.path.join(folder, "link"))
        os.symlink("nowhere", os.path.join(folder, "dangling"))
        for name in ("link", "dangling"):
            said = run(name)
            if said.strip() != REFUSED % ("Z:" + os.path.join(folder, name)):
                failures.append("%s: %r" % (name, said))
        if open(target).read() != "the user's file\n":
            failures.append("link: its target was appended to")
        if os.path.lexists(os.path.join(folder, "nowhere")):
            failures.append("dangling: its target was made")

        said = run("new.jsonl")
        new = os.path.join(folder, "new.jsonl")
        if said or not os.path.exists(new):
            failures.append("new file: %r" % said)
        elif stat.S_IMODE(os.stat(new).st_mode) & 0o037:
            failures.append("new file: mode %o, the group may write or others use it"
                            % stat.S_IMODE(os.stat(new).st_mode))
        os.chmod(target, 0o644)
        said = run("target")
        if said or stat.S_IMODE(os.stat(target).st_mode) != 0o644 or os.path.getsize(target) <= 16:
            failures.append("existing file: %r, mode %o" % (said, stat.S_IMODE(os.stat(target).st_mode)))
    for failure in failures:
        print("FAIL: " + failure)
    if not failures:
        print("under wine: links refused, targets untouched, a new file closed to others, an existing one kept")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
