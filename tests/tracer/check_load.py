#!/usr/bin/env python3
"""Runs canio-info as a user runs it, with CANIO_TRACE set as the library
loads: the output is the same as without it, the file holds a session line
and whole, parseable export blocks, "-" writes the trace to the standard
error, "%p" in the name is the process id; and a table of targets the
tracer refuses (a planted link, a FIFO, a directory, a device, another
user's file, a hard link, a missing folder, a bad name), each with one
message naming the reason, the host's output unchanged and the target left
as it was; the owner that counts is the user the host runs as. A FIFO named by CANIO_REPLAY does not hold the host up either.

usage: check_load.py [--emulator PROGRAM] CANIO_INFO
--emulator runs the Windows program (scripts/wine-run); the Windows library
then finds no card, and its trace holds the registry reads that found none.
"""
import argparse
import json
import os
import re
import subprocess
import sys
import tempfile

# Another user's id for the files the tests plant (they run as root, or
# those rows are left out).
OTHER_UID = 4242


class Runner:
    def __init__(self, emulator, tool):
        self.emulator = emulator
        self.command = ([emulator] if emulator else []) + [tool, "--json"]

    def name(self, path):
        # The Windows program sees the Unix file system as drive Z:.
        return "Z:" + path if self.emulator and path.startswith("/") else path

    def run(self, trace=None, replay=None, euid=None):
        env = dict(os.environ)
        env.pop("CANIO_TRACE", None)
        env.pop("CANIO_REPLAY", None)
        for name, value in (("CANIO_TRACE", trace), ("CANIO_REPLAY", replay)):
            if value is not None:
                env[name] = self.name(value)
        # Files, not pipes: a wineserver keeps its output open for a while.
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            try:
                code = subprocess.run(self.command, stdout=out, stderr=err, env=env, timeout=60,
                                      preexec_fn=None if euid is None else lambda: os.setuid(euid)).returncode
            except subprocess.TimeoutExpired:
                raise AssertionError("CANIO_TRACE=%r CANIO_REPLAY=%r: the host was held up" % (trace, replay))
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
    assert session.get("canio_trace") == 3 and session.get("system") == system, session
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


def read_lines(path):
    with open(path, encoding="utf-8") as f:
        return f.read().splitlines()


def new_lines(said, plain):
    return [l for l in said.splitlines() if l not in plain.splitlines()]


def check_taken(run, plain, system, folder):
    path = os.path.join(folder, "host.jsonl")
    traced = run.run(path)
    assert traced == plain, "traced %r, untraced %r" % (traced, plain)
    records = check_blocks(read_lines(path), system)
    if system == "linux":
        assert os.stat(path).st_mode & 0o777 == 0o600, oct(os.stat(path).st_mode)
        assert any(r.get("op") == "request" and r.get("fields") for r in records), "no decoded request"

    # The user's own file is appended to: what it held stays in front.
    assert run.run(path) == plain
    lines = read_lines(path)
    assert len(lines) == 2 * len(records), "the second session did not append"
    check_blocks(lines[len(records):], system)

    to_stderr = run.run("-")
    assert to_stderr[:2] == plain[:2], to_stderr
    check_blocks([l for l in to_stderr[2].splitlines() if l.startswith("{")], system)

    # %p is the process id of the session line, %% one percent sign.
    assert run.run(os.path.join(folder, "host-%p-%%.jsonl")) == plain
    named = [n for n in os.listdir(folder) if re.fullmatch(r"host-\d+-%\.jsonl", n)]
    assert len(named) == 1, os.listdir(folder)
    pid = check_blocks(read_lines(os.path.join(folder, named[0])), system)[0]["pid"]
    assert named[0] == "host-%d-%%.jsonl" % pid, (named, pid)


def state(path):
    """What a planted target holds, to see that the tracer left it alone."""
    if not os.path.lexists(path):
        return None
    if os.path.islink(path):
        return ("link", os.readlink(path), state(os.path.join(os.path.dirname(path), os.readlink(path))))
    if os.path.isdir(path):
        return ("folder", sorted(os.listdir(path)))
    if not os.path.isfile(path):
        return ("special", os.stat(path).st_mode)
    with open(path, "rb") as f:
        return ("file", f.read())


def check_refused(run, plain, system, folder):
    victim = os.path.join(folder, "victim.txt")
    root = os.geteuid() == 0

    def plant(kind, path):
        if kind == "link":
            os.symlink(victim, path)
        elif kind == "dangling link":
            os.symlink(os.path.join(folder, "created-through-link"), path)
        elif kind == "fifo":
            os.mkfifo(path)
        elif kind == "folder":
            os.mkdir(path)
        elif kind in ("other user's", "world-writable"):
            with open(path, "w") as f:
                f.write("someone else's\n")
            os.chmod(path, 0o666 if kind == "world-writable" else 0o644)
            os.chown(path, OTHER_UID, OTHER_UID)
        elif kind == "hard link":
            os.link(victim, path)

    windows = system == "windows"
    # (what is planted, the name the tracer is given, the reason it says,
    # when the row runs). wine shows a Unix symbolic link as the file it
    # points to (no reparse point) and creates through it, so the link rows
    # are Linux only; a FIFO is a pipe there, and "NUL" its device.
    cases = [
        ("link", "t.jsonl", "is a symbolic link", not windows),
        ("dangling link", "t.jsonl", "is a symbolic link", not windows),
        ("fifo", "t.jsonl", "is a pipe, not a regular file" if windows else "is a FIFO, not a regular file", True),
        ("folder", "t.jsonl", "is a directory, not a regular file", True),
        ("device", "NUL" if windows else "/dev/null", "is a device, not a regular file", True),
        ("other user's", "t.jsonl", "belongs to another user", root),
        ("world-writable", "t.jsonl", "belongs to another user", root),
        ("hard link", "t.jsonl", "has another name (a hard link)", True),
        ("missing folder", "no-such-folder/t.jsonl",
         "cannot be opened (Path not found)" if windows else "cannot be created (No such file or directory)", True),
    ]
    cases = [(kind, name, "the trace file " + reason, applies) for kind, name, reason, applies in cases]
    cases.append(("bad name", "t-%u.jsonl",
                  "the trace file name has a % other than %p (the process id) and %% (a percent sign)", True))
    ran = 0
    for kind, name, reason, applies in cases:
        if not applies:
            continue
        with open(victim, "w") as f:
            f.write("the victim's own file\n")
        path = name if name in ("NUL", "/dev/null") else os.path.join(folder, name)
        plant(kind, path)
        before = state(path), state(victim), sorted(os.listdir(folder))
        said = run.run(path)
        assert said[:2] == plain[:2], "%s: the host's output changed: %r" % (kind, said)
        expected = "canio: %s: %s; the library carries on untraced" % (reason, run.name(path))
        assert new_lines(said[2], plain[2]) == [expected], "%s: expected one line %r, said %r" % (
            kind, expected, said[2])
        after = state(path), state(victim), sorted(os.listdir(folder))
        assert after == before, "%s: the target changed: %r, was %r" % (kind, after, before)
        if os.path.lexists(path) and path.startswith(folder):
            os.rmdir(path) if kind == "folder" else os.remove(path)
        ran += 1
    return ran


def check_effective_user(run, plain, folder):
    """The owner that counts is the user the host runs as: root starts it as
    another user, and it appends to that user's file and refuses root's. (A
    host started with an effective user other than its real one, setuid,
    reads no variable at all: tests/shipped/privileged_host.py.)"""
    # The other user must reach the folder.
    os.chmod(os.path.dirname(folder), 0o711)
    os.chmod(folder, 0o755)
    roots, theirs = os.path.join(folder, "root.jsonl"), os.path.join(folder, "theirs.jsonl")
    for path, owner in ((roots, 0), (theirs, OTHER_UID)):
        with open(path, "w"):
            pass
        os.chown(path, owner, owner)
    said = run.run(roots, euid=OTHER_UID)
    assert said[:2] == plain[:2] and new_lines(said[2], plain[2]) == [
        "canio: the trace file belongs to another user: %s; the library carries on untraced" % roots], said
    assert os.path.getsize(roots) == 0
    assert run.run(theirs, euid=OTHER_UID) == plain
    check_blocks(read_lines(theirs), "linux")


def check_replay_fifo(run, folder):
    fifo = os.path.join(folder, "recorded.jsonl")
    os.mkfifo(fifo)
    said = run.run(replay=fifo)[2]
    assert run.name(fifo) in said and "not a regular file" in said, said


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--emulator")
    parser.add_argument("tool")
    args = parser.parse_args()
    run = Runner(args.emulator, args.tool)
    system = "windows" if args.emulator else "linux"

    plain = run.run()
    with tempfile.TemporaryDirectory() as folder:
        parts = [os.path.join(folder, part) for part in ("taken", "refused")]
        for part in parts:
            os.mkdir(part)
        check_taken(run, plain, system, parts[0])
        refused = check_refused(run, plain, system, parts[1])
        # Under AddressSanitizer a process whose effective user is not its
        # real one cannot read its options, and its leak check fails.
        with open(args.tool, "rb") as f:
            sanitized = b"__asan_init" in f.read()
        if system == "linux" and os.geteuid() == 0 and not sanitized:
            effective = os.path.join(folder, "effective")
            os.mkdir(effective)
            check_effective_user(run, plain, effective)
            refused += 1
        check_replay_fifo(run, folder)
    print("trace at load: taken targets, %d refused ones and a FIFO to replay as expected" % refused)


if __name__ == "__main__":
    try:
        main()
    except AssertionError as e:
        print("FAIL: %s" % e)
        sys.exit(1)
