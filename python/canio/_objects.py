"""The package as Python users expect it, on top of the checked ctypes layer:
every export as a method named without its prefix (lib.set_bitrate for
canio_set_bitrate) that takes str for names and bytes for data, makes the
buffers and out-arguments itself and returns what they hold, gives records
as Python objects with str fields (None for a null record), and raises
CanioError where the export's result convention says it failed.
"""
import ctypes
import dataclasses
import inspect
import os
import re
import typing

from . import _generated
from ._arguments import CData

# The library takes and gives 8-bit texts: the ANSI code page on Windows
# (the header's conversions go to it), UTF-8 elsewhere.
ENCODING = "mbcs" if os.name == "nt" else "utf-8"

_statuses = {value: (name, text) for value, name, text in _generated.STATUS_TABLE}


def _status(value):
    return _statuses.get(value, _generated.STATUS_UNKNOWN)


class CanioError(Exception):
    """An export failed. `status` is what it returned (or CANIO_FAIL for an
    export that gives a value), `name` and `text` that status's constant and
    sentence, `last_error` what canio_get_last_error() gave right after the
    call (meaningful where the export says the last error tells why), with
    `last_error_name` and `last_error_text`; `export` is the export's name."""

    def __init__(self, export: str, status: int, last_error: int):
        self.export = export
        self.status = status
        self.name, self.text = _status(status)
        self.last_error = last_error
        self.last_error_name, self.last_error_text = _status(last_error)
        super().__init__("%s: %s (%d): %s Last error: %s (%d): %s" % (
            export, self.name, status, self.text, self.last_error_name, last_error, self.last_error_text))


CanioError.__module__ = "canio"


# ---- records as Python objects

def _text(raw: bytes) -> str:
    return raw.split(b"\0", 1)[0].decode(ENCODING, "replace")


def _python_name(record):
    """canio_channel_entry -> ChannelEntry, canio_card_info_2 -> CardInfo2."""
    return "".join(part.capitalize() for part in record.__name__[len("canio_"):].split("_"))


def _field_type(ctype):
    if issubclass(ctype, ctypes.Array):
        if ctype._type_ is ctypes.c_char:
            return str
        if ctype._type_ in (ctypes.c_uint8, ctypes.c_int8):
            return bytes
        return typing.Tuple[int, ...]
    if issubclass(ctype, ctypes._Pointer):
        return None
    if ctype in (ctypes.c_float, ctypes.c_double):
        return float
    return int


def _make_record_class(record):
    fields = [(name, _field_type(ctype)) for name, ctype in record._fields_ if _field_type(ctype) is not None]
    if record is _generated.canio_app_info:
        fields.append(("entries", typing.List["AppEntry"]))
    cls = dataclasses.make_dataclass(_python_name(record), fields, frozen=True)
    cls.__doc__ = "%s as a Python object: texts as str, words as int (see canio.h)." % record.__name__
    cls.__module__ = "canio"
    return cls


RECORD_CLASSES = {record: _make_record_class(record) for record in _generated.RECORDS}
ChannelEntry = RECORD_CLASSES[_generated.canio_channel_entry]
CardInfo2 = RECORD_CLASSES[_generated.canio_card_info_2]
AppEntry = RECORD_CLASSES[_generated.canio_app_entry]
AppInfo = RECORD_CLASSES[_generated.canio_app_info]


def record_object(record):
    """A ctypes record (or a pointer to one) as its Python object; None for a null pointer."""
    if isinstance(record, ctypes._Pointer):
        if not record:
            return None
        record = record.contents
    values = {}
    for name, ctype in type(record)._fields_:
        kind = _field_type(ctype)
        value = getattr(record, name)
        if kind is str:
            values[name] = _text(bytes(memoryview(value).cast("B")) if isinstance(value, ctypes.Array) else value)
        elif kind is bytes:
            values[name] = bytes(value)
        elif kind is not None and kind not in (int, float):
            values[name] = tuple(value)
        elif kind is not None:
            values[name] = value
    if isinstance(record, _generated.canio_app_info):
        entries = []
        entry = record.first
        while entry:
            entries.append(record_object(entry))
            entry = entry.contents.next
        values["entries"] = entries
    return RECORD_CLASSES[type(record)](**values)


def firmware_text(version: int) -> str:
    """card_version as "major.minor.build": the major number from bit 20 up,
    the minor number as two decimal digits and the build number as three,
    one per 4 bits."""
    digit = [(version >> (4 * group)) & 0xf for group in range(5)]
    return "%d.%d.%d" % (version >> 20, digit[4] * 10 + digit[3], digit[2] * 100 + digit[1] * 10 + digit[0])


# ---- every export as a method

TEXT_BUFFER = 65536  # the buffer the package makes for a text the library writes


def python_name(export: str) -> str:
    """canio_set_bitrate -> set_bitrate; canioBuildChannelListEx -> build_channel_list_ex."""
    if export.startswith("canio_"):
        return export[len("canio_"):]
    return re.sub(r"(?<!^)([A-Z])", r"_\1", export[len("canio"):]).lower()


def _plan(contract):
    """How each parameter is given from Python: (name, role, parameter). The
    roles: "value" passed as given, "text" a str, "out" made and returned,
    "inout" given and returned, "data" bytes whose length fills `length`,
    "length" filled by the package, "record" a record passed through."""
    params = contract["parameters"]
    lengths = {}
    plan = []
    for p in params:
        if p["kind"] in ("int", "float"):
            plan.append([p["name"], "value", p])
        elif p["kind"] == "text":
            plan.append([p["name"], "text", p])
        elif p["target"] is not None and issubclass(p["target"], ctypes.Structure) and p["direction"] != "out":
            plan.append([p["name"], "record", p])
        elif p["direction"] == "out":
            plan.append([p["name"], "out", p])
            scalar = p["target"] not in (None, ctypes.c_char)
            # A text or a typed value: the package also gives its length; raw bytes: the caller says how many.
            if p["length"] and (scalar or p["target"] is ctypes.c_char):
                lengths[p["length"]] = p
        elif p["target"] not in (None, ctypes.c_char) and not p["length"]:
            plan.append([p["name"], "inout" if not p["const"] else "value", p])
        else:
            plan.append([p["name"], "data", p])
            if p["length"]:
                lengths[p["length"]] = p
    for entry in plan:
        if entry[0] in lengths:
            entry[1] = "length"
    return plan


_ANNOTATIONS = {"value": int, "text": typing.Optional[str], "inout": int, "data": typing.Optional[bytes],
                "record": typing.Any}


def _method(name, contract):
    plan = _plan(contract)
    given = [entry for entry in plan if entry[1] in ("value", "text", "inout", "data", "record")]
    outs = [entry for entry in plan if entry[1] in ("out", "inout")]
    result_type = next(result for export, result, _ in _generated.EXPORTS if export == name)
    # A status is raised, not returned; a value (a count, an index, a record) is returned.
    result_kind = "void" if result_type is None else "value" if contract["convention"] == "value" else "canio_status"

    def method(self, *args, **kwargs):
        binding = signature.bind(self, *args, **kwargs)
        binding.apply_defaults()
        bound = binding.arguments
        call = {}
        made = {}
        for pname, role, p in plan:
            if role == "value":
                call[pname] = bound[pname]
            elif role == "text":
                value = bound[pname]
                if value is not None and not isinstance(value, str):
                    raise TypeError("%s: %s must be a str, not %s" % (name, pname, type(value).__name__))
                call[pname] = None if value is None else value.encode(ENCODING)
            elif role == "record":
                value = bound[pname]
                call[pname] = getattr(value, "_record", value)
            elif role == "out":
                if p["target"] is ctypes.c_char:
                    made[pname] = ctypes.create_string_buffer(max(p["bytes"], TEXT_BUFFER))
                elif p["target"] is None:
                    size = max(p["bytes"], bound.get(p["length"], 0) if p["length"] else 0, 0)
                    made[pname] = (ctypes.c_uint8 * size)()
                else:
                    made[pname] = p["target"]()
                call[pname] = made[pname]
            elif role == "inout":
                made[pname] = p["target"](bound[pname])
                call[pname] = made[pname]
            elif role == "data":
                data = bound[pname]
                if data is None:
                    call[pname] = None
                else:
                    data = bytes(data)
                    if p["bytes"] and not p["length"] and len(data) > p["bytes"]:
                        raise ValueError("%s: %s takes at most %d bytes, %d given" % (name, pname, p["bytes"],
                                                                                       len(data)))
                    buffer = bytearray(data.ljust(max(p["bytes"], len(data)), b"\0"))
                    made[pname] = buffer
                    call[pname] = buffer if not p["const"] else bytes(buffer)
        for pname, role, p in plan:
            if role == "length":
                owner = next(entry for entry in plan if entry[2].get("length") == pname and entry[1] in ("out", "data"))
                target = call[owner[0]]
                call[pname] = 0 if target is None else (ctypes.sizeof(target) if isinstance(target, CData)
                                                        else len(bound[owner[0]]))
        result = getattr(self, name)(**call)
        rule = contract["failure"]
        if rule == "walk_end" and result != _generated.CANIO_OK:
            return None  # the end of the name walk (the package always passes a buffer and a size)
        if (rule == "nonzero" and result != _generated.CANIO_OK) or (rule == "negative" and result < 0) or \
                (rule == "null" and not result):
            raise CanioError(name, result if result_kind == "canio_status" else _generated.CANIO_FAIL,
                             self.canio_get_last_error())
        values = []
        for pname, role, p in outs:
            holder = made[pname]
            if p["target"] is ctypes.c_char:
                values.append(_text(holder.raw))
            elif p["target"] is None:
                values.append(bytes(holder))
            elif issubclass(p["target"], ctypes.Structure):
                values.append(record_object(holder))
            else:
                values.append(holder.value)
        for pname, role, p in plan:
            if role == "data" and not p["const"] and made.get(pname) is not None:
                values.append(bytes(made[pname]))
        if result_kind != "canio_status" and result_kind != "void":
            if isinstance(result, ctypes._Pointer):
                result = record_object(result) if type(result)._type_ in RECORD_CLASSES else result
            elif isinstance(result, bytes):
                result = result.decode(ENCODING, "replace")
            values.insert(0, result)
        if not values:
            return None
        return values[0] if len(values) == 1 else tuple(values)

    parameters = []
    trailing = True  # only the trailing data that may be null defaults to None
    for pname, role, p in reversed(given):
        trailing = trailing and role == "data" and p["nullable"] == "yes"
        parameters.insert(0, inspect.Parameter(pname, inspect.Parameter.POSITIONAL_OR_KEYWORD,
                                               default=None if trailing else inspect.Parameter.empty,
                                               annotation=float if p["kind"] == "float" else _ANNOTATIONS[role]))
    parameters.insert(0, inspect.Parameter("self", inspect.Parameter.POSITIONAL_OR_KEYWORD))
    signature = inspect.Signature(parameters, return_annotation=_returns(outs, plan, result_kind, result_type))
    method.__signature__ = signature
    method.__name__ = method.__qualname__ = python_name(name)
    returns = [entry[0] for entry in outs] + [e[0] for e in plan if e[1] == "data" and not e[2]["const"]]
    method.__doc__ = contract["summary"] + "\n\n%s, which canio.h documents.%s%s" % (
        name, " Returns " + ", ".join(returns) + "." if returns else "",
        " Raises CanioError when it fails." if contract["failure"] in ("nonzero", "walk_end", "negative", "null")
        else "")
    return method


def _returns(outs, plan, result_kind, result_type):
    """The type hint of what a method returns."""
    def hint(p):
        if p["target"] is ctypes.c_char:
            return str
        if p["target"] is None:
            return bytes
        if issubclass(p["target"], ctypes.Structure):
            return RECORD_CLASSES[p["target"]]
        return int
    hints = [hint(p) for _, _, p in outs] + [bytes for e in plan if e[1] == "data" and not e[2]["const"]]
    if result_kind == "value":
        if result_type is ctypes.c_char_p:
            hints.insert(0, typing.Optional[str])
        elif isinstance(result_type, type) and issubclass(result_type, ctypes._Pointer):
            hints.insert(0, typing.Optional[RECORD_CLASSES.get(result_type._type_, int)])
        else:
            hints.insert(0, typing.Optional[int] if result_type is ctypes.c_void_p else int)
    if not hints:
        return None
    return hints[0] if len(hints) == 1 else typing.Tuple[tuple(hints)]


_SKIPPED = {"canio_build_app_info_list", "canio_delete_app_info_list", "canio_get_last_error"}


def install_methods(library_class):
    """Puts every export's method onto the Library class."""
    for name, contract in _generated.CONTRACTS.items():
        if name not in _SKIPPED:
            setattr(library_class, python_name(name), _method(name, contract))
    library_class.apps = _apps
    library_class.last_error = _last_error
    library_class.channels = _channels
    library_class.open = _open
    library_class.__enter__ = _enter
    library_class.__exit__ = _exit


def _apps(self) -> typing.List[AppInfo]:
    """The application usage list (canio_build_app_info_list()) as AppInfo
    objects, the library's list freed at once; [] when nothing was reported."""
    head = self.canio_build_app_info_list()
    try:
        apps = []
        app = head
        while app:
            apps.append(record_object(app))
            app = app.contents.next
        return apps
    finally:
        self.canio_delete_app_info_list(head if head else None)


def _last_error(self) -> int:
    """canio_get_last_error(): the calling thread's last system error as a status."""
    return self.canio_get_last_error()


def attach(library):
    """Per-library state of the package layer: the channels open through it."""
    library._open_channels = []


def _channels(self) -> typing.List[ChannelEntry]:
    """The channel table's records as ChannelEntry objects, in index order
    (build the table first: canio_build_channel_list(), or use the library
    as a context manager)."""
    records = []
    while True:
        record = self.get_channel(len(records))
        if record is None:
            return records
        records.append(record)


def _enter(self):
    self.build_channel_list()
    return self


def _exit(self, *exc):
    """Closes the channels still open through open(), frees the application
    lists built through the library and not yet freed, and the name lists."""
    for channel in list(self._open_channels):
        channel.close()
    for address in list(self._app_lists):
        self.canio_delete_app_info_list(ctypes.cast(address, ctypes.POINTER(_generated.canio_app_info)))
    self.canio_deallocate()
    return False


def _open(self, channel: typing.Union[str, int, ChannelEntry], init: bool = False) -> "Channel":
    """Opens an instance of a channel, given by name, table index or record,
    on a copy of its table record, and returns it as a Channel (a context
    manager that closes it). Raises CanioError when it cannot be opened,
    KeyError for a name or index the table does not hold."""
    if isinstance(channel, ChannelEntry):
        channel = channel.channel_name
    if isinstance(channel, str):
        index = next((i for i, r in enumerate(self.channels()) if r.channel_name == channel), None)
        if index is None:
            raise KeyError("no channel %r in the table of %s" % (channel, self.path))
    else:
        index = channel
    table = self.canio_get_channel(index)
    if not table:
        raise KeyError("no channel at index %r in the table of %s" % (index, self.path))
    record = type(table.contents).from_buffer_copy(table.contents)
    self.open_channel(record, 1 if init else 0)
    opened = Channel(self, record)
    self._open_channels.append(opened)
    return opened


class Channel:
    """An open channel instance on the package's copy of its record. Each
    export whose first parameter is a handle is a method without it
    (channel.set_bitrate(0x00, 0x1c)); close() or the end of a with block
    closes the instance."""

    def __init__(self, library, record):
        self.library = library
        self._record = record

    @property
    def handle(self) -> int:
        return self._record.handle

    @property
    def record(self) -> ChannelEntry:
        """The record the channel is open on, as a ChannelEntry."""
        return record_object(self._record)

    @property
    def name(self) -> str:
        return _text(self._record.channel_name)

    @property
    def is_open(self) -> bool:
        return bool(self._record.is_open)

    def close(self) -> None:
        """Closes the instance (canio_close_channel()); closing twice does nothing."""
        if self in self.library._open_channels:
            self.library._open_channels.remove(self)
        self.library.close_channel(self._record)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def __getattr__(self, name):
        export = "canio_" + name
        contract = _generated.CONTRACTS.get(export)
        if contract is None or not contract["parameters"] or contract["parameters"][0]["name"] != "handle":
            raise AttributeError(name)
        method = getattr(self.library, name)

        def bound(*args, **kwargs):
            return method(self._record.handle, *args, **kwargs)

        bound.__name__ = name
        bound.__doc__ = method.__doc__
        return bound

    def __repr__(self):
        return "<canio.Channel %s handle %#x%s>" % (self.name, self.handle, "" if self.is_open else " closed")


def _firmware(record: ChannelEntry) -> str:
    return firmware_text(record.card_version)


def available_configs(library) -> typing.List[typing.Dict[str, typing.Any]]:
    """One dict per channel of the library's table: interface, channel (its
    name), card (the card's text), card_number, channel_number, serial and
    firmware."""
    return [{"interface": "canio", "channel": r.channel_name, "card": r.card_text, "card_number": r.card_word_112,
             "channel_number": r.card_word_104, "serial": r.card_word_64, "firmware": _firmware(r)}
            for r in library.channels()]
