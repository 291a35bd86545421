#!/usr/bin/env python3
"""Runs canio-info and the example program as a user runs them and checks
what they print and how they exit.

usage: check_tools.py [--emulator PROGRAM] --cards virtual|none CHECK ARGS...
  info TOOL STUB        the table, the JSON, the options and the exit codes
  installed CMAKE BUILD TOOL
                        canio-info installed from the build tree, and alone
  example PROGRAM       the example host program

--cards virtual: the Linux library with its two virtual cards of two
channels; none: the Windows library without a driver (under wine), which
finds no card. --emulator runs the Windows programs (scripts/wine-run).
"""
import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

NAMES = ["vcan0a", "vcan0b", "vcan1a", "vcan1b"]
VIRTUAL_TIMING = {"chip_p1": 500000, "chip_p4": 1, "chip_p2": 13, "chip_p3": 2, "chip_p5": 1,
                  "chip2_w0": 0, "chip2_w12": 1, "chip2_w4": 0x1c, "chip2_w8": 8000000}
VIRTUAL_BIT_TIMING = {"bitrate": 500000, "sjw": 1, "tseg1": 13, "tseg2": 2, "samples": 1, "btr0": 0, "prescaler": 1,
                      "btr1": 0x1c, "clock_hz": 8000000, "sample_point": 87.5}


class Failure(Exception):
    pass


def check(condition, message, result=None):
    if not condition:
        if result is not None:
            message += "\n  exit %d\n  stdout: %r\n  stderr: %r" % result
        raise Failure(message)


class Runner:
    def __init__(self, emulator):
        self.emulator = emulator

    def path(self, path):
        # The Windows programs see the Unix file system as drive Z:.
        return "Z:" + path if self.emulator and path.startswith("/") else path

    def run(self, program, *args, env=None):
        command = ([self.emulator] if self.emulator else []) + [program] + list(args)
        # Files, not pipes: a wineserver that the program started keeps its
        # output open for a while after the program ended.
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            code = subprocess.run(command, stdout=out, stderr=err, timeout=120,
                                  env=dict(os.environ, **env) if env else None).returncode
            return (code,) + tuple(self.text(f) for f in (out, err))

    @staticmethod
    def text(f):
        f.seek(0)
        return f.read().decode("latin-1").replace("\r\n", "\n")


def parse_json(result, what):
    try:
        # The output is UTF-8; the runner reads every byte as one character.
        return json.loads(result[1].encode("latin-1").decode("utf-8"))
    except ValueError as e:
        raise Failure("%s: no JSON (%s)\n  stdout: %r" % (what, e, result[1]))


def check_channels(document, cards, what, result):
    channels = document.get("channels")
    check(isinstance(channels, list), what + ": no channel list", result)
    if cards == "none":
        check(channels == [], what + ": channels without a card", result)
        return
    check([c.get("name") for c in channels] == NAMES, what + ": channel names", result)
    for index, c in enumerate(channels):
        check(c.get("index") == index, what + ": index of " + c["name"], result)
        check(c.get("card") == "Virtual CAN card", what + ": card text of " + c["name"], result)
        check(c.get("firmware") == "3.14.159", what + ": firmware of " + c["name"], result)
        check(c.get("status") == "off bus", what + ": status of " + c["name"], result)
        # The virtual cards at power-on: off the bus, no flag set; the
        # serial 10000 + the card number, the channel number on its card.
        check(c.get("status_bits") == {"value": 0, "bit0": False, "bit1": False, "bit2": False, "bit3": False},
              what + ": status bits of " + c["name"], result)
        check(c.get("status_flags") == {"on_bus": False, "silent": False, "echo": False, "receive_overrun": False},
              what + ": status flags of " + c["name"], result)
        check((c.get("serial"), c.get("card_number"), c.get("channel_number")) ==
              (10000 + index // 2, index // 2, index % 2), what + ": serial, card and channel number of " + c["name"],
              result)
        check(c.get("timer_eligibility") == 1, what + ": timer eligibility of " + c["name"], result)
        check(c.get("open") is False, what + ": open state of " + c["name"], result)
        # The virtual cards' power-on timing: 500 kbit/s, tseg1 13, tseg2 2.
        check(c.get("timing") == VIRTUAL_TIMING, what + ": timing words of " + c["name"], result)
        check(c.get("bit_timing") == VIRTUAL_BIT_TIMING, what + ": decoded timing words of " + c["name"], result)
        check(c.get("bitrate") == 500000 and c.get("sample_point") == 87.5,
              what + ": bit rate and sample point of " + c["name"], result)


def check_info(run, cards, tool, stub):
    found = 0 if cards == "virtual" else 1

    result = run.run(tool)
    check(result[0] == found, "table: exit status", result)
    if cards == "virtual":
        lines = result[1].splitlines()
        check(lines[0].split() == ["index", "name", "card", "firmware", "status", "bitrate", "bits", "timer"],
              "table: header", result)
        rows = [line.split() for line in lines[1:]]
        check([r[1] for r in rows] == NAMES, "table: one row per channel", result)
        for index, r in enumerate(rows):
            check(r == [str(index), NAMES[index], "Virtual", "CAN", "card", "3.14.159", "off", "bus", "500000@87.5%",
                        "0000", "1"],
                  "table: row %d" % index, result)
        # The Linux library's empty machine finds no card, as Windows does
        # without the driver.
        # The hint says what is set, and names the file --version names.
        library = run.run(tool, "--version")[1].splitlines()[1].split()[1].rstrip(",")
        for value, hint in [("1", "CANIO_STANDIN_EMPTY=1 is set in the environment, so it registers none"),
                            ("yes", "CANIO_STANDIN_EMPTY=yes is set in the environment, so it registers none")]:
            empty = run.run(tool, env={"CANIO_STANDIN_EMPTY": value})
            check(empty[0] == 1 and empty[1] == "" and "no card answered" in empty[2] and hint in empty[2] and
                  "unless" not in empty[2], "empty machine: no card, and the hint of CANIO_STANDIN_EMPTY", empty)
            check("the channel table of %s is empty" % library in empty[2] and
                  os.path.basename(library) + " registers" in empty[2], "empty machine: the library file named", empty)
        # Without it, the stub finds no card and the hint says what would.
        done = run.run(tool, "--library", stub, env={"CANIO_STUB_NO_CARD": "1"})
        check(done[0] == 1 and "unless CANIO_STANDIN_EMPTY=1 is set (it is not)" in done[2],
              "no card, CANIO_STANDIN_EMPTY unset: the hint", done)
    else:
        check(result[1] == "", "table: rows without a card", result)
        # What was asked, with the statuses named, what discovery looked at
        # (no driver registration in this prefix: the built-in names) and
        # what to check.
        for part in ["no card answered", "canio_build_channel_list: CANIO_FAIL (-1): ",
                     "canio_get_last_error: CANIO_ERR_NO_DEVICE (129): ", "registration key HKLM\\SOFTWARE\\",
                     ": absent", "640 card devices; none answered", "check that"]:
            check(part in result[2], "table: the explanation without a card lacks " + part, result)

    # Channels picked by name or index, in the order given, each once.
    result = run.run(tool, "vcan1b", "0", "vcan1b")
    if cards == "virtual":
        check(result[0] == 0 and [line.split()[1] for line in result[1].splitlines()[1:]] == ["vcan1b", "vcan0a"],
              "CHANNEL: rows of the channels named", result)
        result = run.run(tool, "--json", "vcan0b", "9", "nope")
        check(result[0] == 1 and [c["name"] for c in parse_json(result, "CHANNEL")["channels"]] == ["vcan0b"],
              "CHANNEL: the channels found, exit 1 for the others", result)
        check("no channel at index 9" in result[2] and "no channel named nope" in result[2],
              "CHANNEL: the channels not found named", result)
    else:
        check(result[0] == 1 and "no card answered" in result[2], "CHANNEL: exit 1 without a card", result)
    # An empty name is a name of no channel, not a fault of the tool.
    result = run.run(tool, "")
    check(result[0] == 1 and "an empty CHANNEL names no channel" in result[2], "CHANNEL: the empty name", result)

    result = run.run(tool, "--version")
    lines = result[1].splitlines()
    check(result[0] == 0 and len(lines) == 2 and lines[0].startswith("canio-info "), "--version: lines", result)
    version = lines[0].split()[1]
    library_name = "libcanio.so." + version if cards == "virtual" else "canio.dll"
    check(lines[1].startswith("library ") and lines[1].endswith(library_name + ", version " + version),
          "--version: the library's file and version", result)
    if cards == "virtual":
        # The version comes from the library itself, not from its file name.
        library = lines[1][len("library "):-len(", version " + version)]
        with tempfile.TemporaryDirectory() as renamed:
            copy = os.path.join(renamed, "renamed-canio.so")
            shutil.copy(library, copy)
            result = run.run(tool, "--version", "--library", copy)
            check(result[0] == 0 and result[1].splitlines()[1] == "library %s, version %s" % (copy, version),
                  "--version: a renamed copy of the library", result)
        # Output that cannot be written is a message and exit 2.
        for args in [[], ["--json"], ["--help"], ["--version"]]:
            with open("/dev/full", "w") as full:
                done = subprocess.run([tool] + args, stdout=full, stderr=subprocess.PIPE, text=True, timeout=60)
            check(done.returncode == 2 and "cannot write the standard output" in done.stderr,
                  " ".join(["canio-info"] + args) + " >/dev/full: exit 2",
                  (done.returncode, "", done.stderr))

    result = run.run(tool, "--json")
    check(result[0] == found, "json: exit status", result)
    document = parse_json(result, "json")
    check_channels(document, cards, "json", result)
    check(set(document) == {"library", "channels"}, "json: keys without --apps and --debug", result)
    check(document["library"]["path"].endswith(library_name) and document["library"]["version"] == version,
          "json: the library's file and version", result)

    result = run.run(tool, "--json", "--apps", "--debug")
    check(result[0] == found, "json --apps --debug: exit status", result)
    document = parse_json(result, "json --apps --debug")
    check_channels(document, cards, "json --apps --debug", result)
    apps, debug = document.get("apps"), document.get("debug")
    check(isinstance(apps, list), "json: apps is no list", result)
    for app in apps:  # none in-process: the table build closes what it opens
        check(isinstance(app.get("name"), str) and app["name"] and isinstance(app.get("entries"), list),
              "json: application record", result)
    check(isinstance(debug, list) and all(isinstance(line, str) for line in debug), "json: debug texts", result)
    if cards == "virtual":
        check(any(line.startswith("vcan") for line in debug), "json: no debug text of the virtual driver", result)

    result = run.run(tool, "--apps", "--debug")
    check(result[0] == found and "applications:" in result[1] and "debug texts:" in result[1],
          "table --apps --debug", result)

    # The library named, escaping and decoding: a stub with one channel.
    stub_file, stub = stub, run.path(stub)
    result = run.run(tool, "--json", "--library", stub)
    check(result[0] == 0, "stub: exit status", result)
    document = parse_json(result, "stub")
    stub_timing = {"chip_p1": 250000, "chip_p4": 4, "chip_p2": 5, "chip_p3": 2, "chip_p5": 3,
                   "chip2_w0": 10, "chip2_w12": 22, "chip2_w4": 14, "chip2_w8": 18}
    bits = {"value": 0b1010, "bit0": False, "bit1": True, "bit2": False, "bit3": True}
    check(document["channels"] == [{"index": 0, "name": 'stub "0"', "card": "back\\slash \u00e9\u0001\t",
                                    "firmware": "2.99.999", "serial": 64, "card_number": 112, "channel_number": 104,
                                    "status": "line\nbreak", "status_bits": bits,
                                    "status_flags": {"on_bus": False, "silent": True, "echo": False,
                                                     "receive_overrun": True},
                                    "timer_eligibility": -1, "open": True, "timing": stub_timing,
                                    "bit_timing": {"bitrate": 250000, "sjw": 4, "tseg1": 5, "tseg2": 2, "samples": 3,
                                                   "btr0": 10, "prescaler": 22, "btr1": 14, "clock_hz": 18,
                                                   "sample_point": 75.0},
                                    "bitrate": 250000, "sample_point": 75.0}],
          "stub: the record as JSON", result)
    # Another card: the raw words and bits, no meaning given to them.
    result = run.run(tool, "--json", "--library", stub, env={"CANIO_STUB_FOREIGN_CARD": "1"})
    channel = parse_json(result, "stub, another card")["channels"][0]
    check(channel["timing"] == stub_timing and channel["status_bits"] == bits and
          all(channel[k] is None for k in ["bitrate", "sample_point", "bit_timing", "status_flags", "serial",
                                           "card_number", "channel_number"]),
          "stub, another card: timing words, bits and card words without a meaning", result)
    check(document["library"]["version"] is None, "stub: a library without a version", result)

    result = run.run(tool, "--library=" + stub)
    check(result[0] == 0 and "2.99.999" in result[1] and "1010" in result[1] and "250000@75.0%" in result[1],
          "stub: table", result)
    # The sample point as "%.1f" prints 100 * (1 + tseg1) / (1 + tseg1 + tseg2)
    # computed in double: rounded from the double's exact value, a tie to
    # the even tenth (81.25 is 81.2, 93.75 93.8), 0.15 (a little below in
    # binary) 0.1.
    for tseg, shown in [("0,2", "33.3"), ("12,3", "81.2"), ("14,1", "93.8"), ("2,1997", "0.1"),
                        ("4294967295,0", "100.0")]:
        result = run.run(tool, "--library=" + stub, env={"CANIO_STUB_TSEG": tseg})
        check(result[0] == 0 and "250000@%s%%" % shown in result[1], "stub, tseg %s: sample point %s" % (tseg, shown),
              result)
    result = run.run(tool, "--library=" + stub, env={"CANIO_STUB_FOREIGN_CARD": "1"})
    check(result[0] == 0 and result[1].splitlines()[1].split()[-3:] == ["-", "1010", "-1"],
          "stub, another card: no bit rate in the table", result)
    result = run.run(tool, "--library", stub, "--apps", "--debug")
    check(result[0] == 2 and all(name in result[2] for name in
                                 ["canio_build_app_info_list", "canio_delete_app_info_list", "canio_get_debug_strings"]),
          "stub: every missing export by name", result)

    result = run.run(tool, "--help")
    check(result[0] == 0 and result[1].startswith("Usage: canio-info") and "CANIO_STANDIN_EMPTY=1" in result[1],
          "--help", result)
    missing = run.path(os.path.join(tempfile.gettempdir(), "no-such-dir", "canio.library"))
    # A library file cut short inside its first page: its segments lie past
    # the file's end, which a plain load touches and dies of.
    cut = tempfile.NamedTemporaryFile(suffix=os.path.splitext(stub)[1], delete=False)
    with open(stub_file, "rb") as whole:
        cut.write(whole.read(4096))
    cut.close()
    for args, message in [(["--library", missing], "cannot load"), (["--bogus"], "unknown option --bogus"),
                          (["--library", run.path(cut.name)], "cannot load"),
                          (["--library", "no-such-canio-library"], "search path"),
                          (["--library"], "--library needs a PATH"), (["--library="], "--library needs a PATH"),
                          (["--json", "-x"], "unknown option -x")]:
        result = run.run(tool, *args)
        check(result[0] == 2 and message in result[2] and result[1] == "", " ".join(args) + ": exit 2", result)
    os.unlink(cut.name)


def check_installed(run, cards, cmake, build, tool):
    found = 0 if cards == "virtual" else 1
    name = os.path.basename(tool)
    with tempfile.TemporaryDirectory() as prefix, tempfile.TemporaryDirectory() as alone:
        done = subprocess.run([cmake, "--install", build, "--prefix", prefix], capture_output=True, text=True)
        check(done.returncode == 0, "install failed:\n" + done.stdout + done.stderr)
        result = run.run(os.path.join(prefix, "bin", name), "--json")
        check(result[0] == found, "installed: exit status", result)
        check_channels(parse_json(result, "installed"), cards, "installed", result)

        shutil.copy(tool, alone)
        result = run.run(os.path.join(alone, name))
        check(result[0] == 2 and "found" in result[2] and "--library" in result[2], "alone: exit 2", result)


def check_example(run, cards, program):
    if cards == "virtual":
        result = run.run(program, env={"CANIO_STANDIN_EMPTY": "1"})
        check(result[0] == 1 and "no card answered" in result[2], "example: the empty machine", result)
    result = run.run(program)
    if cards == "virtual":
        check(result[0] == 0, "example: exit status", result)
        lines = result[1].splitlines()
        for line in ["channel 0: vcan0a on \"Virtual CAN card\"", "opened \\\\.\\vcan0a.2",
                     "on the bus at 500 kbit/s", "off the bus", "closed"]:
            check(line in lines, "example: no line " + line, result)
        # The card's clock runs from the open on: any reading.
        check(any(re.fullmatch(r"clock \d+, receive queue level 0", line) for line in lines),
              "example: no line of the clock and the queue level", result)
        check(result[2] == "", "example: errors", result)
    else:
        check(result[0] == 1, "example: exit status without a card", result)
        check("canio_build_channel_list failed" in result[2] and "no card answered" in result[2] and
              "CANIO_ERR_NO_DEVICE (129): " in result[2], "example: no clear message without a card", result)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--emulator")
    parser.add_argument("--cards", choices=["virtual", "none"], required=True)
    parser.add_argument("check", choices=["info", "installed", "example"])
    parser.add_argument("args", nargs="*")
    a = parser.parse_args()
    run = Runner(a.emulator)
    try:
        {"info": check_info, "installed": check_installed, "example": check_example}[a.check](run, a.cards, *a.args)
    except Failure as e:
        print("FAIL: " + str(e))
        return 1
    print("ok: " + a.check)
    return 0


if __name__ == "__main__":
    sys.exit(main())
