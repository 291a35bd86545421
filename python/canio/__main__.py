"""python3 -m canio: the channel table as canio-info prints it.

usage: python3 -m canio [--json] [--library PATH] [CHANNEL]...

Loads the canio library (by default the one installed or built beside this
package), builds its channel table and prints one row per channel: index,
channel name, card text, firmware version, status text, bit rate and sample
point (bit/s@percent, - where the card's timing words have no known
meaning), status bits 3 to 0 and timer eligibility. Each CHANNEL, a channel
name (vcan0a) or an index in the table (0), limits the rows to the channels
named, in the order given.

  --json          print one JSON object instead: the library's file, the
                  package's version and each channel as
                  canio.detect_available_configs() gives it, with its index,
                  status text, status bits (by number), open state, bit
                  rate and sample point (null where not known) and its
                  whole record by canio.h's field names
  --library PATH  load this library file

Exit status: 0 channels found, 1 no card answered or a CHANNEL names no
channel, 2 bad usage, the library could not be loaded or the standard
output could not be written.
"""
import json
import sys

import canio

EXIT_FOUND, EXIT_NO_CARD, EXIT_USAGE = 0, 1, 2

# The virtual cards' hardware type and variant (card_pair_96): canio.h
# documents their timing words.
VIRTUAL_CARD = 99 << 8 | 1


def text(field):
    """A record's text field, control characters shown as '?'."""
    return "".join("?" if ord(c) < 0x20 or ord(c) == 0x7f else c for c in field.decode("latin-1"))


def timing(record):
    """(bit rate, sample point in percent) where their meaning is known, else None."""
    if record.card_pair_96 != VIRTUAL_CARD or not record.info_valid:
        return None
    return record.chip_p1, round(100.0 * (1 + record.chip_p2) / (1 + record.chip_p2 + record.chip_p3), 1)


def bitrate(record):
    """The bit rate and sample point where their meaning is known, else -."""
    known = timing(record)
    return "%d@%.1f%%" % known if known else "-"


def json_document(lib, chosen):
    """The --json object of the chosen (index, record) pairs."""
    configs = {c["channel"]: c for c in canio._objects.available_configs(lib)}
    channels = []
    for index, r in chosen:
        entry = canio.record_object(r)
        known = timing(r)
        channel = dict(configs[entry.channel_name], index=index, status=entry.status_text,
                       status_bits={str(bit): bool(getattr(r, "status_bit%d" % bit)) for bit in range(4)},
                       open=bool(r.is_open), timer_eligibility=r.timer_eligibility,
                       bitrate=known[0] if known else None, sample_point=known[1] if known else None,
                       record={k: list(v) if isinstance(v, tuple) else v.hex() if isinstance(v, bytes) else v
                               for k, v in entry.__dict__.items()})
        channels.append(channel)
    return {"library": {"path": lib.path}, "package": {"version": canio.VERSION}, "channels": channels}


def choose(records, names):
    """The (index, record) pairs the CHANNEL arguments name, in their order,
    or every one; the first name that finds none instead, as a str."""
    if not names:
        return list(enumerate(records))
    chosen = []
    for name in names:
        index = next((i for i, r in enumerate(records) if text(r.channel_name) == name), None)
        if index is None and name.isdigit() and int(name) < len(records):
            index = int(name)
        if index is None:
            return name
        chosen.append((index, records[index]))
    return chosen


def rows(chosen):
    table = [["index", "name", "card", "firmware", "status", "bitrate", "bits", "timer"]]
    for index, r in chosen:
        bits = "".join("1" if b else "0" for b in (r.status_bit3, r.status_bit2, r.status_bit1, r.status_bit0))
        table.append([str(index), text(r.channel_name), text(r.card_text), canio.firmware_text(r.card_version),
                      text(r.status_text), bitrate(r), bits, str(r.timer_eligibility)])
    return table


def print_table(table):
    widths = [max(len(row[k]) for row in table) for k in range(len(table[0]))]
    for row in table:
        print("  ".join(cell.ljust(width) for cell, width in zip(row[:-1], widths)) + "  " + row[-1])


USAGE = "usage: python3 -m canio [--json] [--library PATH] [CHANNEL]...\n"


def main(argv):
    path = None
    as_json = False
    names = []
    args = list(argv)
    while args:
        a = args.pop(0)
        if a in ("--help", "-h"):
            print(__doc__.split("\n", 2)[2].strip())
            return EXIT_FOUND
        if a == "--json":
            as_json = True
        elif a == "--library" and args:
            path = args.pop(0)
        elif a.startswith("--library=") and len(a) > len("--library="):
            path = a[len("--library="):]
        elif a == "--":
            names += args
            args = []
        elif not a.startswith("-") or a == "-":
            names.append(a)
        else:
            sys.stderr.write("python3 -m canio: %s\n%s" %
                             ("--library needs a PATH" if a.startswith("--library") else "unknown argument " + a,
                              USAGE))
            return EXIT_USAGE
    try:
        lib = canio.load(path)
    except canio.LibraryError as e:
        sys.stderr.write("python3 -m canio: %s\n" % e)
        return EXIT_USAGE
    built = lib.canio_build_channel_list()
    reason = lib.canio_get_last_error()  # at once: the failure of the build's last open or request
    records = canio.channel_records(lib)
    if not records:
        sys.stderr.write("python3 -m canio: no card answered: the channel table of %s is empty\n" % lib.path)
        for name, status in (("canio_build_channel_list", built), ("canio_get_last_error", reason)):
            sys.stderr.write("  %s: %s (%d): %s\n" % (name, canio.status_name(status), status,
                                                      canio.status_text(status)))
        return EXIT_NO_CARD
    chosen = choose(records, names)
    if isinstance(chosen, str):
        sys.stderr.write("python3 -m canio: no channel named %s (the table has %d)\n" % (chosen, len(records)))
        return EXIT_NO_CARD
    if as_json:
        print(json.dumps(json_document(lib, chosen)))
    else:
        print_table(rows(chosen))
    return EXIT_FOUND


if __name__ == "__main__":
    try:
        status = main(sys.argv[1:])
        sys.stdout.flush()
    except OSError as e:  # standard output could not be written (a full disk, a closed pipe)
        sys.stderr.write("python3 -m canio: cannot write the standard output: %s\n" % e.strerror)
        sys.stdout = None  # nothing is flushed again at exit
        status = EXIT_USAGE
    sys.exit(status)
