"""Every export's every parameter, through the checked ctypes layer, given
what a careless or hostile caller gives: an integer one past either end of
its C width, an immutable bytes where the library writes, memory a byte
short of what the call reads or writes, None where the header requires a
pointer, a bare address. Each call must be refused before the library sees
it (TypeError or ValueError) or, where the argument is allowed, simply run;
none may end or corrupt the interpreter (run under PYTHONMALLOC=debug).

usage: hostile_arguments.py LIBRARY   (prints one JSON line per case)
"""
import ctypes
import json
import sys

import canio

lib = canio.load(sys.argv[1])
lib.canio_build_channel_list()
table_count = canio.channel_count(lib)
contracts = canio._generated.CONTRACTS
argtypes = {name: arguments for name, _, arguments in canio._generated.EXPORTS}
BASE_LENGTH = 8  # the length passed with a buffer in the valid call
BASE_COUNT = 2


def need(p):
    """The bytes the call may read or write through a pointer, as the header says."""
    n = max(p["bytes"], p["element"] if p["target"] is not None else 0)
    if p["length"]:
        n = max(n, BASE_LENGTH)
    if p["count"]:
        n = max(n, BASE_COUNT * p["element"])
    if p["table"]:
        n = max(n, table_count * p["element"])
    return n


def is_record(p):
    return p["target"] is not None and issubclass(p["target"], ctypes.Structure)


def valid(p):
    """A valid argument for a parameter."""
    if p["kind"] == "int":
        if p["name"] == "handle" or p["name"] in ("target", "source"):
            return canio.INVALID_HANDLE if p["bits"] == 64 and not p["signed"] else 0
        if p["name"] in ("size", "len", "length"):
            return BASE_LENGTH
        return BASE_COUNT if p["name"] == "count" else 0
    if p["kind"] == "float":
        return 0.0
    if p["kind"] == "text":
        return b"vcan0a"
    if p["target"] is canio.canio_app_info:
        return None
    if is_record(p):
        return (p["target"] * max(1, need(p) // p["element"]))()
    return (ctypes.c_uint8 * need(p))()


def hostile(p):
    """(case, argument, expected outcome) for a parameter."""
    if p["kind"] == "int":
        low, high = (-(1 << (p["bits"] - 1)), (1 << (p["bits"] - 1)) - 1) if p["signed"] else (0, (1 << p["bits"]) - 1)
        return [("above", high + 1, "ValueError"), ("below", low - 1, "ValueError"), ("float", 1.5, "TypeError"),
                ("None", None, "TypeError")]
    if p["kind"] == "float":
        return [("text", "1", "TypeError"), ("too large", 1e300, "ValueError")]
    if p["kind"] == "text":
        return [("str", "vcan0a", "TypeError"), ("inner zero", b"vc\0an", "ValueError"),
                ("unterminated", ctypes.create_string_buffer(b"vcan", 4), "ValueError"),
                ("None", None, "called" if p["nullable"] == "yes" else "TypeError")]
    if p["target"] is canio.canio_app_info:
        return [("own record", canio.canio_app_info(), "ValueError"),
                ("pointer to own record", ctypes.pointer(canio.canio_app_info()), "ValueError")]
    cases = [("None", None, "called" if p["nullable"] == "yes" else "TypeError"),
             ("address", 0x1000, "TypeError"), ("void pointer", ctypes.c_void_p(0x1000), "TypeError"),
             ("forged pointer", ctypes.cast(0x1000, ctypes.POINTER(ctypes.c_uint8)), "TypeError")]
    if is_record(p):
        short = need(p) // p["element"] - 1
        if short > 0:
            cases.append(("a record short", (p["target"] * short)(), "ValueError"))
        cases.append(("other record", canio.canio_card_info_2() if p["target"] is canio.canio_channel_entry
                      else canio.canio_channel_entry(), "TypeError"))
    else:
        cases.append(("a byte short", (ctypes.c_uint8 * (need(p) - 1))(), "ValueError"))
        cases.append(("byref a byte short", ctypes.byref((ctypes.c_uint8 * need(p))(), 1), "ValueError"))
        cases.append(("bytearray a byte short", bytearray(need(p) - 1), "ValueError"))
        cases.append(("bytes", bytes(need(p)), "called" if p["const"] else "TypeError"))
    return cases


def outcome(name, arguments):
    try:
        getattr(lib, name)(*arguments)
    except (TypeError, ValueError) as e:
        return type(e).__name__, str(e)
    return "called", ""


for name, contract in contracts.items():
    base = [valid(p) for p in contract["parameters"]]
    print(json.dumps({"export": name, "parameter": None, "case": "valid", "expected": "called",
                      "got": outcome(name, base)[0]}), flush=True)
    for i, p in enumerate(contract["parameters"]):
        for case, argument, expected in hostile(p):
            arguments = list(base)
            arguments[i] = argument
            got, message = outcome(name, arguments)
            print(json.dumps({"export": name, "parameter": p["name"], "case": case, "expected": expected,
                              "got": got, "message": message}), flush=True)

# The bytes a caller keeps as a dict key stay as they were.
key = b"vcan"
names = {key: 1}
got = outcome("canio_get_first_valid_ch_name", [key, 2])[0]
print(json.dumps({"export": "canio_get_first_valid_ch_name", "parameter": "buffer", "case": "dict key",
                  "expected": "TypeError", "got": got if key == b"vcan" and names.get(b"vcan") == 1 else "changed"}))
