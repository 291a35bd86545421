"""python3 -m canio: the channel table as canio-info prints it.

usage: python3 -m canio [--library PATH]

Loads the canio library (by default the one installed or built beside this
package), builds its channel table and prints one row per channel: index,
channel name, card text, firmware version, status text, bit rate and sample
point (bit/s@percent, - where the card's timing words have no known
meaning), status bits 3 to 0 and timer eligibility.

Exit status: 0 channels found, 1 no card answered, 2 bad usage, the
library could not be loaded or the standard output could not be written.
"""
import sys

import canio

EXIT_FOUND, EXIT_NO_CARD, EXIT_USAGE = 0, 1, 2

# The virtual cards' hardware type and variant (card_pair_96): canio.h
# documents their timing words.
VIRTUAL_CARD = 99 << 8 | 1


def text(field):
    """A record's text field, control characters shown as '?'."""
    return "".join("?" if ord(c) < 0x20 or ord(c) == 0x7f else c for c in field.decode("latin-1"))


def firmware(version):
    """card_version: the major number from bit 20 up, then the minor number as
    two decimal digits and the build number as three, one per 4 bits."""
    digit = [(version >> (4 * group)) & 0xf for group in range(5)]
    return "%d.%d.%d" % (version >> 20, digit[4] * 10 + digit[3], digit[2] * 100 + digit[1] * 10 + digit[0])


def bitrate(record):
    """The bit rate and sample point where their meaning is known, else -."""
    if record.card_pair_96 != VIRTUAL_CARD or not record.info_valid:
        return "-"
    sample_point = 100.0 * (1 + record.chip_p2) / (1 + record.chip_p2 + record.chip_p3)
    return "%d@%.1f%%" % (record.chip_p1, sample_point)


def rows(records):
    table = [["index", "name", "card", "firmware", "status", "bitrate", "bits", "timer"]]
    for index, r in enumerate(records):
        bits = "".join("1" if b else "0" for b in (r.status_bit3, r.status_bit2, r.status_bit1, r.status_bit0))
        table.append([str(index), text(r.channel_name), text(r.card_text), firmware(r.card_version),
                      text(r.status_text), bitrate(r), bits, str(r.timer_eligibility)])
    return table


def print_table(table):
    widths = [max(len(row[k]) for row in table) for k in range(len(table[0]))]
    for row in table:
        print("  ".join(cell.ljust(width) for cell, width in zip(row[:-1], widths)) + "  " + row[-1])


def main(argv):
    path = None
    args = list(argv)
    while args:
        a = args.pop(0)
        if a in ("--help", "-h"):
            print(__doc__.split("\n", 2)[2].strip())
            return EXIT_FOUND
        if a == "--library" and args:
            path = args.pop(0)
        elif a.startswith("--library=") and len(a) > len("--library="):
            path = a[len("--library="):]
        else:
            sys.stderr.write("python3 -m canio: %s\nusage: python3 -m canio [--library PATH]\n" %
                             ("--library needs a PATH" if a.startswith("--library") else "unknown argument " + a))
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
    print_table(rows(records))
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
