// canio-info: loads the canio library the way a host does, builds its
// channel table and lists every channel with what its card reported.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/json_text.h"
#include "canio.h"
#include "library_places.h"
#include "loader.h"

namespace {

constexpr int exit_found = 0;
constexpr int exit_no_card = 1;
constexpr int exit_usage = 2;

#define CANIO_INFO_USAGE "Usage: canio-info [--json] [--apps] [--debug] [--library PATH] [CHANNEL]...\n"
const char usage_text[] =
    CANIO_INFO_USAGE
    "\n"
    "Loads the canio library, builds its channel table and prints one row per\n"
    "channel: index, channel name, card text, firmware version, status text,\n"
    "bit rate and sample point (bit/s@percent; - where the card's timing words\n"
    "have no known meaning: the virtual cards' have), status bits 3 to 0 and\n"
    "timer eligibility. Each CHANNEL, a channel name (vcan0a) or an index in the\n"
    "table (0), limits the rows to the channels named, in the order given.\n"
    "\n"
    "  --json          print one JSON object instead of the table (its shape in\n"
    "                  canio-info(1)): the library's file and version, and each\n"
    "                  channel with its serial, card and channel number, status\n"
    "                  bits by number and by meaning, raw and decoded timing\n"
    "                  words, bit rate and sample point; null where not known\n"
    "  --apps          add the applications that use the cards\n"
    "  --debug         add the drivers' debug texts\n"
    "  --library PATH  load this library file; by default the one installed or\n"
    "                  built beside canio-info. A name without a directory is\n"
    "                  looked up on the system loader's search path\n"
    "  --version       print the version of canio-info and the file and version\n"
    "                  of the library it loads\n"
    "  --help          print this help\n"
    "\n"
    "With CANIO_TRACE set to a file (or - for the standard error), the library\n"
    "appends a JSON line for each call and each request it sends.\n"
    "\n"
    "When no card answers, canio-info says what the library looked at and what\n"
    "to check.\n"
    "\n"
    "Exit status: 0 channels found, 1 no card answered or a CHANNEL names no\n"
    "channel, 2 bad usage, the library could not be loaded or the standard\n"
    "output could not be written.\n"
    "\n"
    "On Linux the library serves two virtual cards; CANIO_STANDIN_EMPTY=1 in the\n"
    "environment makes it an empty machine instead, without driver or card.\n";

struct options {
    bool json = false;
    bool apps = false;
    bool debug = false;
    bool help = false;
    bool version = false;
    std::string library;
    std::vector<std::string> channels;  // names or indices, as given
};

// False, with the reason printed, for anything it does not know.
bool parse(int argc, char** argv, options* o) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--json") {
            o->json = true;
        } else if (a == "--apps") {
            o->apps = true;
        } else if (a == "--debug") {
            o->debug = true;
        } else if (a == "--help" || a == "-h") {
            o->help = true;
        } else if (a == "--version") {
            o->version = true;
        } else if (a == "--library" || a.rfind("--library=", 0) == 0) {
            o->library = a == "--library" ? (i + 1 < argc ? argv[++i] : "") : a.substr(10);
            if (o->library.empty()) {
                std::fprintf(stderr, "canio-info: --library needs a PATH\n");
                return false;
            }
        } else if (a == "--") {
            o->channels.insert(o->channels.end(), argv + i + 1, argv + argc);
            break;
        } else if (a.size() > 1 && a[0] == '-') {
            std::fprintf(stderr, "canio-info: unknown option %s\n", a.c_str());
            return false;
        } else {
            o->channels.push_back(a);
        }
    }
    return true;
}

// `path` with "." and empty parts dropped and each ".." taken back, joined
// by the system's separator; a leading root (and a drive, "C:") is kept.
std::string normal_path(const std::string& path) {
    const char sep = canio_info::path_separator();
    auto is_sep = [](char c) { return c == '/' || c == '\\'; };
    std::string root;
    std::size_t at = 0;
    for (; at < path.size() && is_sep(path[at]); ++at) root += sep;
    std::vector<std::string> parts;
    while (at < path.size()) {
        std::size_t end = at;
        while (end < path.size() && !is_sep(path[end])) ++end;
        std::string part = path.substr(at, end - at);
        at = end + 1;
        const bool drive = parts.size() == 1 && root.empty() && parts[0].size() == 2 && parts[0][1] == ':';
        if (part.empty() || part == ".") continue;
        if (part == ".." && !parts.empty() && parts.back() != ".." && !drive) {
            parts.pop_back();
        } else if (part != ".." || (root.empty() && !drive)) {
            parts.push_back(part);
        }
    }
    std::string out = root;
    for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? std::string(1, sep) : std::string()) + parts[i];
    return out.empty() ? "." : out;
}

// The library file next to the program: beside it, where the install puts
// it, or where the build tree has it. Empty, with the places tried listed in
// *tried, when none holds the file.
std::string default_library(const char* argv0, std::string* tried) {
    const std::string program = canio_info::executable_path(argv0);
    const std::size_t last = program.find_last_of("/\\");
    const std::string dir = last == std::string::npos ? "." : program.substr(0, last + 1);
    std::vector<std::string> places;
    for (const char* relative : {".", CANIO_INFO_INSTALL_DIR, CANIO_INFO_BUILD_DIR}) {
        // An absolute directory (the /usr install's) stands alone.
        const bool absolute = relative[0] == '/' || relative[0] == '\\' || (relative[0] && relative[1] == ':');
        std::string p = normal_path((absolute ? "" : dir + "/") + relative + "/" + CANIO_INFO_LIBRARY_FILE);
        if (std::find(places.begin(), places.end(), p) == places.end()) places.push_back(p);
    }
    for (const std::string& p : places) {
        if (canio_info::file_exists(p)) return p;
        *tried += (tried->empty() ? "" : ", ") + p;
    }
    return {};
}

// The exports the tool uses, each looked up by its name.
#define CANIO_INFO_EXPORT(name) decltype(&::name) name = nullptr
struct library_api {
    CANIO_INFO_EXPORT(canio_build_channel_list);
    CANIO_INFO_EXPORT(canio_get_channel);
    CANIO_INFO_EXPORT(canio_get_last_error);
    CANIO_INFO_EXPORT(canio_deallocate);
    CANIO_INFO_EXPORT(canio_build_app_info_list);
    CANIO_INFO_EXPORT(canio_delete_app_info_list);
    CANIO_INFO_EXPORT(canio_get_debug_strings);
};
#undef CANIO_INFO_EXPORT

template <class Function>
void bind(void* library, const char* name, Function* out, std::string* missing) {
    *out = reinterpret_cast<Function>(canio_info::find_export(library, name));
    if (!*out) *missing += (missing->empty() ? "" : ", ") + std::string(name);
}
#define CANIO_INFO_BIND(api, name) bind(library, #name, &(api).name, &missing)

// Binds what the options need; false, with every missing export named, when
// any is missing.
bool bind_api(void* library, const std::string& path, const options& o, library_api* api) {
    std::string missing;
    CANIO_INFO_BIND(*api, canio_build_channel_list);
    CANIO_INFO_BIND(*api, canio_get_channel);
    CANIO_INFO_BIND(*api, canio_get_last_error);
    CANIO_INFO_BIND(*api, canio_deallocate);
    if (o.apps) {
        CANIO_INFO_BIND(*api, canio_build_app_info_list);
        CANIO_INFO_BIND(*api, canio_delete_app_info_list);
    }
    if (o.debug) CANIO_INFO_BIND(*api, canio_get_debug_strings);
    if (missing.empty()) return true;
    std::fprintf(stderr, "canio-info: %s does not export %s\n", path.c_str(), missing.c_str());
    return false;
}
#undef CANIO_INFO_BIND

// A text field of a record, up to its terminator or the field's end.
std::string field_text(const char* field, std::size_t size) {
    return std::string(field, std::find(field, field + size, '\0'));
}

// card_version: the major number from bit 20 up, then the minor number as
// two decimal digits and the build number as three, one per 4-bit group.
std::string firmware_text(std::uint32_t version) {
    auto digit = [version](int group) { return (version >> (4 * group)) & 0xf; };
    std::uint32_t major = version >> 20;
    std::uint32_t minor = digit(4) * 10 + digit(3);
    std::uint32_t build = digit(2) * 100 + digit(1) * 10 + digit(0);
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(build);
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
    double sample_point = 0;  // percent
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
    const std::uint64_t quanta = 1ull + e.chip_p2 + e.chip_p3;
    t.known = true;
    t.bitrate = e.chip_p1;
    t.sample_point = 100.0 * static_cast<double>(1ull + e.chip_p2) / static_cast<double>(quanta);
    return t;
}

std::string percent_text(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

struct channel_row {
    int index;
    std::string name, card, firmware, status;
    std::uint32_t bits[4];  // status bits 0 to 3
    std::int32_t timer_eligibility;
    bool open;  // the library holds an instance of the channel
    std::uint32_t timing[timing_count];
    bit_timing decoded;
    bool known;  // a virtual card's record, whose words the reference explains
    std::uint32_t card_word_64, card_word_104, card_word_112;  // serial, channel and card number when known
};

struct app_row {
    std::string name;
    std::vector<canio_app_entry> entries;
};

struct report {
    canio_status build_status;
    canio_status last_error;
    std::vector<channel_row> channels;
    std::vector<app_row> apps;
    std::vector<std::string> debug;
};

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

report gather(const library_api& api, const options& o) {
    report r{};
    r.build_status = api.canio_build_channel_list();
    // Asked at once: the failure of the last open or request the build made.
    r.last_error = api.canio_get_last_error();
    for (int i = 0;; ++i) {
        const canio_channel_entry* e = api.canio_get_channel(i);
        if (!e) break;
#define CANIO_INFO_TIMING_WORD(field) e->field,
        r.channels.push_back({i, field_text(e->channel_name, sizeof e->channel_name),
                              field_text(e->card_text, sizeof e->card_text), firmware_text(e->card_version),
                              field_text(e->status_text, sizeof e->status_text),
                              {e->status_bit0, e->status_bit1, e->status_bit2, e->status_bit3},
                              e->timer_eligibility, e->is_open != 0, {CANIO_INFO_TIMING(CANIO_INFO_TIMING_WORD)},
                              decode_timing(*e), is_virtual_card(*e), e->card_word_64, e->card_word_104,
                              e->card_word_112});
#undef CANIO_INFO_TIMING_WORD
    }
    if (o.apps) {
        canio_app_info* list = api.canio_build_app_info_list();
        for (const canio_app_info* a = list; a; a = a->next) {
            app_row row{field_text(a->name, sizeof a->name), {}};
            for (const canio_app_entry* e = a->first; e; e = e->next) row.entries.push_back(*e);
            r.apps.push_back(row);
        }
        api.canio_delete_app_info_list(list);
    }
    if (o.debug) {
        static char text[16384];
        if (api.canio_get_debug_strings(text, sizeof text) == CANIO_OK) r.debug = lines_of(field_text(text, sizeof text));
    }
    api.canio_deallocate();
    return r;
}

// ---- JSON

// A record's bytes as a JSON string, by the library's own writer: each
// byte the character of the same number, so that it reads back the same.
std::string json_string(const std::string& s) {
    std::string out(s.size() * canio::base::json_bytes_per_byte + 2, '\0');
    out.resize(static_cast<std::size_t>(canio::base::json_text(&out[0], s.data(), s.size()) - out.data()));
    return out;
}

// A word whose meaning is known, or null.
std::string known_number(bool known, std::uint32_t value) { return known ? std::to_string(value) : "null"; }

// The status bits 0 to 3 and the timing words (in the record's order) by
// what they mean on the virtual cards.
const char* const virtual_status_flags[] = {"on_bus", "silent", "echo", "receive_overrun"};
const char* const virtual_timing_names[timing_count] = {"bitrate", "sjw",  "tseg1",     "tseg2",   "samples",
                                                        "btr0",    "prescaler", "btr1", "clock_hz"};

// The library as canio-info loaded it; the version is null when unknown.
struct library_file {
    std::string path, version;
};

void print_json(const library_file& library, const report& r, const options& o) {
    std::string out = "{\"library\": {\"path\": " + json_string(library.path) + ", \"version\": " +
                      (library.version.empty() ? std::string("null") : json_string(library.version)) + "},\n";
    out += " \"channels\": [";
    for (std::size_t i = 0; i < r.channels.size(); ++i) {
        const channel_row& c = r.channels[i];
        out += i ? ",\n  " : "\n  ";
        out += "{\"index\": " + std::to_string(c.index) + ", \"name\": " + json_string(c.name) +
               ", \"card\": " + json_string(c.card) + ", \"firmware\": " + json_string(c.firmware) +
               ", \"serial\": " + known_number(c.known, c.card_word_64) +
               ", \"card_number\": " + known_number(c.known, c.card_word_112) +
               ", \"channel_number\": " + known_number(c.known, c.card_word_104) +
               ", \"status\": " + json_string(c.status) + ", \"status_bits\": {\"value\": " +
               std::to_string(c.bits[0] | c.bits[1] << 1 | c.bits[2] << 2 | c.bits[3] << 3);
        for (int b = 0; b < 4; ++b) out += ", \"bit" + std::to_string(b) + "\": " + (c.bits[b] ? "true" : "false");
        out += "}, \"status_flags\": ";
        if (c.known) {
            out += "{";
            for (int b = 0; b < 4; ++b)
                out += std::string(b ? ", " : "") + "\"" + virtual_status_flags[b] + "\": " + (c.bits[b] ? "true" : "false");
            out += "}";
        } else {
            out += "null";
        }
        out += ", \"timer_eligibility\": " + std::to_string(c.timer_eligibility) +
               ", \"open\": " + (c.open ? "true" : "false") + ", \"timing\": {";
        for (std::size_t k = 0; k < timing_count; ++k)
            out += std::string(k ? ", " : "") + "\"" + timing_names[k] + "\": " + std::to_string(c.timing[k]);
        out += "}, \"bit_timing\": ";
        if (c.decoded.known) {
            // The timing words by their meaning on the virtual cards.
            out += "{";
            for (std::size_t k = 0; k < timing_count; ++k)
                out += std::string(k ? ", " : "") + "\"" + virtual_timing_names[k] + "\": " + std::to_string(c.timing[k]);
            out += ", \"sample_point\": " + percent_text(c.decoded.sample_point) + "}";
        } else {
            out += "null";
        }
        out += ", \"bitrate\": " + (c.decoded.known ? std::to_string(c.decoded.bitrate) : std::string("null")) +
               ", \"sample_point\": " + (c.decoded.known ? percent_text(c.decoded.sample_point) : std::string("null")) +
               "}";
    }
    out += "]";
    if (o.apps) {
        out += ",\n \"apps\": [";
        for (std::size_t i = 0; i < r.apps.size(); ++i) {
            out += i ? ",\n  " : "\n  ";
            out += "{\"name\": " + json_string(r.apps[i].name) + ", \"entries\": [";
            for (std::size_t k = 0; k < r.apps[i].entries.size(); ++k) {
                const canio_app_entry& e = r.apps[i].entries[k];
                out += k ? ", " : "";
                out += "{\"word_80\": " + std::to_string(e.word_80) + ", \"word_72\": " + std::to_string(e.word_72) +
                       ", \"word_76\": " + std::to_string(e.word_76) + ", \"word_84\": " + std::to_string(e.word_84) +
                       ", \"word_88\": " + std::to_string(e.word_88) + "}";
            }
            out += "]}";
        }
        out += "]";
    }
    if (o.debug) {
        out += ",\n \"debug\": [";
        for (std::size_t i = 0; i < r.debug.size(); ++i) out += (i ? ", " : "") + json_string(r.debug[i]);
        out += "]";
    }
    out += "}\n";
    std::fputs(out.c_str(), stdout);
}

// ---- table

// Control characters would upset the terminal: each shows as '?'.
std::string printable(std::string s) {
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    return s;
}

void print_table(const report& r, const options& o) {
    std::vector<std::vector<std::string>> rows = {
        {"index", "name", "card", "firmware", "status", "bitrate", "bits", "timer"}};
    for (const channel_row& c : r.channels) {
        std::string bits;
        for (int b = 3; b >= 0; --b) bits += c.bits[b] ? '1' : '0';
        std::string bitrate =
            c.decoded.known ? std::to_string(c.decoded.bitrate) + "@" + percent_text(c.decoded.sample_point) + "%" : "-";
        rows.push_back({std::to_string(c.index), printable(c.name), printable(c.card), c.firmware,
                        printable(c.status), bitrate, bits, std::to_string(c.timer_eligibility)});
    }
    std::vector<std::size_t> width(rows[0].size(), 0);
    for (const auto& row : rows)
        for (std::size_t k = 0; k < row.size(); ++k) width[k] = std::max(width[k], row[k].size());
    if (!r.channels.empty()) {
        for (const auto& row : rows) {
            std::string line;
            for (std::size_t k = 0; k < row.size(); ++k) {
                line += row[k];
                if (k + 1 < row.size()) line += std::string(width[k] - row[k].size() + 2, ' ');
            }
            std::printf("%s\n", line.c_str());
        }
    }
    if (o.apps) {
        std::printf("\napplications:%s\n", r.apps.empty() ? " none" : "");
        for (const app_row& a : r.apps) {
            std::printf("  %s\n", printable(a.name).c_str());
            for (const canio_app_entry& e : a.entries)
                std::printf("    words 80: %u, 72: %u, 76: %u, 84: %u, 88: %u\n", e.word_80, e.word_72, e.word_76,
                            e.word_84, e.word_88);
        }
    }
    if (o.debug) {
        std::printf("\ndebug texts:%s\n", r.debug.empty() ? " none" : "");
        for (const std::string& line : r.debug) std::printf("  %s\n", printable(line).c_str());
    }
}

// Keeps the rows the CHANNEL arguments name, in their order; false, with
// each one that names no channel printed, when any does not.
bool select_channels(const std::vector<std::string>& wanted, report* r) {
    if (wanted.empty()) return true;
    std::vector<channel_row> kept;
    bool all_found = true;
    for (const std::string& w : wanted) {
        if (w.empty()) {
            std::fprintf(stderr, "canio-info: an empty CHANNEL names no channel\n");
            all_found = false;
            continue;
        }
        bool is_index = w.find_first_not_of("0123456789") == std::string::npos && w.size() < 10;
        auto match = std::find_if(r->channels.begin(), r->channels.end(), [&](const channel_row& c) {
            return is_index ? c.index == std::stoi(w) : c.name == w;
        });
        if (match == r->channels.end()) {
            std::fprintf(stderr, "canio-info: no channel %s %s (the table has %zu)\n", is_index ? "at index" : "named",
                         printable(w).c_str(), r->channels.size());
            all_found = false;
        } else if (std::none_of(kept.begin(), kept.end(), [&](const channel_row& c) { return c.index == match->index; })) {
            kept.push_back(*match);
        }
    }
    r->channels = kept;
    return all_found;
}

// What was asked and what answered, with the statuses named, and what the
// library looked at.
void explain_no_card(const std::string& path, const report& r) {
    // `path` is the file loaded, as --version names it.
    std::fprintf(stderr, "canio-info: no card answered: the channel table of %s is empty\n", path.c_str());
    std::fprintf(stderr, "  canio_build_channel_list: %s (%d): %s\n", canio_status_name(r.build_status),
                 r.build_status, canio_status_text(r.build_status));
    std::fprintf(stderr, "  canio_get_last_error: %s (%d): %s\n", canio_status_name(r.last_error), r.last_error,
                 canio_status_text(r.last_error));
    for (const std::string& line : canio_info::discovery_report(path)) std::fprintf(stderr, "  %s\n", line.c_str());
}

// The exit status, once standard output is written out: a write that failed
// (a full disk, a closed pipe) is a message and exit 2.
int finish(int status) {
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return status;
    std::fprintf(stderr, "canio-info: cannot write the standard output: %s\n", std::strerror(errno));
    return exit_usage;
}

}  // namespace

int main(int argc, char** argv) {
    options o;
    if (!parse(argc, argv, &o)) {
        std::fputs(CANIO_INFO_USAGE "Run canio-info --help for more.\n", stderr);
        return exit_usage;
    }
    if (o.help) {
        std::fputs(usage_text, stdout);
        return finish(exit_found);
    }
    if (o.version) std::printf("canio-info %s\n", CANIO_INFO_VERSION);

    std::string path = o.library;
    if (path.empty()) {
        std::string tried;
        path = default_library(argc > 0 ? argv[0] : nullptr, &tried);
        if (path.empty()) {
            std::fprintf(stderr, "canio-info: no %s found (looked for %s); name one with --library PATH\n",
                         CANIO_INFO_LIBRARY_FILE, tried.c_str());
            return exit_usage;
        }
    }
    std::string error;
    void* library = canio_info::load_library(path, &error);
    if (!library) {
        // A bare name is not a file here: the system's loader looked for it.
        std::fprintf(stderr, "canio-info: cannot load %s%s: %s\n", path.c_str(),
                     canio_info::is_bare_name(path) ? " (a name without a directory, looked up on the loader's search path)"
                                                    : "",
                     error.c_str());
        return exit_usage;
    }
    library_api api;
    if (!bind_api(library, path, o, &api)) return exit_usage;
    library_file file{canio_info::loaded_file(library, "canio_get_channel"), {}};
    if (file.path.empty()) file.path = path;
    file.version = canio_info::library_version(library, file.path);
    if (o.version) {
        std::printf("library %s, version %s\n", file.path.c_str(),
                    file.version.empty() ? "unknown" : file.version.c_str());
        return finish(exit_found);
    }

    report r = gather(api, o);
    const bool table_empty = r.channels.empty();
    const bool all_found = select_channels(o.channels, &r);
    if (o.json)
        print_json(file, r, o);
    else
        print_table(r, o);
    if (table_empty) {
        explain_no_card(file.path, r);
        return finish(exit_no_card);
    }
    return finish(all_found ? exit_found : exit_no_card);
}
