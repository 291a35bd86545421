#!/usr/bin/env python3
"""The library's messages print no raw control byte of what the user gave:
canio-info runs with an escape sequence in each variable (a trace path, a
replay path, a recording whose lines carry one, fault rules that cannot be
read and one that answers nothing), and the standard error holds the
message, with the byte as \\x1b, and no control byte but line breaks.

usage: escaped_messages.py CANIO_INFO
"""
import os
import subprocess
import sys
import tempfile

ESC = "\x1b[31m"


def main():
    info = sys.argv[1]
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        # A recording of canio-info whose first registry path carries one.
        recording = os.path.join(folder, "recording.jsonl")
        env = {k: v for k, v in os.environ.items() if not k.startswith("CANIO_")}
        subprocess.run([info], env=dict(env, CANIO_TRACE=recording), capture_output=True, timeout=60, check=True)
        with open(recording) as f:
            text = f.read()
        with open(recording, "w") as f:
            f.write(text.replace('"path":"SOFTWARE', '"path":"SOFT\\u001b[31mWARE', 1))
        cases = [
            ("CANIO_TRACE", os.path.join(folder, "no-folder" + ESC, "t.jsonl"), "trace file"),
            ("CANIO_REPLAY", os.path.join(folder, "absent" + ESC + ".jsonl"), "canio replay"),
            ("CANIO_REPLAY", recording, "canio replay"),
            ("CANIO_FAULTS", "request=" + ESC + ",error=31", "canio faults"),
            ("CANIO_FAULTS", "open=\\\\.\\nothing" + ESC + "*,error=2", "answered no call"),
        ]
        for name, value, said_by in cases:
            r = subprocess.run([info], env=dict(env, **{name: value}), capture_output=True, timeout=60)
            err = r.stderr.decode("latin-1")
            raw = sorted({"%02x" % ord(c) for c in err if (ord(c) < 0x20 and c != "\n") or ord(c) == 0x7f})
            row = "%s=%r" % (name, value)
            if said_by not in err:
                failures.append("%s: no message (%r)" % (row, err))
            elif raw:
                failures.append("%s: raw control bytes %s in %r" % (row, ", ".join(raw), err))
            elif "\\x1b" not in err:
                failures.append("%s: the escape is not shown as \\x1b: %r" % (row, err))
    for failure in failures:
        print("FAIL: " + failure)
    if not failures:
        print("%d variables with an escape sequence: each message shows it escaped" % len(cases))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
