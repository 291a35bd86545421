#!/usr/bin/env python3
"""A setuid or setgid host ignores CANIO_TRACE, CANIO_REPLAY and CANIO_FAULTS.

Copies canio-info and the library into a folder of its own, makes a user,
and runs the copy as that user: plain, the variables take effect (the
control, so that a run that ignores them shows the fix and nothing else);
setuid root and setgid root, with a trace aimed at a root-owned file, a
replay of a root-only file and a rule that fails every request, the host
prints what it prints with no variable set, the file is untouched, and
standard error holds the one notice. Needs root (exit 77 otherwise); the
user is removed again.

usage: privileged_host.py CANIO_INFO LIBRARY
"""
import os
import pwd
import shutil
import subprocess
import sys
import tempfile

NOTICE = ("canio: the process runs setuid or setgid: CANIO_TRACE, CANIO_REPLAY, CANIO_FAULTS and "
          "CANIO_STANDIN_EMPTY are ignored\n")


def main():
    if os.geteuid() != 0:
        print("skipped: a setuid host is tried as root, with a user made for it")
        return 77
    info, library = sys.argv[1:3]
    user = "canio-priv-%d" % os.getpid()
    subprocess.run(["useradd", "--system", "--no-create-home", "--shell", "/usr/sbin/nologin", user],
                   check=True)
    folder = tempfile.mkdtemp(prefix="canio-privileged-")
    try:
        return run(info, library, pwd.getpwnam(user), folder)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
        subprocess.run(["userdel", user], check=False)


def run(info, library, account, folder):
    os.chmod(folder, 0o755)
    lib = os.path.join(folder, os.path.basename(library))
    shutil.copy(library, lib)
    os.chmod(lib, 0o755)
    hosts = {}
    for kind, mode in (("plain", 0o755), ("setuid", 0o4755), ("setgid", 0o2755)):
        hosts[kind] = os.path.join(folder, "canio-info-" + kind)
        shutil.copy(info, hosts[kind])
        os.chown(hosts[kind], 0, 0)
        os.chmod(hosts[kind], mode)

    # Root's: a file anyone may read, and one only root reads (broken JSON).
    victim = os.path.join(folder, "victim")
    secret = os.path.join(folder, "secret")
    with open(secret, "w") as f:
        f.write("{\"not a trace\n")
    os.chmod(secret, 0o600)
    # The user's own: a folder to trace into and a broken recording.
    own = os.path.join(folder, "own")
    os.mkdir(own, 0o700)
    os.chown(own, account.pw_uid, account.pw_gid)
    own_recording = os.path.join(own, "recording")
    with open(own_recording, "w") as f:
        f.write("{\"not a trace\n")
    os.chown(own_recording, account.pw_uid, account.pw_gid)

    base = {"PATH": "/usr/bin:/bin", "LC_ALL": "C"}

    def host(kind, **variables):
        argv = ["setpriv", "--reuid=%d" % account.pw_uid, "--regid=%d" % account.pw_gid, "--clear-groups",
                hosts[kind], "--library", lib]
        return subprocess.run(argv, env=dict(base, **variables), capture_output=True, text=True, timeout=60)

    failures = []
    clean = host("plain")
    if clean.returncode != 0 or clean.stderr:
        failures.append("plain run without variables: exit %d, %r" % (clean.returncode, clean.stderr))

    # The control: each variable takes effect in the plain host.
    trace = os.path.join(own, "trace.jsonl")
    controls = [
        ("CANIO_TRACE", trace, lambda r: os.path.exists(trace) and os.path.getsize(trace) > 0),
        ("CANIO_REPLAY", own_recording, lambda r: r.returncode != 0 and "recording" in r.stderr),
        ("CANIO_FAULTS", "request=*,error=31", lambda r: r.returncode != 0),
    ]
    for name, value, took in controls:
        r = host("plain", **{name: value})
        if not took(r):
            failures.append("plain host: %s=%s had no effect (exit %d, %r)" % (name, value, r.returncode, r.stderr))
        if NOTICE in r.stderr:
            failures.append("plain host: %s=%s: the notice of a privileged host" % (name, value))

    hostile = {"CANIO_TRACE": victim, "CANIO_REPLAY": secret, "CANIO_FAULTS": "request=*,error=31"}
    for kind in ("setuid", "setgid"):
        with open(victim, "w") as f:
            f.write("root's file\n")
        os.chmod(victim, 0o664)
        r = host(kind, **hostile)
        if (r.returncode, r.stdout) != (clean.returncode, clean.stdout):
            failures.append("%s host: exit %d and output differ from a run without variables" % (kind, r.returncode))
        if r.stderr != NOTICE:
            failures.append("%s host: standard error %r, not the notice once" % (kind, r.stderr))
        with open(victim) as f:
            if f.read() != "root's file\n":
                failures.append("%s host: CANIO_TRACE appended to root's file" % kind)
        if host(kind).stderr:
            failures.append("%s host without variables: a notice all the same" % kind)

    for failure in failures:
        print(failure)
    print("%d checks failed" % len(failures) if failures else
          "plain host obeys the variables; setuid and setgid hosts ignore them, noticed once")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
