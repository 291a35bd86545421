// How canio-info prints what it found: the record's words decoded where
// their meaning is known, as JSON or as a table.
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "info_report.h"

namespace canio_info {
namespace {

// card_version: the major number from bit 20 up, then the minor number as
// two decimal digits and the build number as three, one per 4-bit group.
void firmware_text(std::uint32_t version, text* out) {
    auto digit = [version](int group) { return (version >> (4 * group)) & 0xf; };
    out->number(version >> 20) += '.';
    out->number(digit(4) * 10 + digit(3)) += '.';
    out->number(digit(2) * 100 + digit(1) * 10 + digit(0));
}

// The record's timing words, in the record's order, by their header names.
#define CANIO_INFO_TIMING(X) \
    X(chip_p1) X(chip_p4) X(chip_p2) X(chip_p3) X(chip_p5) X(chip2_w0) X(chip2_w12) X(chip2_w4) X(chip2_w8)
#define CANIO_INFO_TIMING_NAME(field) #field,
const char* const timing_names[] = {CANIO_INFO_TIMING(CANIO_INFO_TIMING_NAME)};
#undef CANIO_INFO_TIMING_NAME
constexpr std::size_t timing_count = sizeof timing_names / sizeof timing_names[0];

// The bit rate and sample point where the reference documents the timing
// words' meaning: on the virtual cards (hardware type 99, variant 1),
// chip_p1 is the bit rate in bit/s, chip_p2 and chip_p3 tseg1 and tseg2 in
// time quanta, and the sample point lies after the sync quantum and tseg1.
struct bit_timing {
    bool known = false;
    std::uint32_t bitrate = 0;
    std::uint64_t sample_quanta = 0, quanta = 1;  // the sample point: their ratio
};

// The virtual cards' hardware type and variant: the reference's page on
// the virtual cards says what their words mean.
bool is_virtual_card(const canio_channel_entry& e) {
    constexpr std::uint32_t virtual_card = 99 << 8 | 1;
    return e.card_pair_96 == virtual_card && e.info_valid;
}

bit_timing decode_timing(const canio_channel_entry& e) {
    bit_timing t;
    if (!is_virtual_card(e)) return t;
    t.known = true;
    t.bitrate = e.chip_p1;
    t.sample_quanta = 1ull + e.chip_p2;
    t.quanta = 1ull + e.chip_p2 + e.chip_p3;
    return t;
}

// The sample point in percent, with one decimal.
void sample_point_text(const bit_timing& t, text* out) { out->percent(t.sample_quanta, t.quanta); }

// ---- JSON

// A word whose meaning is known, or null.
void known_number(text* out, bool known, std::uint32_t value) {
    if (known)
        out->number(value);
    else
        *out += "null";
}

const char* truth(bool value) { return value ? "true" : "false"; }

// The status bits 0 to 3 and the timing words (in the record's order) by
// what they mean on the virtual cards.
const char* const virtual_status_flags[] = {"on_bus", "silent", "echo", "receive_overrun"};
const char* const virtual_timing_names[timing_count] = {"bitrate", "sjw",  "tseg1",     "tseg2",   "samples",
                                                        "btr0",    "prescaler", "btr1", "clock_hz"};

void channel_json(const channel_row& row, text* out) {
    const canio_channel_entry& e = row.e;
    const bool known = is_virtual_card(e);
    const bit_timing decoded = decode_timing(e);
    const std::uint32_t bits[4] = {e.status_bit0, e.status_bit1, e.status_bit2, e.status_bit3};
    const std::uint32_t timing[timing_count] = {
#define CANIO_INFO_TIMING_WORD(field) e.field,
        CANIO_INFO_TIMING(CANIO_INFO_TIMING_WORD)
#undef CANIO_INFO_TIMING_WORD
    };
    text firmware;
    firmware_text(e.card_version, &firmware);
    (*out += "{\"index\": ").signed_number(row.index);
    (*out += ", \"name\": ").json(field_text(e.channel_name, sizeof e.channel_name));
    (*out += ", \"card\": ").json(field_text(e.card_text, sizeof e.card_text));
    (*out += ", \"firmware\": ").json(firmware.view());
    known_number(&(*out += ", \"serial\": "), known, e.card_word_64);
    known_number(&(*out += ", \"card_number\": "), known, e.card_word_112);
    known_number(&(*out += ", \"channel_number\": "), known, e.card_word_104);
    (*out += ", \"status\": ").json(field_text(e.status_text, sizeof e.status_text));
    (*out += ", \"status_bits\": {\"value\": ").number(bits[0] | bits[1] << 1 | bits[2] << 2 | bits[3] << 3);
    for (int b = 0; b < 4; ++b) ((*out += ", \"bit").number(static_cast<unsigned>(b)) += "\": ") += truth(bits[b]);
    *out += "}, \"status_flags\": ";
    if (known) {
        *out += "{";
        for (int b = 0; b < 4; ++b)
            ((((*out += b ? ", " : "") += "\"") += virtual_status_flags[b]) += "\": ") += truth(bits[b]);
        *out += "}";
    } else {
        *out += "null";
    }
    (*out += ", \"timer_eligibility\": ").signed_number(e.timer_eligibility);
    ((*out += ", \"open\": ") += truth(e.is_open != 0)) += ", \"timing\": {";
    for (std::size_t k = 0; k < timing_count; ++k)
        ((((*out += k ? ", " : "") += "\"") += timing_names[k]) += "\": ").number(timing[k]);
    *out += "}, \"bit_timing\": ";
    if (decoded.known) {
        // The timing words by their meaning on the virtual cards.
        *out += "{";
        for (std::size_t k = 0; k < timing_count; ++k)
            ((((*out += k ? ", " : "") += "\"") += virtual_timing_names[k]) += "\": ").number(timing[k]);
        *out += ", \"sample_point\": ";
        sample_point_text(decoded, out);
        *out += "}";
    } else {
        *out += "null";
    }
    known_number(&(*out += ", \"bitrate\": "), decoded.known, decoded.bitrate);
    *out += ", \"sample_point\": ";
    if (decoded.known)
        sample_point_text(decoded, out);
    else
        *out += "null";
    *out += "}";
}

// ---- table

const char* const table_header[] = {"index", "name", "card", "firmware", "status", "bitrate", "bits", "timer"};
constexpr std::size_t table_columns = sizeof table_header / sizeof table_header[0];

// Column k of a channel's row, or of the header without one.
void table_cell(const channel_row* row, std::size_t k, text* out) {
    if (!row) {
        *out += table_header[k];
        return;
    }
    const canio_channel_entry& e = row->e;
    switch (k) {
    case 0: out->signed_number(row->index); break;
    case 1: printable(field_text(e.channel_name, sizeof e.channel_name), out); break;
    case 2: printable(field_text(e.card_text, sizeof e.card_text), out); break;
    case 3: firmware_text(e.card_version, out); break;
    case 4: printable(field_text(e.status_text, sizeof e.status_text), out); break;
    case 5: {
        const bit_timing t = decode_timing(e);
        if (!t.known) {
            *out += '-';
            break;
        }
        out->number(t.bitrate) += '@';
        sample_point_text(t, out);
        *out += '%';
        break;
    }
    case 6:
        for (std::uint32_t bit : {e.status_bit3, e.status_bit2, e.status_bit1, e.status_bit0}) *out += bit ? '1' : '0';
        break;
    default: out->signed_number(e.timer_eligibility); break;
    }
}

}  // namespace

void printable(std::string_view s, text* out) {
    for (char c : s) *out += static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? '?' : c;
}

void print_json(const library_file& library, const report& r, bool apps, bool debug) {
    text out("{\"library\": {\"path\": ");
    out.json(library.path.view());
    out += ", \"version\": ";
    if (library.version.empty())
        out += "null";
    else
        out.json(library.version.view());
    out += "},\n \"channels\": [";
    for (std::size_t i = 0; i < r.channels.size(); ++i) {
        out += i ? ",\n  " : "\n  ";
        channel_json(r.channels[i], &out);
    }
    out += "]";
    if (apps) {
        out += ",\n \"apps\": [";
        for (std::size_t i = 0; i < r.apps.size(); ++i) {
            const app_row& a = r.apps[i];
            out += i ? ",\n  " : "\n  ";
            (out += "{\"name\": ").json(std::string_view(a.name, a.name_size)) += ", \"entries\": [";
            for (std::size_t k = 0; k < a.count; ++k) {
                const canio_app_entry& e = r.entries[a.first + k];
                (out += k ? ", " : "") += "{\"word_80\": ";
                (out.number(e.word_80) += ", \"word_72\": ").number(e.word_72) += ", \"word_76\": ";
                (out.number(e.word_76) += ", \"word_84\": ").number(e.word_84) += ", \"word_88\": ";
                out.number(e.word_88) += "}";
            }
            out += "]}";
        }
        out += "]";
    }
    if (debug) {
        out += ",\n \"debug\": [";
        bool first = true;
        each_line(r.debug, [&](std::string_view line) {
            (out += first ? "" : ", ").json(line);
            first = false;
        });
        out += "]";
    }
    out += "}\n";
    out.write(stdout);
}

void print_table(const report& r, bool apps, bool debug) {
    text out;
    if (!r.channels.empty()) {
        // Row 0 is the header.
        std::size_t width[table_columns] = {};
        text cell;
        for (std::size_t i = 0; i <= r.channels.size(); ++i) {
            for (std::size_t k = 0; k < table_columns; ++k) {
                cell.clear();
                table_cell(i ? &r.channels[i - 1] : nullptr, k, &cell);
                if (cell.size() > width[k]) width[k] = cell.size();
            }
        }
        for (std::size_t i = 0; i <= r.channels.size(); ++i) {
            for (std::size_t k = 0; k < table_columns; ++k) {
                const std::size_t start = out.size();
                table_cell(i ? &r.channels[i - 1] : nullptr, k, &out);
                if (k + 1 < table_columns)
                    for (std::size_t pad = out.size() - start; pad < width[k] + 2; ++pad) out += ' ';
            }
            out += '\n';
        }
    }
    if (apps) {
        (out += "\napplications:") += r.apps.empty() ? " none\n" : "\n";
        for (const app_row& a : r.apps) {
            printable(std::string_view(a.name, a.name_size), &(out += "  "));
            out += '\n';
            for (std::size_t k = 0; k < a.count; ++k) {
                const canio_app_entry& e = r.entries[a.first + k];
                (out += "    words 80: ").number(e.word_80) += ", 72: ";
                (out.number(e.word_72) += ", 76: ").number(e.word_76) += ", 84: ";
                (out.number(e.word_84) += ", 88: ").number(e.word_88) += '\n';
            }
        }
    }
    if (debug) {
        (out += "\ndebug texts:") += r.debug.empty() ? " none\n" : "\n";
        each_line(r.debug, [&](std::string_view line) {
            printable(line, &(out += "  "));
            out += '\n';
        });
    }
    out.write(stdout);
}

}  // namespace canio_info
