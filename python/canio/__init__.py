"""canio for Python: the canio library through ctypes, standard library only.

    import canio

    with canio.load() as lib:                 # builds the channel table
        for record in lib.channels():         # ChannelEntry objects, str fields
            print(record.channel_name, record.card_text)
        with lib.open("vcan0a") as channel:   # on a copy of the table's record
            channel.set_bitrate(0x00, 0x1c)   # virtual cards: 500 kbit/s
            print(channel.read_clock())       # CanioError if it fails

    canio.detect_available_configs()          # one dict a channel

Every export of canio.h is a method named without its prefix
(lib.set_bitrate): names go in as str, data as bytes, out-arguments and
buffers are made by the package and returned, records come back as Python
objects (None for a null record), and a failure, where the export's result
convention says it failed, raises CanioError with the status, its name and
text and the last error.

Below it, each export by its own name (lib.canio_set_bitrate) is the ctypes
layer: the header's types and layouts (the records are ctypes structures of
the same names), every argument checked first (canio._arguments) so that
none can make the library write or read memory it does not own: output
buffers must be writable memory of the size passed, None only where the
header lets a pointer be null, integers within their C width. Open channels
on copies of the table's records (copy_record): a refresh of the table
overwrites the handle of a record opened in place without closing it.
canio.h is the reference for every export.
"""
import ctypes
import os
import typing

from . import _arguments, _generated, _objects, _places
from ._generated import *  # noqa: F401,F403 - the status constants and the records

from ._objects import (AppEntry, AppInfo, CanioError, CardInfo2, Channel, ChannelEntry, ENCODING,  # noqa: F401
                       firmware_text, record_object)

__all__ = ["load", "Library", "LibraryError", "CanioError", "Channel", "ChannelEntry", "CardInfo2", "AppInfo",
           "AppEntry", "detect_available_configs", "status_name", "status_text", "channel_count",
           "channel_records", "copy_record", "firmware_text", "record_object", "VERSION", "INVALID_HANDLE", "STATUS_TABLE",
           "ENCODING"]
__all__ += [name for _, name, _ in _generated.STATUS_TABLE]
__all__ += [record.__name__ for record in _generated.RECORDS]

_names = {value: (name, text) for value, name, text in _generated.STATUS_TABLE}


def status_name(status: int) -> str:
    """The name of a status constant ("CANIO_ERR_PARAM"), or "unknown status",
    as canio_status_name() gives it."""
    return _names.get(status, _generated.STATUS_UNKNOWN)[0]


def status_text(status: int) -> str:
    """One sentence on what a status means, as canio_status_text() gives it."""
    return _names.get(status, _generated.STATUS_UNKNOWN)[1]


class LibraryError(OSError):
    """The library could not be loaded, or lacks an export of canio.h."""


class Library:
    """A loaded canio library: each export of canio.h as an attribute that
    checks its arguments against the header (canio._arguments) and then calls
    the export with its declared ctypes types. `path` is the file loaded.

    Used as a context manager it builds the channel table on entry and, on
    exit, closes the channels opened through open_channel() and frees the
    application lists and the name lists it built (see canio._objects)."""

    def __init__(self, handle, path):
        self.path = path
        self._handle = handle
        self._functions = {}
        self._app_lists = set()  # addresses of the application lists not yet freed
        missing = []
        for name, result, arguments in _generated.EXPORTS:
            try:
                function = getattr(handle, name)
            except AttributeError:
                missing.append(name)
                continue
            function.restype = result
            function.argtypes = arguments
            self._functions[name] = function
            setattr(self, name, self._checked(name, function))
        if missing:
            raise LibraryError("%s does not export %s" % (path, ", ".join(missing)))
        _objects.attach(self)

    def _checked(self, name, function):
        checker = _arguments.Checker(name, _generated.CONTRACTS[name], function.argtypes, self)

        def call(*args, **kwargs):
            keep = []
            result = function(*checker.convert(args, kwargs, keep))
            del keep
            if name == "canio_build_app_info_list" and result:
                self._app_lists.add(ctypes.cast(result, ctypes.c_void_p).value)
            return result

        call.__name__ = call.__qualname__ = name
        call.__doc__ = _generated.CONTRACTS[name]["summary"]
        call.__signature__ = _arguments.signature(_generated.CONTRACTS[name], function.restype)
        return call

    def _spans(self):
        """The library's memory that a record pointer may point into: its channel table."""
        first = self._functions["canio_get_channel"](0)
        if not first:
            return []
        return [_arguments.Memory(ctypes.cast(first, ctypes.c_void_p).value,
                                  _arguments.CHANNEL_TABLE_RECORDS * ctypes.sizeof(_generated.canio_channel_entry),
                                  True, None)]

    def _channel_count(self):
        count = 0
        while self._functions["canio_get_channel"](count):
            count += 1
        return count


_objects.install_methods(Library)


def _candidates():
    here = os.path.dirname(os.path.abspath(__file__))
    for relative in _places.LIBRARY_DIRS:
        if relative:
            yield os.path.normpath(os.path.join(here, relative, _places.LIBRARY_FILE))


def load(path: typing.Optional[str] = None) -> "Library":
    """Loads the canio library and returns it as a Library.

    path names the library file; a name without a directory is looked up on
    the system loader's search path. By default the library installed beside
    this package (or built beside it) is loaded, else LIBRARY_FILE by the
    loader's search. Raises LibraryError when it cannot be loaded or lacks an
    export."""
    if path is None:
        path = next((p for p in _candidates() if os.path.exists(p)), _places.LIBRARY_FILE)
    try:
        handle = ctypes.CDLL(path)
    except OSError as e:
        raise LibraryError("cannot load %s: %s" % (path, e)) from None
    return Library(handle, path)


def detect_available_configs(library: typing.Optional[str] = None) -> typing.List[typing.Dict[str, typing.Any]]:
    """One dict per channel the cards offer, as CAN libraries list an
    interface's channels: {"interface": "canio", "channel": "vcan0a", "card":
    "Virtual CAN card", "card_number": 0, "channel_number": 0, "serial":
    10000, "firmware": "3.14.159"}. Loads the library (or the file named),
    builds the channel table and frees what it built; [] when no card
    answers or no library can be loaded."""
    try:
        lib = load(library)
    except LibraryError:
        return []
    try:
        with lib:
            return _objects.available_configs(lib)
    except CanioError:
        return []


def channel_count(lib):
    """The number of records in the channel table: the first index at which
    canio_get_channel() returns null."""
    count = 0
    while lib.canio_get_channel(count):
        count += 1
    return count


def channel_records(lib):
    """The table's records in place, in index order: read them while no
    refresh runs, and open channels on copies (copy_record)."""
    return [lib.canio_get_channel(i).contents for i in range(channel_count(lib))]


def copy_record(record):
    """A copy of a record in Python's memory, which a table refresh never
    touches: open the channel on it, keep it while the channel is open and
    close it."""
    return type(record).from_buffer_copy(record)


VERSION = "%d.%d.%d" % (_generated.VERSION_MAJOR, _generated.VERSION_MINOR, _generated.VERSION_PATCH)
INVALID_HANDLE = _generated.INVALID_HANDLE
STATUS_TABLE = _generated.STATUS_TABLE
