"""The argument checks of the low-level layer: each export's arguments are
checked against what canio.h says of its parameters (CONTRACTS, generated
from the header) before the library sees them, so that no argument a caller
can pass from Python makes the library write into memory it does not own,
read past a buffer or through a null pointer, or get a number that wrapped.

An integer must fit its C width (ValueError). A pointer must be memory whose
size the package knows: a ctypes object (an instance, an array, byref() or
pointer() of one), a bytearray, a bytes for memory the library only reads,
or a record pointer the library handed out (its channel table, its
application lists); it must hold what the call reads or writes (the length
passed with it, the bytes the header names), and it may be None only where
the header says the pointer may be null.
"""
import ctypes
import inspect
import re
import typing

from . import _generated

CData = ctypes.c_int.__mro__[-2]  # the base of every ctypes type (ctypes does not name it)
CHANNEL_TABLE_RECORDS = 64  # the table's records, in the library's static storage

_ADDRESS = re.compile(r"\(0x([0-9a-fA-F]+)\)")


def integer(value, bits, signed, where):
    """value as an int of the C width, or ValueError / TypeError."""
    if isinstance(value, ctypes._SimpleCData) and isinstance(value.value, int):
        value = value.value
    if not isinstance(value, int):
        raise TypeError("%s must be an int, not %s" % (where, type(value).__name__))
    low, high = (-(1 << (bits - 1)), (1 << (bits - 1)) - 1) if signed else (0, (1 << bits) - 1)
    if not low <= value <= high:
        raise ValueError("%s is %d, outside the %s %d-bit range %d to %d" %
                         (where, value, "signed" if signed else "unsigned", bits, low, high))
    return value


def real(value, bits, where):
    if isinstance(value, ctypes._SimpleCData) and isinstance(value.value, (int, float)):
        value = value.value
    if isinstance(value, bool) or not isinstance(value, (int, float)):
        raise TypeError("%s must be a float, not %s" % (where, type(value).__name__))
    value = float(value)
    if bits == 32 and value == value and abs(value) != float("inf") and abs(value) > 3.4028234663852886e38:
        raise ValueError("%s is %r, outside the range of a 32-bit float" % (where, value))
    return value


def signature(contract, restype):
    """The signature of an export's checked function, with type hints."""
    hints = {"int": int, "float": float, "text": typing.Optional[bytes], "pointer": typing.Any}
    return inspect.Signature([inspect.Parameter(p["name"], inspect.Parameter.POSITIONAL_OR_KEYWORD,
                                                annotation=hints[p["kind"]]) for p in contract["parameters"]],
                             return_annotation=int if restype in (ctypes.c_int32, ctypes.c_uint32) else
                             None if restype is None else typing.Any)


class Memory:
    """A span of memory an argument gives: where it starts, how many bytes it
    holds, whether the library may write it, and the object that owns it
    (kept alive for the call)."""

    __slots__ = ("address", "size", "writable", "owner")

    def __init__(self, address, size, writable, owner):
        self.address, self.size, self.writable, self.owner = address, size, writable, owner


def _of_object(obj):
    """The memory of a ctypes object, a bytearray or a bytes; None for another object."""
    if isinstance(obj, ctypes._Pointer) or isinstance(obj, (ctypes.c_char_p, ctypes.c_void_p, ctypes.c_wchar_p)):
        return None
    if isinstance(obj, CData):
        return Memory(ctypes.addressof(obj), ctypes.sizeof(obj), True, obj)
    if isinstance(obj, bytearray):
        view = (ctypes.c_char * len(obj)).from_buffer(obj)
        return Memory(ctypes.addressof(view), len(obj), True, view)
    if isinstance(obj, bytes):
        return Memory(ctypes.cast(ctypes.c_char_p(obj), ctypes.c_void_p).value, len(obj), False, obj)
    return None


def _within(address, spans):
    """The memory from address to the end of the span of spans that holds it."""
    for span in spans:
        if span.address <= address < span.address + span.size or (address == span.address and span.size == 0):
            return Memory(address, span.address + span.size - address, span.writable, span.owner)
    return None


def memory(obj, library_spans, where):
    """The Memory an argument gives, or TypeError; None for None or a null pointer."""
    if obj is None:
        return None
    found = _of_object(obj)
    if found is not None:
        return found
    if type(obj).__name__ == "CArgObject":  # ctypes.byref(obj[, offset])
        inner = _of_object(getattr(obj, "_obj", None))
        match = _ADDRESS.search(repr(obj))
        if inner is not None and match:
            span = _within(int(match.group(1), 16), [inner])
            if span is not None:
                return span
        raise TypeError("%s: byref() of an object whose memory the package does not know" % where)
    if isinstance(obj, ctypes._Pointer):
        address = ctypes.cast(obj, ctypes.c_void_p).value
        if not address:
            return None
        # pointer(x) keeps x among its objects; the library's own records are known spans.
        owned = [m for m in map(_of_object, (getattr(obj, "_objects", None) or {}).values()) if m is not None]
        span = _within(address, owned) or _within(address, library_spans)
        if span is not None:
            return span
        raise TypeError("%s: a pointer to memory the package does not know the size of; pass the ctypes object "
                        "itself (or byref() of it)" % where)
    raise TypeError("%s must be writable memory (a ctypes object, byref() of one or a bytearray), not %s" %
                    (where, type(obj).__name__))


def _target_matches(obj, target):
    """Whether a typed pointer's argument is of the type pointed at (records
    must be records of that type)."""
    kind = type(obj)
    if type(obj).__name__ == "CArgObject":
        kind = type(obj._obj)
    if isinstance(obj, ctypes._Pointer):
        return kind._type_ is target
    if issubclass(kind, ctypes.Array):
        return kind._type_ is target
    return kind is target


class Checker:
    """Checks and converts one export's arguments to what its ctypes
    function takes."""

    def __init__(self, name, contract, argtypes, library):
        self.name = name
        self.parameters = contract["parameters"]
        self.argtypes = argtypes
        self.library = library
        self.names = [p["name"] for p in self.parameters]

    def bind(self, args, kwargs):
        if len(args) > len(self.names):
            raise TypeError("%s takes %d arguments, %d given" % (self.name, len(self.names), len(args)))
        values = dict(zip(self.names, args))
        for key, value in kwargs.items():
            if key not in self.names:
                raise TypeError("%s has no parameter %s" % (self.name, key))
            if key in values:
                raise TypeError("%s: %s given twice" % (self.name, key))
            values[key] = value
        missing = [n for n in self.names if n not in values]
        if missing:
            raise TypeError("%s: missing %s" % (self.name, ", ".join(missing)))
        return values

    def convert(self, args, kwargs, keep):
        """The arguments for the ctypes function; keep gets the objects that
        must live through the call (a bytearray's view holds it at its size)."""
        values = self.bind(args, kwargs)
        checked = {}
        # Integers first: the lengths that buffers are checked against.
        for p in self.parameters:
            where = "%s: %s" % (self.name, p["name"])
            if p["kind"] == "int":
                checked[p["name"]] = integer(values[p["name"]], p["bits"], p["signed"], where)
            elif p["kind"] == "float":
                checked[p["name"]] = real(values[p["name"]], p["bits"], where)
        out = []
        for p, argtype in zip(self.parameters, self.argtypes):
            where = "%s: %s" % (self.name, p["name"])
            value = values[p["name"]]
            if p["kind"] in ("int", "float"):
                out.append(checked[p["name"]])
            elif p["kind"] == "text":
                out.append(self.text(value, p, where))
            else:
                out.append(self.pointer(value, p, argtype, checked, where, keep))
        return out

    def text(self, value, p, where):
        if value is None:
            if p["nullable"] != "yes":
                raise TypeError("%s must not be None" % where)
            return None
        if isinstance(value, bytes):
            if b"\0" in value:
                raise ValueError("%s holds a zero byte, which would end the text there" % where)
            return value
        if isinstance(value, ctypes.Array) and type(value)._type_ is ctypes.c_char:
            if b"\0" not in bytes(memoryview(value).cast("B")):
                raise ValueError("%s has no terminating zero byte within its %d bytes" % (where, len(value)))
            return ctypes.cast(value, ctypes.c_char_p)
        raise TypeError("%s must be bytes, not %s" % (where, type(value).__name__))

    def pointer(self, value, p, argtype, checked, where, keep):
        need = max(p["bytes"], p["element"] if p["target"] is not None else 0)
        if p["length"]:
            need = max(need, checked[p["length"]])
        if p["count"]:
            need = max(need, checked[p["count"]] * p["element"])
        if p["table"]:
            need = max(need, self.library._channel_count() * p["element"])
        if p["target"] is _generated.canio_app_info:
            return self.app_list(value, where)
        span = memory(value, self.library._spans(), where)
        if span is None:
            if p["nullable"] == "yes" or (p["nullable"] == "empty" and checked.get(p["length"]) == 0):
                return None
            raise TypeError("%s must not be None%s" % (
                where, " unless %s is 0" % p["length"] if p["nullable"] == "empty" else ""))
        if not p["const"] and not span.writable:
            raise TypeError("%s is written by the library: pass writable memory (a bytearray or a ctypes "
                            "object), not an immutable %s" % (where, type(value).__name__))
        if p["target"] is not None and p["target"] is not ctypes.c_char and \
                issubclass(p["target"], ctypes.Structure) and not _target_matches(value, p["target"]):
            raise TypeError("%s must be a %s, not %s" % (where, p["target"].__name__, type(value).__name__))
        if span.size < need:
            raise ValueError("%s holds %d bytes; the call reads or writes %d" % (where, span.size, need))
        keep.append(span.owner)
        return ctypes.cast(ctypes.c_void_p(span.address), argtype)

    def app_list(self, value, where):
        """An application list may only be one the library returned and has
        not freed: freeing anything else frees memory it does not own."""
        if value is None:
            return None
        address = ctypes.cast(value, ctypes.c_void_p).value if isinstance(value, ctypes._Pointer) else None
        if address is None and isinstance(value, ctypes._Pointer):
            return None
        if address is None or address not in self.library._app_lists:
            raise ValueError("%s is not a list canio_build_app_info_list() returned and that is still held" % where)
        self.library._app_lists.discard(address)
        return value
