"""canio for Python: the canio library through ctypes, standard library only.

    import canio

    lib = canio.load()                       # libcanio.so.0 or canio.dll
    if lib.canio_build_channel_list() != canio.CANIO_OK:
        raise SystemExit(canio.status_text(lib.canio_get_last_error()))
    channel = canio.copy_record(lib.canio_get_channel(0).contents)
    if lib.canio_open_channel(channel, 0) == canio.CANIO_OK:
        lib.canio_set_bitrate(channel.handle, 0x00, 0x1c)   # virtual cards: 500 kbit/s
        lib.canio_close_channel(channel)

Every export of canio.h is an attribute of the loaded library with its
result and argument types declared; the records are ctypes structures of
the same names and layouts (canio_channel_entry, canio_card_info_2,
canio_app_entry, canio_app_info), and the status constants, names and texts
are those of canio.h. Open channels on copies of the table's records
(copy_record): a refresh of the table overwrites the handle of a record
opened in place without closing it. canio.h is the reference for every
export.
"""
import ctypes
import os

from . import _generated, _places
from ._generated import *  # noqa: F401,F403 - the status constants and the records

__all__ = ["load", "Library", "LibraryError", "status_name", "status_text", "channel_count", "channel_records",
           "copy_record", "VERSION", "INVALID_HANDLE", "STATUS_TABLE"]
__all__ += [name for _, name, _ in _generated.STATUS_TABLE]
__all__ += [record.__name__ for record in _generated.RECORDS]

_names = {value: (name, text) for value, name, text in _generated.STATUS_TABLE}


def status_name(status):
    """The name of a status constant ("CANIO_ERR_PARAM"), or "unknown status",
    as canio_status_name() gives it."""
    return _names.get(status, _generated.STATUS_UNKNOWN)[0]


def status_text(status):
    """One sentence on what a status means, as canio_status_text() gives it."""
    return _names.get(status, _generated.STATUS_UNKNOWN)[1]


class LibraryError(OSError):
    """The library could not be loaded, or lacks an export of canio.h."""


class Library:
    """A loaded canio library: each export of canio.h as an attribute, with its
    result and argument types declared. `path` is the file loaded."""

    def __init__(self, handle, path):
        self.path = path
        self._handle = handle
        missing = []
        for name, result, arguments in _generated.EXPORTS:
            try:
                function = getattr(handle, name)
            except AttributeError:
                missing.append(name)
                continue
            function.restype = result
            function.argtypes = arguments
            setattr(self, name, function)
        if missing:
            raise LibraryError("%s does not export %s" % (path, ", ".join(missing)))


def _candidates():
    here = os.path.dirname(os.path.abspath(__file__))
    for relative in _places.LIBRARY_DIRS:
        if relative:
            yield os.path.normpath(os.path.join(here, relative, _places.LIBRARY_FILE))


def load(path=None):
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
