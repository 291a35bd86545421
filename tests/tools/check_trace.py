#!/usr/bin/env python3
"""Runs canio-trace on small hand-written traces and checks what it prints
and how it exits: the table with each convention (arguments, fields by their
layout's kinds, folded zero bytes, registry values by what was asked and got,
injected answers), each filter, --json, --check on valid and broken files, on
lines whose fields were edited and on an endless input, --follow on a file a
host is still writing, that is truncated, replaced or not there yet, diff,
the standard input, a standard output that cannot be written, and bad usage.

With CANIO_TEST_LIBRARY naming the library (and the Python module on
PYTHONPATH), it also records a host twice with the real tracer, once with
another bit rate word, and checks and compares the recordings.

usage: check_trace.py CANIO-TRACE
"""
import json
import os
import re
import subprocess
import sys
import tempfile
import time


def line(**keys):
    return json.dumps(keys, separators=(",", ":"))


SESSION = line(canio_trace=2, library="0.1.0", system="windows", pid=7, started="2026-12-24T00:00:00Z")
VCAN0A = "\\\\.\\vcan0a.0"
VCAN1A = "\\\\.\\vcan1a.0"
DRIVERS = "SOFTWARE\\Drivers"
CARDS = DRIVERS + "\\Virtual cards"
FW = "01" * 20 + "ff" * 20 + "00" * 88  # 128 bytes
NAME = b"Virtual CAN card 0".hex() + "00" * 14  # 32 bytes


def export(name, result, ops, args=None, thread=11, start_us=1500003, last_error=0):
    keys = {"export": name}
    if args is not None:
        keys["args"] = args
    keys.update(thread=thread, start_us=start_us, dur_us=9, result=result, last_error=last_error, ops=ops)
    return line(**keys)


def request(path, handle, code, name, data, ok=True, returned=0, out=(), fields=None, last_error=0, **more):
    return line(op="request", handle=handle, path=path, code=code, name=name, in_len=len(data) // 2,
                out_len=len(data) // 2, **{"in": data}, ok=ok, returned=returned, out=list(out),
                fields=fields, last_error=last_error, **more)


def query(name, size, result, data=None, returned_size=None):
    keys = dict(op="reg_query_value", key=2, key_path=CARDS, name=name, size=size, result=result,
                returned_size=len(data) // 2 if returned_size is None else returned_size)
    if data is not None:
        keys["data"] = data
    return line(**keys, last_error=0)


BITRATE = {"in": {"first": 0, "second": 28}, "out": {"first": 0, "second": 28}}
TRACE = [
    SESSION,
    line(op="tick", value=5, last_error=0),
    export("canio_open_channel", 129, 2, {"record": "vcan0a", "init": 0}, last_error=2),
    line(op="open", path=VCAN0A, handle="0x40", last_error=0),
    request(VCAN0A, "0x40", "0x8000291c", "IOCTL_CANIO_GET_FW_CAPABILITIES", "00" * 128, ok=False,
            out=[[0, FW[:80]]], fields={"in": {"bytes": "00" * 128}, "out": {"bytes": FW}}, last_error=2),
    export("canio_set_bitrate", 0, 1, {"handle": "0x44", "a": 0, "b": 28}, thread=12, start_us=1600000),
    request(VCAN1A, "0x44", "0x8000200c", "IOCTL_CANIO_SET_BITRATE", "000000001c000000", fields=BITRATE),
    export("canio_get_channel", "0x7f00", 0, {"index": 0}),
    export("canio_build_channel_list", 0, 8),
    line(op="reg_open", parent=0, parent_path="", path=DRIVERS, result=0, key=1, key_path=DRIVERS, last_error=0),
    line(op="reg_enum_key", key=1, key_path=DRIVERS, index=0, size=100, result=0, name="Virtual cards",
         last_error=0),
    query("DriverName", 100, 0, "7663616e00"),
    query("MaxCards", 4, 0, "02000000"),
    query("Blob", 100, 0, "0102000000ff"),
    query("ignore", 4, 2, returned_size=4),
    line(op="reg_enum_key", key=1, key_path=DRIVERS, index=1, size=100, result=259, last_error=259),
    line(op="reg_close", key=1, key_path=DRIVERS, last_error=0),
    export("canio_get_device_name", 0, 1, {"handle": "0x44", "name": "ptr", "len": 32}),
    request(VCAN1A, "0x44", "0x800028e8", "IOCTL_CANIO_GET_DEVICE_NAME", "00" * 32, returned=32,
            out=[[0, NAME]], fields={"in": {"bytes": "00" * 32}, "out": {"bytes": NAME}}),
    export("canio_set_bitrate", -1, 1, {"handle": "0x44", "a": 0, "b": 28}, last_error=31),
    request(VCAN1A, "0x44", "0x8000200c", "IOCTL_CANIO_SET_BITRATE", "000000001c000000", ok=False,
            fields=BITRATE, last_error=31, injected=True),
    export("canio_pin_set_analog", 101, 0, {"handle": "0x44", "pin": 3, "value": 1.5}),
    export("canio_get_chip_param", 101, 0, {"handle": "0x44", "p1": "ptr", "p2": None, "p3": "ptr", "p4": "ptr",
                                           "p5": "ptr"}),
]
# 1-based line numbers of the lines the checks name
FW_LINE, BITRATE_LINE, NAME_LINE = 5, 7, 19


class Failure(Exception):
    pass


def run(tool, *args, stdin=None):
    try:
        r = subprocess.run([tool] + list(args), capture_output=True, text=True, timeout=60, input=stdin)
    except subprocess.TimeoutExpired:
        raise Failure("canio-trace %s: did not end" % " ".join(args))
    return r.returncode, r.stdout, r.stderr


def expect(result, code, present=(), absent=(), what=""):
    text = "\n  exit %d\n  stdout: %r\n  stderr: %r" % result
    if result[0] != code:
        raise Failure("%s: exit %d, expected %d%s" % (what, result[0], code, text))
    for p in present:
        if p not in result[1] + result[2]:
            raise Failure("%s: %r missing%s" % (what, p, text))
    for a in absent:
        if a in result[1]:
            raise Failure("%s: %r shown%s" % (what, a, text))


def write(path, lines, end="\n"):
    with open(path, "w") as f:
        f.write("\n".join(lines) + end)


FW_REQUEST = 'request IOCTL_CANIO_GET_FW_CAPABILITIES "\\\\.\\vcan0a.0" code 0x8000291c in_len 128 out_len 128  '


def check_table_and_filters(tool, trace):
    # (options, exit, shown, not shown)
    cases = [
        ([], 0, ["session: windows, library 0.1.0, pid 7",
                 '1.500003      11        canio_open_channel(record="vcan0a", init=0) -> 129 CANIO_ERR_NO_DEVICE',
                 # a byte array: zero runs folded, cut past 32 bytes; the error by its name
                 FW_REQUEST + "in: bytes=(128 zero bytes)  out: bytes=01010101010101010101010101010101...(128 bytes)"
                 " -> failed, error 2 (ERROR_FILE_NOT_FOUND), 0 bytes returned",
                 "canio_set_bitrate(handle=0x44, a=0, b=28) -> 0 CANIO_OK",
                 'request IOCTL_CANIO_SET_BITRATE "\\\\.\\vcan1a.0" code 0x8000200c in_len 8 out_len 8  '
                 "in: first=0 second=28  out: first=0 second=28 -> ok, 0 bytes returned",
                 "canio_get_channel(index=0) -> 0x7f00", "tick -> 5",
                 # registry values by what was asked and got
                 'name "DriverName" size 100 -> "vcan"', 'name "MaxCards" size 4 -> 2',
                 'name "Blob" size 100 -> 0102000000ff',
                 'name "ignore" size 4 -> error 2 (ERROR_FILE_NOT_FOUND), size 4',
                 'index 0 size 100 -> "Virtual cards"',
                 "canio_get_device_name(handle=0x44, name=ptr, len=32) -> 0",
                 "out: bytes=" + NAME[:36] + "(14 zero bytes) -> ok, 32 bytes returned",
                 # a failed call with its last error by number and name
                 "canio_set_bitrate(handle=0x44, a=0, b=28) -> -1 CANIO_FAIL, last error 31 (ERROR_GEN_FAILURE)\n",
                 "-> failed, error 31 (ERROR_GEN_FAILURE), 0 bytes returned (injected)",
                 "canio_pin_set_analog(handle=0x44, pin=3, value=1.5) -> 101 CANIO_ERR_PARAM",
                 "canio_get_chip_param(handle=0x44, p1=ptr, p2=NULL, p3=ptr, p4=ptr, p5=ptr) -> 101"],
         ["(injected)\n" + " " * 26 + "request IOCTL_CANIO_SET_BITRATE"]),
        (["--all"], 0, ["in: bytes=" + "00" * 128 + "  out: bytes=" + FW + " ->", "out: bytes=" + NAME + " ->"],
         ["zero bytes)"]),
        (["--export", "canio_get_channel"], 0, ["canio_get_channel(index=0)"], ["canio_open_channel", "tick"]),
        # names without their prefixes and case, comma lists, repeats, codes
        (["--export", "SET_BITRATE,Get_Channel"], 0, ["canio_set_bitrate(", "canio_get_channel("],
         ["canio_open_channel", "GET_DEVICE_NAME"]),
        (["--request", "set_bitrate"], 0, ["canio_set_bitrate(", "IOCTL_CANIO_SET_BITRATE"],
         ["GET_FW", "GET_DEVICE_NAME", "tick"]),
        (["--request", "get_fw_capabilities,IOCTL_CANIO_GET_DEVICE_NAME"], 0, ["GET_FW", "GET_DEVICE_NAME"],
         ["SET_BITRATE"]),
        (["--request", "0x800028e8", "--request=Get_Fw_Capabilities"], 0, ["GET_FW", "GET_DEVICE_NAME"],
         ["SET_BITRATE"]),
        (["--request", "IOCTL_CANIO_GET_FW_CAPABILITIES"], 0, ["canio_open_channel", "GET_FW"],
         ['open "\\', "SET_BITRATE", "tick"]),
        (["--path", "\\\\.\\VCAN1A.0"], 0, ["canio_set_bitrate(", "GET_DEVICE_NAME"], ["canio_open_channel"]),
        (["--path", "\\\\.\\nothing,\\\\.\\vcan0a.0"], 0, ["canio_open_channel", 'open "\\'], ["SET_BITRATE"]),
        # --failures: not the misses every session has, unless --all
        (["--failures"], 0, ["canio_open_channel", "GET_FW", "(injected)", "canio_pin_set_analog",
                             "canio_get_chip_param"],
         ["canio_get_channel", "tick", '"ignore"', "index 1", "GET_DEVICE_NAME"]),
        (["--failures", "--all"], 0, ['"ignore" size 4 -> error 2', "index 1 size 100 -> error 259"],
         ['"MaxCards"', "GET_DEVICE_NAME"]),
        (["--export", "canio_close_channel"], 1, [], ["canio_"]),
        # patterns, channels and exclusions
        (["--path", "\\\\.\\vcan1?.*"], 0, ["canio_set_bitrate(", "GET_DEVICE_NAME"], ["canio_open_channel"]),
        (["--channel", "VCAN0A"], 0, ["canio_open_channel", 'open "\\'], ["SET_BITRATE"]),
        (["--request", "get_*"], 0, ["GET_FW", "GET_DEVICE_NAME"], ["SET_BITRATE"]),
        (["--export", "!get_channel,!set_*"], 0, ["canio_open_channel", "canio_build_channel_list", "tick -> 5"],
         ["canio_get_channel(", "canio_set_bitrate("]),
        (["--request", "!set_bitrate"], 0, ["GET_FW", "canio_build_channel_list", "canio_pin_set_analog"],
         ["SET_BITRATE", "canio_set_bitrate("]),
        (["--channel", "!vcan1a", "--export", "!pin_*"], 0, ["canio_open_channel", "canio_get_chip_param"],
         ["canio_set_bitrate(", "GET_DEVICE_NAME", "canio_pin_set_analog"]),
        (["--request", "get_device_name", "--failures"], 1, [], ["canio_"]),
    ]
    for options, code, shown, hidden in cases:
        expect(run(tool, *options, trace), code, shown, hidden, "canio-trace " + " ".join(options))
    # "-" reads the standard input.
    expect(run(tool, "--export", "get_channel", "-", stdin="\n".join(TRACE) + "\n"), 0,
           ["canio_get_channel(index=0) -> 0x7f00"], ["canio_open_channel"], what="canio-trace -")


def check_json(tool, trace, folder):
    result = run(tool, "--json", "--request", "get_device_name", trace)
    expect(result, 0, what="--json")
    lines = result[1].splitlines()
    if lines != [TRACE[0]] + TRACE[NAME_LINE - 2:NAME_LINE]:
        raise Failure("--json: not the session line and the chosen call's lines: %r" % lines)
    # The lines passed through are a trace of their own.
    chosen = os.path.join(folder, "chosen.jsonl")
    write(chosen, lines)
    expect(run(tool, "--check", chosen), 0, ["a valid trace"], what="--check of --json output")


def edited(number, old, new, trace=None):
    """TRACE (or `trace`) with `old` replaced by `new` on line `number`."""
    lines = list(TRACE if trace is None else trace)
    if old not in lines[number - 1]:
        raise Failure("the test's own edit: %r not on line %d" % (old, number))
    lines[number - 1] = lines[number - 1].replace(old, new)
    return lines


def check_fields(tool, folder):
    """--check decodes each request line's bytes again with the library's
    layouts and names the lines whose name or fields disagree."""
    edited_trace = os.path.join(folder, "edited.jsonl")
    cases = [
        (BITRATE_LINE, '"in":{"first":0,"second":28}', '"in":{"first":0,"second":29}',
         '"fields".in.second is 29, its bytes give 28'),
        (BITRATE_LINE, '"in":"000000001c000000"', '"in":"000000001d000000"',
         '"fields".in.second is 28, its bytes give 29'),
        (BITRATE_LINE, '"out":{"first":0,"second":28}', '"out":{"first":0}',
         '"fields".out.second is missing, its bytes give 28'),
        (BITRATE_LINE, '"second":28}}', '"second":28,"third":1}}',
         '"fields".out.third is no field of the request\'s output layout'),
        (BITRATE_LINE, '"name":"IOCTL_CANIO_SET_BITRATE"', '"name":"IOCTL_CANIO_SET_ACCEPTANCE"',
         '"name" is IOCTL_CANIO_SET_ACCEPTANCE, its code gives IOCTL_CANIO_SET_BITRATE'),
        (NAME_LINE, '"out":{"bytes":"' + b"Virtual CAN card 0".hex(), '"out":{"bytes":"' + b"Virtual CAN card 1".hex(),
         '"fields".out.bytes is "' + b"Virtual CAN card 1".hex()),
        (FW_LINE, ',"fields":{', ',"extra":{},"fields":{', None),  # a key the check does not read
    ]
    for number, old, new, said in cases:
        write(edited_trace, edited(number, old, new))
        if said is None:
            expect(run(tool, "--check", edited_trace), 0, ["a valid trace"], what="--check of an unread key")
            continue
        expect(run(tool, "--check", edited_trace), 1,
               ["%s:%d: %s" % (edited_trace, number, said), "1 request lines disagree with their bytes"],
               what="--check of line %d edited: %s" % (number, new))
    # The output is decoded over the input the call sent in the same buffer,
    # or over zeros: a line does not say which, and either agrees.
    over_zeros = edited(BITRATE_LINE, '"out":{"first":0,"second":28}', '"out":{"first":0,"second":0}')
    write(edited_trace, over_zeros)
    expect(run(tool, "--check", edited_trace), 0, ["a valid trace"], what="--check of an output over zeros")


def check_broken(tool, folder):
    cases = [
        (TRACE[:3], ":3: the trace ends inside the export on line 3: 2 of its op lines are missing"),
        (TRACE[:4] + ['{"op":"tick","val'] + TRACE[5:6], ":5: not JSON: "),
        (TRACE[1:], ":1: the trace does not start with a session line"),
        # Numbers only as the tracer writes them, and counts that agree.
        (edited(BITRATE_LINE, '"returned":0', '"returned":4294967295'),
         ":%d: \"returned\" is more than out_len" % BITRATE_LINE),
        (edited(BITRATE_LINE, '"last_error":0', '"last_error":-0'), ":%d: \"last_error\" is not" % BITRATE_LINE),
        (edited(BITRATE_LINE, '"code":"0x8000200c"', '"code":"0x08000200c"'), ":%d: \"code\" is not" % BITRATE_LINE),
    ]
    broken = os.path.join(folder, "broken.jsonl")
    for lines, error in cases:
        write(broken, lines)
        expect(run(tool, "--check", broken), 2, [broken + error], what="--check of a broken trace")
        expect(run(tool, broken), 2, [broken + error], what="table of a broken trace")
    # A line cut short (its writer ended mid-line) before the next session,
    # or at the end: that line is lost, named once, and the rest is read.
    torn = ['{"op":"tick","val']
    for lines, end in ((TRACE[:4] + torn + TRACE, "\n"), (TRACE + torn, "")):
        write(broken, lines, end)
        cut = "%s:%d: a line cut short" % (broken, len(TRACE[:4]) + 1 if len(lines) > len(TRACE) + 1 else len(lines))
        result = run(tool, "--check", broken)
        expect(result, 0, [cut, broken + ": a valid trace"], what="--check of a trace with a line cut short")
        if result[1].count("a line cut short") != 1:
            raise Failure("the line cut short is named %d times" % result[1].count("a line cut short"))
        expect(run(tool, broken), 0, [cut, "canio_set_bitrate"], what="table of a trace with a line cut short")
    expect(run(tool, "--check", os.path.join(folder, "absent.jsonl")), 2, ["cannot open"], what="absent file")
    # A call announcing more op lines than any host writes: canio-trace holds
    # a call's lines until its last one, and stops at 64 MiB of them.
    tick = '{"op":"tick","value":1,"last_error":0,"pad":"' + "x" * 1000 + '"}\n'
    with open(broken, "w") as f:
        f.write(TRACE[0] + "\n" + TRACE[2].replace('"ops":2', '"ops":4000000000') + "\n")
        f.write(tick * 70000)
    expect(run(tool, broken), 2, [broken + ":64099: the export on line 2 has more op lines than canio-trace holds"],
           what="a call of endless op lines")


SESSION3 = line(canio_trace=3, library="0.1.0", system="windows", pid=7, started="2026-12-24T00:00:00Z")
FW_REFERENCES = {"in": {"bytes": {"at": 0, "size": 128}}, "out": {"bytes": {"at": 0, "size": 128}}}
TRACE3 = [
    SESSION3,
    line(op="tick", outside=True, value=5, last_error=0),
    export("canio_get_fw_capabilities", 0, 2, {"handle": "0x40"}),
    line(op="open", path=VCAN0A, handle="0x40", last_error=0),
    request(VCAN0A, "0x40", "0x8000291c", "IOCTL_CANIO_GET_FW_CAPABILITIES", "00" * 128, returned=128,
            out=[[0, FW[:80]]], fields=FW_REFERENCES, one_buffer=True),
]
FW3_LINE = 5


def check_version_3(tool, folder):
    """Version 3: a one-buffer request's long byte arrays are references to
    its bytes, resolved, checked and compared from them; an op line outside
    an export is marked, and an export's op count is checked from both
    sides. Version 2 files still read and check."""
    trace = os.path.join(folder, "v3.jsonl")
    write(trace, TRACE3)
    expect(run(tool, "--check", trace), 0, ["a valid trace"], what="--check of a version 3 trace")
    expect(run(tool, trace), 0, ["in: bytes=(128 zero bytes)  out: bytes=" + "01" * 16 + "...(128 bytes) -> ok"],
           what="table of a field given as a reference")
    recorded = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tracer", "scenario_v2.jsonl")
    expect(run(tool, "--check", recorded), 0, ["a valid trace"], what="--check of the version 2 recording")

    wrong = os.path.join(folder, "v3-wrong.jsonl")
    write(wrong, edited(FW3_LINE, '"out":{"bytes":{"at":0,"size":128}}', '"out":{"bytes":{"at":0,"size":64}}', TRACE3))
    expect(run(tool, "--check", wrong), 1,
           ['%s:%d: "fields".out.bytes is not the reference its layout gives, {"at":0,"size":128}' % (wrong, FW3_LINE)],
           what="--check of a reference the layout does not give")
    # The table resolves only the reference the layout gives: a line may name
    # any size up to its out_len, which the table would otherwise copy.
    expect(run(tool, wrong), 0, ["out: bytes=? -> ok"], what="table of a reference the layout does not give")
    # What the reader refuses, as --check, the table and diff say it.
    extra_tick = line(op="tick", value=6, last_error=0)
    cases = [
        (edited(FW3_LINE, '"in":{"bytes":{"at":0,"size":128}}', '"in":{"bytes":{"at":1,"size":128}}', TRACE3),
         ':%d: "fields" holds a reference that is not {"at":offset,"size":bytes} within its side' % FW3_LINE),
        (TRACE3 + [extra_tick], ":6: an op line more than the 2 the export on line 3 announces"),
        (edited(4, '"op":"open",', '"op":"open","outside":true,', TRACE3),
         ":4: an op line outside any export where an op line of the export on line 3 should be"),
    ]
    for lines, error in cases:
        write(wrong, lines)
        for args in (["--check", wrong], [wrong], ["diff", trace, wrong]):
            expect(run(tool, *args), 2, [wrong + error], what="canio-trace %s of %s" % (" ".join(args[:-1]), error))
    # Two calls whose long byte arrays differ part at the first byte that does.
    differs = os.path.join(folder, "v3-differs.jsonl")
    write(differs, edited(FW3_LINE, '"in":"' + "00" * 128, '"in":"' + "00" * 100 + "07" + "00" * 27, TRACE3))
    expect(run(tool, "diff", trace, differs), 1,
           ["part at op 3: the call differs", "  get_fw_capabilities.bytes: 128 bytes, the first differing at 100: "
            "00 \u2192 07\n"], what="diff of a long byte array")


def another_run(lines):
    """The same host's session run again: other ticks, handles, times and
    process, and another block from the heap."""
    out = []
    for text in lines:
        keys = json.loads(text)
        for key in ("pid", "start_us", "value"):
            if key in keys:
                keys[key] += 1000
        if keys.get("handle") == "0x44":
            keys["handle"] = "0x48"
        out.append(json.dumps(keys, separators=(",", ":")))
    return out


def check_diff(tool, folder):
    a = os.path.join(folder, "a.jsonl")
    b = os.path.join(folder, "b.jsonl")
    write(a, TRACE)
    # The device paths' orders interleave otherwise in B: the set_bitrate call
    # on vcan1a comes before the open of vcan0a, as two threads may run them.
    swapped = TRACE[:2] + TRACE[5:7] + TRACE[2:5] + TRACE[7:]
    # (B's lines, exit, shown)
    cases = [
        (another_run(TRACE), 0, []),
        (swapped, 0, []),
        # the decoded field that differs, not the bytes
        (edited(BITRATE_LINE, '"in":"000000001c000000"', '"in":"000000001d000000"'), 1,
         [a + " and " + b + " part at op 4: the call differs",
          "  %s: line %d, in canio_set_bitrate (export line %d)" % (a, BITRATE_LINE, BITRATE_LINE - 1),
          '  %s: request IOCTL_CANIO_SET_BITRATE "\\\\.\\vcan1a.0" code 0x8000200c in_len 8 out_len 8' % b,
          "  set_bitrate.second: 28 \u2192 29\n", "after it: 10 more ops in %s, 10 in %s" % (a, b)]),
        (edited(FW_LINE, '"ok":false', '"ok":true'), 1,
         ["part at op 3: the outcome differs",
          "  %s: %s -> failed, error 2 (ERROR_FILE_NOT_FOUND), 0 bytes returned" % (a, FW_REQUEST.rstrip()),
          "  %s: %s -> ok, 0 bytes returned" % (b, FW_REQUEST.rstrip())]),
        # an optional registry value that is there in B
        (edited(15, '"result":2,"returned_size":4', '"result":0,"returned_size":4,"data":"00000000"'), 1,
         ["part at op 10: the outcome differs", 'name "ignore" size 4 -> 0']),
        (TRACE[:NAME_LINE - 2], 1,
         ["part at op 13: %s ends here, %s holds more" % (b, a), "  %s: nothing more" % b,
          "after it: 1 more op in %s, 0 in %s" % (a, b)]),
        (TRACE + [export("canio_close_channel", 0, 1), line(op="close", handle="0x44", path=VCAN1A, last_error=0)],
         1, ["part at op 15: the call has no partner: %s holds nothing more in its order" % a,
             "  %s: nothing more" % a, '  %s: close "\\\\.\\vcan1a.0"' % b, "after it: 0 more ops in"]),
    ]
    for lines, code, shown in cases:
        write(b, lines)
        result = run(tool, "diff", a, b)
        expect(result, code, shown, what="diff of %s" % (shown[0] if shown else "sessions that agree"))
        if code == 0 and result[1:] != ("", ""):
            raise Failure("diff of sessions that agree said %r" % (result,))
        if "input bytes:" in result[1] and "\u2192" in result[1]:
            raise Failure("diff showed both fields and bytes: %r" % (result,))
    # --all goes on pairing and lists each op that differs; --brief only says so.
    write(b, edited(BITRATE_LINE, '"in":"000000001c000000"', '"in":"000000001d000000"'))
    write(os.path.join(folder, "two.jsonl"),
          [l.replace('"ok":false', '"ok":true') if i == FW_LINE - 1 else l for i, l in enumerate(open(b).read().splitlines())])
    two = os.path.join(folder, "two.jsonl")
    result = run(tool, "diff", "--all", a, two)
    expect(result, 1, ["part at op 3: the outcome differs", "part at op 4: the call differs",
                       "  set_bitrate.second: 28 \u2192 29", "\n2 ops differ\n"], ["after it"], what="diff --all")
    expect(run(tool, "diff", "--brief", a, two), 1, ["%s and %s differ\n" % (a, two)], ["part at"], what="diff --brief")
    expect(run(tool, "diff", "--brief", a, a), 0, [], [a], what="diff --brief of one file")
    # Raw bytes where no layout decodes them: a code the library does not send.
    unknown = [l.replace('"0x8000200c","name":"IOCTL_CANIO_SET_BITRATE"', '"0x80009ffc","name":"unknown"')
               .replace('"fields":{"in":{"first":0,"second":28},"out":{"first":0,"second":28}}', '"fields":null')
               for l in TRACE]
    write(a, unknown)
    write(b, [l.replace('"in":"000000001c000000"', '"in":"000000001d000000"') for l in unknown])
    expect(run(tool, "diff", a, b), 1, ["input bytes: first difference at offset 4", "  0000: 00 00 00 00>1d 00 00 00"],
           ["\u2192"], what="diff of a request no layout decodes")
    write(a, TRACE)
    # Either side may be the standard input; errors exit 2, as diff(1) does.
    expect(run(tool, "diff", a, "-", stdin="\n".join(TRACE) + "\n"), 0, [], [a], what="diff A -")
    write(b, TRACE[:3])
    errors = [
        ([a, b], b + ":3: the trace ends inside the export on line 3"),
        ([a, os.path.join(folder, "absent.jsonl")], "cannot open"),
        (["-", "-"], "the standard input for one side only"),
        ([a], "diff compares two files"),
        (["--json", a, b], "diff takes no option --json"),
        (["--all", "--brief", a, b], "--all and --brief exclude each other"),
        (["--brief", a, b], b + ":3: the trace ends inside the export on line 3"),
    ]
    for args, said in errors:
        expect(run(tool, "diff", *args), 2, [said], what="diff %s" % " ".join(args))


class Follower:
    """canio-trace --follow running on a file, its output gathered."""

    def __init__(self, tool, path, *options):
        self.out = tempfile.TemporaryFile()
        self.p = subprocess.Popen([tool, "--follow"] + list(options) + [path], stdout=self.out,
                                  stderr=subprocess.STDOUT)

    def text(self):
        # pread leaves the offset alone: the tool's descriptors share it, so
        # a seek here would have its next write land over the start.
        fd = self.out.fileno()
        return os.pread(fd, os.fstat(fd).st_size, 0).decode(errors="replace")

    def wait_for(self, text, count=1):
        deadline = time.time() + 20
        while time.time() < deadline:
            if self.text().count(text) >= count:
                return
            if self.p.poll() is not None:
                break
            time.sleep(0.1)
        raise Failure("--follow: %r not shown %d times; output: %r" % (text, count, self.text()))

    def stop(self):
        self.p.kill()
        self.p.wait()
        self.out.close()


def check_follow(tool, folder):
    live = os.path.join(folder, "live.jsonl")
    write(live, TRACE[:2])
    f = Follower(tool, live, "--export", "set_bitrate")
    try:
        f.wait_for("session: windows")
        with open(live, "a") as out:
            # The host writes a call, and the next one's line in two pieces.
            out.write("\n".join(TRACE[2:6]) + "\n" + TRACE[6][:40])
            out.flush()
            time.sleep(0.5)
            out.write(TRACE[6][40:] + "\n")
        f.wait_for("IOCTL_CANIO_SET_BITRATE")
        if "canio_open_channel" in f.text():
            raise Failure("--follow: the filter was not applied")
    finally:
        f.stop()


def check_follow_by_name(tool, folder):
    """As tail -F: a file not there yet is waited for; a truncated one, and
    another file put under the name, are read from their start as new
    traces, each said on the standard error."""
    live = os.path.join(folder, "named.jsonl")
    second = TRACE[0].replace('"pid":7', '"pid":8')
    third = TRACE[0].replace('"pid":7', '"pid":9')
    f = Follower(tool, live)
    try:
        f.wait_for("named.jsonl: cannot be opened for reading (No such file or directory); waiting for it")
        write(live, TRACE)
        f.wait_for("named.jsonl: has appeared; following it")
        f.wait_for("GET_DEVICE_NAME")
        # A new session of a host that truncated the file (shorter than what
        # was read): under the old session's header it would be a broken file.
        write(live, [second, TRACE[1]])
        f.wait_for("named.jsonl: file truncated; reading it from the start")
        f.wait_for("pid 8")
        f.wait_for("tick -> 5", 2)
        # Another file renamed over the name.
        write(live + ".new", [third] + TRACE[1:])
        os.rename(live + ".new", live)
        f.wait_for("named.jsonl: has been replaced; following the new file")
        f.wait_for("pid 9")
        f.wait_for("GET_DEVICE_NAME", 2)
        # A FIFO renamed over the name is not opened (it would block for
        # good) but refused once, and a regular file in its place followed.
        os.mkfifo(live + ".fifo")
        os.rename(live + ".fifo", live)
        f.wait_for("named.jsonl: has been replaced; following the new file", 2)
        f.wait_for("named.jsonl: is a FIFO, not a regular file; waiting for a regular file")
        write(live + ".new", TRACE)
        os.rename(live + ".new", live)
        f.wait_for("named.jsonl: has appeared; following it", 2)
        f.wait_for("GET_DEVICE_NAME", 3)
        if f.text().count("waiting for a regular file") != 1:
            raise Failure("--follow: the FIFO was not refused once: %r" % f.text())
        os.remove(live)
        f.wait_for("named.jsonl: has gone; waiting for it to come back")
        if f.p.poll() is not None:
            raise Failure("--follow ended: %r" % f.text())
    finally:
        f.stop()


# The reader's line limit (trace/format.h: twice the largest kept output and
# 2 MiB for the rest of a request).
MAX_LINE = 10 << 20


def check_endless(tool, folder):
    """An input without line breaks stops at the reader's line limit, at
    once, in every mode."""
    long_line = os.path.join(folder, "long.jsonl")
    with open(long_line, "w") as f:
        f.write(TRACE[0] + "\n" + "x" * (MAX_LINE + (1 << 20)))
    said = ":%d: longer than %d bytes"
    for options in (["--check"], [], ["--json"], ["--follow"]):
        expect(run(tool, *options, "/dev/zero"), 2, ["/dev/zero" + said % (1, MAX_LINE)],
               what="canio-trace %s /dev/zero" % " ".join(options))
        expect(run(tool, *options, long_line), 2, [long_line + said % (2, MAX_LINE)],
               what="canio-trace %s on a line longer than the limit" % " ".join(options))


# A host that sets the bit rate words 0x00 and the one given on channel 0.
HOST = """
import sys, canio
lib = canio.load(sys.argv[1])
lib.canio_build_channel_list()
channel = canio.copy_record(lib.canio_get_channel(0).contents)
lib.canio_open_channel(channel, 0)
lib.canio_set_bitrate(channel.handle, 0x00, int(sys.argv[2], 0))
lib.canio_close_channel(channel)
"""


def check_recordings(tool, library, folder):
    """The real tracer's lines agree with --check's decoding, two runs of one
    host agree, and diff finds the word a host changed."""
    def record(name, word):
        path = os.path.join(folder, name)
        subprocess.run([sys.executable, "-c", HOST, library, word], check=True, timeout=60,
                       env=dict(os.environ, CANIO_TRACE=path))
        return path
    first, again, changed = record("host.jsonl", "0x1c"), record("again.jsonl", "0x1c"), record("changed.jsonl", "0x1d")
    for path in (first, changed):
        expect(run(tool, "--check", path), 0, [path + ": a valid trace"], what="--check of a recording")
    expect(run(tool, "--export", "set_bitrate", changed), 0, [", a=0, b=29) -> 0 CANIO_OK"],
           what="the table of a recording: the export's arguments")
    expect(run(tool, "diff", first, again), 0, [], [first], what="diff of two runs of one host")
    expect(run(tool, "diff", first, changed), 1,
           ["the call differs", "request IOCTL_CANIO_SET_BITRATE", "  set_bitrate.second: 28 \u2192 29",
            "after it: 1 more op in"], what="diff of a host that changed a word")


# README's host pattern: each call's result checked, the last error asked
# after every call, the names walked and the table counted to their ends, a
# name looked up that is not there; one injected fault (the set_bitrate).
PATTERN_HOST = """
import ctypes, sys, canio
lib = canio.load(sys.argv[1])
def call(export, *args):
    result = export(*args)
    lib.canio_get_last_error()
    return result
call(lib.canio_build_channel_list)
count = 0
while call(lib.canio_get_channel, count):
    count += 1
name = ctypes.create_string_buffer(64)
walking = call(lib.canio_get_first_valid_ch_name, name, 64) == 0
while walking:
    walking = call(lib.canio_get_next_valid_ch_name, name, 64) == 0
call(lib.canio_find_channel_by_name, lib.canio_get_channel(0), count, b"nowhere")
channel = canio.copy_record(lib.canio_get_channel(0).contents)
call(lib.canio_open_channel, channel, 0)
call(lib.canio_set_bitrate, channel.handle, 0x00, 0x1c)
call(lib.canio_activate_channel, channel.handle)
clock = ctypes.c_uint32()
call(lib.canio_read_clock, channel.handle, ctypes.byref(clock))
call(lib.canio_get_rx_queue_level, channel.handle)
call(lib.canio_deactivate_channel, channel.handle)
call(lib.canio_close_channel, channel)
"""


def check_failures_of_a_host(tool, library, folder):
    """--failures on a real host with one injected fault shows that call and
    its request, nothing else; --all shows what the conventions leave out."""
    path = os.path.join(folder, "pattern.jsonl")
    subprocess.run([sys.executable, "-c", PATTERN_HOST, library], check=True, timeout=60,
                   env=dict(os.environ, CANIO_TRACE=path, CANIO_FAULTS="request=set_bitrate,nth=1,error=31"))
    code, out, err = run(tool, "--failures", path)
    rows = [r for r in out.splitlines()[2:] if r.strip()]
    if code != 0 or len(rows) != 2 or "canio_set_bitrate(" not in rows[0] or "-> -1 CANIO_FAIL" not in rows[0] \
            or "IOCTL_CANIO_SET_BITRATE" not in rows[1] or "(injected)" not in rows[1]:
        raise Failure("--failures of the host pattern with one fault: exit %d\n%s%s" % (code, out, err))
    # Output arguments with their values after a call that succeeded.
    table = run(tool, "--export", "read_clock,get_rx_queue_level", path)[1]
    if not re.search(r"canio_read_clock\(handle=0x[0-9a-f]+, clock=[0-9]+\) -> 0 CANIO_OK\n", table):
        raise Failure("the clock canio_read_clock gave back is not shown:\n" + table)
    expect(run(tool, "--failures", "--all", path), 0,
           ["canio_get_last_error -> 203 CANIO_ERR_HARDWARE", "canio_get_next_valid_ch_name(buffer=ptr, size=64) -> -1",
            'canio_find_channel_by_name(records=ptr, count=4, name="nowhere") -> -1', "canio_get_channel(index=4) -> 0x0",
            "index 1 size 100 -> error 259"], what="--failures --all of the host pattern")


# Two threads, each on a channel of its own, and one injected fault.
THREADS_HOST = """
import ctypes, sys, threading, canio
lib = canio.load(sys.argv[1])
lib.canio_build_channel_list()
def work(index):
    channel = canio.copy_record(lib.canio_get_channel(index).contents)
    lib.canio_open_channel(channel, 0)
    clock = ctypes.c_uint32()
    for _ in range(20):
        lib.canio_set_bitrate(channel.handle, 0x00, 0x1c)
        lib.canio_read_clock(channel.handle, ctypes.byref(clock))
    lib.canio_close_channel(channel)
threads = [threading.Thread(target=work, args=(i,)) for i in (0, 1)]
for t in threads:
    t.start()
for t in threads:
    t.join()
"""


def record_threads(library, path):
    subprocess.run([sys.executable, "-c", THREADS_HOST, library], check=True, timeout=60,
                   env=dict(os.environ, CANIO_TRACE=path, CANIO_FAULTS="request=set_bitrate,nth=7,error=31"))


def timeline_problems(events, trace_lines):
    """What in a --trace-event file breaks the format's rules or leaves out
    the trace's calls; empty when nothing does."""
    problems = []
    named = set()
    last_ts = {}
    sibling_end = None
    exports = [json.loads(l) for l in trace_lines if '"export"' in l]
    parent = None
    for e in events:
        for key in ("ph", "ts", "pid", "tid"):
            if key not in e:
                problems.append("%s has no %s" % (e, key))
        if e.get("ph") == "M" and e.get("name") == "thread_name":
            named.add((e["pid"], e["tid"]))
        if e.get("ph") != "X":
            continue
        where = (e["pid"], e["tid"])
        if where not in named:
            problems.append("thread %s has no thread_name before its events" % (where,))
        # A thread's calls, and a call's ops, follow one another without
        # touching (a viewer nests spans that touch).
        if e["cat"].startswith("export"):
            if e["ts"] <= last_ts.get(where, -1):
                problems.append("%s at %s does not follow the last call on thread %s" % (e["name"], e["ts"], where))
            last_ts[where] = e["ts"] + e["dur"]
            parent, sibling_end = e, None
        elif parent is None or where != (parent["pid"], parent["tid"]) or e["ts"] < parent["ts"] or \
                e["ts"] + e["dur"] >= parent["ts"] + parent["dur"] or \
                (sibling_end is not None and e["ts"] <= sibling_end):
            problems.append("%s at %s lies outside its call %s or on the op before it" %
                            (e["name"], e["ts"], parent and parent["name"]))
        else:
            sibling_end = e["ts"] + e["dur"]
    calls = [e for e in events if e.get("ph") == "X" and e["cat"].startswith("export")]
    # In microseconds, as the trace counts them: a call of 0 or one that starts
    # in the microsecond another ended is moved by less than one.
    if [c["args"]["export"] for c in calls] != [x["export"] for x in exports] or \
            any(not (x["start_us"] <= c["ts"] < x["start_us"] + 1 and x["dur_us"] <= c["dur"] < x["dur_us"] + 1)
                for c, x in zip(calls, exports)):
        problems.append("the calls are not the trace's export lines, in microseconds")
    return problems


def check_timeline(tool, library, folder):
    """--trace-event on a two-thread host with one injected fault: the format's
    rules, every call in microseconds, the injected op marked; two sessions
    of one pid in one file keep a pid each; bad input is one message, exit 2
    and no file."""
    path, out = os.path.join(folder, "threads.jsonl"), os.path.join(folder, "threads.json")
    record_threads(library, path)
    lines = open(path).read().splitlines()
    expect(run(tool, "--trace-event", out, path), 0, what="--trace-event")
    if run(tool, "--trace-event", out, path)[1:] != ("", ""):
        raise Failure("--trace-event printed more than the file")
    events = json.load(open(out))["traceEvents"]
    problems = timeline_problems(events, lines)
    threads = {(e["pid"], e["tid"]) for e in events if e.get("ph") == "X"}
    if len(threads) != 3:  # the main thread's build, and the two
        problems.append("%d threads, not 3" % len(threads))
    marked = [e for e in events if "injected" in e.get("cat", "")]
    if len(marked) != 1 or marked[0]["name"] != "IOCTL_CANIO_SET_BITRATE (injected) (failed)" or \
            "failed" not in marked[0]["cat"] or not any(e["name"] == "canio_set_bitrate (failed)" for e in events):
        problems.append("the injected set_bitrate is not marked: %s" % marked)
    # Two sessions of one process in one file, and a session that lost lines.
    twice = os.path.join(folder, "twice.jsonl")
    write(twice, lines + lines + [line(lost_lines=3)])
    expect(run(tool, "--trace-event=" + out, twice), 0, what="--trace-event of two sessions")
    events = json.load(open(out))["traceEvents"]
    problems += timeline_problems(events, lines + lines)
    pids = {e["pid"] for e in events if e.get("name") == "process_name"}
    if len(pids) != 2 or len([e for e in events if e.get("name") == "session start"]) != 2 or \
            [e["pid"] for e in events if e.get("name") == "lost 3 lines"] != [max(pids)]:
        problems.append("two sessions of pid %s: processes %s" % (json.loads(lines[0])["pid"], pids))
    if problems:
        raise Failure("--trace-event:\n  " + "\n  ".join(problems[:10]))
    # Bad input: one message, exit 2, and neither the file nor a part of it.
    truncated = os.path.join(folder, "truncated.jsonl")
    write(truncated, lines[:5])
    for args, said in ((["--trace-event", os.path.join(folder, "absent", "t.json"), path], "cannot write"),
                       (["--trace-event", os.path.join(folder, "t.json"), truncated], "the trace ends inside"),
                       (["--trace-event", os.path.join(folder, "t.json"), os.path.join(folder, "absent.jsonl")],
                        "cannot open"),
                       (["--trace-event", os.path.join(folder, "t.json"), "--json", path], "not with --json"),
                       (["--trace-event"], "--trace-event needs a file")):
        result = run(tool, *args)
        expect(result, 2, [said], what="canio-trace " + " ".join(args))
        if result[2].count("canio-trace: ") != 1:
            raise Failure("canio-trace %s: not one message: %r" % (" ".join(args), result[2]))
        left = [f for f in os.listdir(folder) if f.startswith("t.json")]
        if left:
            raise Failure("canio-trace %s left %s" % (" ".join(args), left))


def check_usage(tool, trace):
    expect(run(tool, "--frobnicate", trace), 2, ["unknown option --frobnicate"], what="bad option")
    expect(run(tool), 2, ["no FILE given"], what="no file")
    expect(run(tool, "--request", ",", trace), 2, ["--request needs a value"], what="an empty list")
    # A pattern that can never match is one message and exit 2.
    for args, said in ((["--path", "vcan0a*"], "--path vcan0a*: can match no device path: each starts with \\\\.\\ "
                        "(--channel vcan0a* picks a channel's instances)"),
                       (["--request", "nothing_*"], "--request nothing_*: no request the library sends is named so"),
                       (["--export", "!frobnicate"], "--export frobnicate: no export of the library's is named so"),
                       (["--channel", "vcan0a,!"], "--channel: '!' needs a name after it")):
        result = run(tool, *args, trace)
        expect(result, 2, [said], what="canio-trace " + " ".join(args))
        if result[1] or result[2].count("canio-trace: ") != 1:
            raise Failure("canio-trace %s: more than one message: %r" % (" ".join(args), result))
    expect(run(tool, "--help"), 0, ["--follow", "diff [--all|--brief] A B", "Exit status"], what="--help")
    result = run(tool, "--version")
    expect(result, 0, what="--version")
    if not result[1].startswith("canio-trace ") or len(result[1].split()[1].split(".")) != 3:
        raise Failure("--version: %r" % (result,))
    # A standard output that cannot be written is a message and exit 2.
    if os.path.exists("/dev/full"):
        differs = os.path.join(os.path.dirname(trace), "two.jsonl")  # check_diff's
        for args in ([trace], ["--check", trace], ["diff", trace, differs], ["--help"]):
            with open("/dev/full", "w") as full:
                r = subprocess.run([tool] + args, stdout=full, stderr=subprocess.PIPE, text=True, timeout=60)
            if r.returncode != 2 or "cannot write the standard output" not in r.stderr:
                raise Failure("canio-trace %s >/dev/full: exit %d, %r" % (" ".join(args), r.returncode, r.stderr))


def check_catalogue(tool, trace):
    # Every request the library's units declare is one canio-trace knows, so
    # that its build leaves no unit's requests out of the catalogue.
    source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "src")
    declared = set()
    for folder, _, files in os.walk(source):
        for name in files:
            if name.endswith((".cpp", ".h")):
                with open(os.path.join(folder, name), encoding="utf-8") as f:
                    declared.update(re.findall(r"^\s*CANIO_REQUEST\((IOCTL_\w+),", f.read(), re.M))
    if len(declared) < 50:
        raise Failure("found only %d request declarations under %s" % (len(declared), source))
    expect(run(tool, "--request", ",".join(sorted(declared)), trace), 0,
           what="--request with each of the %d requests the library declares" % len(declared))


def main():
    tool = sys.argv[1]
    with tempfile.TemporaryDirectory() as folder:
        trace = os.path.join(folder, "trace.jsonl")
        write(trace, TRACE)
        try:
            expect(run(tool, "--check", trace), 0, ["a valid trace"], what="--check of the test's trace")
            check_table_and_filters(tool, trace)
            check_json(tool, trace, folder)
            check_fields(tool, folder)
            check_broken(tool, folder)
            check_diff(tool, folder)
            check_version_3(tool, folder)
            check_follow(tool, folder)
            check_follow_by_name(tool, folder)
            check_endless(tool, folder)
            check_usage(tool, trace)
            check_catalogue(tool, trace)
            if os.environ.get("CANIO_TEST_LIBRARY"):
                check_recordings(tool, os.environ["CANIO_TEST_LIBRARY"], folder)
                check_failures_of_a_host(tool, os.environ["CANIO_TEST_LIBRARY"], folder)
                check_timeline(tool, os.environ["CANIO_TEST_LIBRARY"], folder)
        except Failure as e:
            print("FAIL: " + str(e))
            return 1
    print("canio-trace: table, conventions, filters, --json, --check, diff, --follow, endless input and usage "
          "as expected")
    return 0


if __name__ == "__main__":
    sys.exit(main())
