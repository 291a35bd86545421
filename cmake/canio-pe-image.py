#!/usr/bin/env python3
"""Makes PE images what README promises: no time stamp in the file header
(the linker writes none, but strip, as `cmake --install --strip` runs it,
writes SOURCE_DATE_EPOCH or the time of day), and .rsrc and .idata not
writable, which binutils always makes them: the resources are only read,
and the loader makes the import address table writable itself while it
fills it (Windows and wine alike). A checksum, where the image stores one,
is made again from the new bytes. Files that are not PE images are left.

usage: canio-pe-image.py FILE...
"""
import array
import struct
import sys

WRITE = 0x80000000
READ_ONLY = (".rsrc", ".idata")


def checksum(data, field):
    words = array.array("H")
    words.frombytes(bytes(data) + b"\0" * (len(data) % 2))
    stored = struct.unpack_from("<I", data, field)[0]
    total = sum(words) - (stored & 0xFFFF) - (stored >> 16)
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return (total + len(data)) & 0xFFFFFFFF


def fix(path):
    with open(path, "rb") as f:
        data = bytearray(f.read())
    if data[:2] != b"MZ" or len(data) < 0x40:
        return False
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        return False
    sections, _, _, _, optional_size = struct.unpack_from("<HIIIH", data, pe + 6)
    before = bytes(data)
    struct.pack_into("<I", data, pe + 8, 0)  # TimeDateStamp
    opt = pe + 24
    for i in range(sections):
        at = opt + optional_size + 40 * i
        name = data[at:at + 8].rstrip(b"\0").decode("latin-1")
        flags = struct.unpack_from("<I", data, at + 36)[0]
        if name in READ_ONLY and flags & WRITE:
            struct.pack_into("<I", data, at + 36, flags & ~WRITE)
    if struct.unpack_from("<I", data, opt + 64)[0]:
        struct.pack_into("<I", data, opt + 64, checksum(data, opt + 64))
    if bytes(data) == before:
        return False
    with open(path, "r+b") as f:
        f.write(data)
    return True


if __name__ == "__main__":
    for name in sys.argv[1:]:
        fix(name)
