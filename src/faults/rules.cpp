/*
 * Turns the CANIO_FAULTS text into a rule set, then tells for a given call whether a rule picks
 * it. Reading cuts the text at ';' into rules and each rule at ',' into terms; a rule's values are
 * all collected before their combinations are checked, so the order of its terms does not matter.
 * The first mistake ends the reading with a reason. What is kept are views, not copies, so the
 * text must stay in place and unchanged for as long as the rules are used. The matching functions
 * keep no state; the caller counts the matches.
 */
#include "faults/rules.h"

#include "base/hex_digits.h"
#include "base/quoted.h"
#include "core/layout.h"
#include "base/name_pattern.h"
#include "platform/platform.h"
#include "platform/win32_errors.h"

namespace canio::faults {
namespace {

constexpr std::string_view request_prefix = "IOCTL_CANIO_";

struct named_error {
    std::string_view name;
    std::uint32_t value;
};
// Expands the shared error list into name and value pairs; #name turns the list's token into the
// text a rule may give after error=.
#define CANIO_FAULTS_ERROR(constant, value, name) named_error{#name, value},
constexpr named_error error_names[] = {CANIO_WIN32_ERRORS(CANIO_FAULTS_ERROR)};
#undef CANIO_FAULTS_ERROR

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// The piece of `s` before the first `separator`, which `s` then starts
// after; *more false when there was none.
std::string_view next_piece(std::string_view& s, char separator, bool* more) {
    // Without a separator, find gives npos, substr(0, npos) takes the whole rest, and `s` becomes
    // empty. A separator at the very end still sets *more, so "a," yields "a" and then one empty
    // piece.
    const std::size_t end = s.find(separator);
    const std::string_view piece = s.substr(0, end);
    *more = end != std::string_view::npos;
    s = *more ? s.substr(end + 1) : std::string_view{};
    return piece;
}

// A decimal count, or with 0x a hex number, up to `max`.
bool number(std::string_view s, std::uint64_t max, bool hex_too, std::uint64_t* out) {
    unsigned base = 10;
    if (hex_too && s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    }
    // Catches an empty string, which would otherwise read as 0.
    if (s.empty()) return false;
    std::uint64_t v = 0;
    for (char c : s) {
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = static_cast<unsigned>(c - 'a' + 10);
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = static_cast<unsigned>(c - 'A' + 10);
        else
            return false;
        // Tested before multiplying, so `v` can't wrap. With max 4294967295 and v 429496729, digit
        // 5 passes, since (max - 5) / 10 is 429496729, while digit 6 gives 429496728 and is
        // refused. `max` must be at least the largest digit, or the subtraction itself wraps.
        if (v > (max - digit) / base) return false;
        v = v * base + digit;
    }
    *out = v;
    return true;
}

// Looks at the prefix only; the digits are checked later by number(). A bare "0x" is not a code
// and is looked up as a request name.
bool is_code(std::string_view s) { return s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X'); }

// The first request of the catalogue whose name `pattern` matches, the
// prefix optional.
const request_info* request_named(std::string_view pattern) {
    for (const request_info* r = first_request(); r; r = r->next)
        if (base::pattern_matches_but_prefix(pattern, r->name, request_prefix)) return r;
    return nullptr;
}

bool is_pattern(std::string_view s) { return s.find_first_of("*?") != std::string_view::npos; }

// What the library's paths of a kind start with, for a pattern that can
// never match one: a device path "\.", a registry path the drivers' key
// under SOFTWARE (or a registration's name, which holds no '').
bool path_can_match(call_kind kind, std::string_view pattern) {
    if (kind != call_kind::reg_open) return base::pattern_can_start_with(pattern, base::device_path_start);
    return pattern.find('\\') == std::string_view::npos || base::pattern_can_start_with(pattern, "SOFTWARE\\");
}

void quoted(message& m, std::string_view s) { base::quoted(m, s); }

// Writes all 8 digits, highest first: for 0x80002014 the first shift is 28 and gives '8', the last
// is 0 and gives '4'.
void hex_code(message& m, std::uint32_t code) {
    char digits[10] = {'0', 'x'};
    for (int i = 0; i < 8; ++i) digits[2 + i] = base::hex_digits[(code >> (28 - 4 * i)) & 15];
    m += std::string_view(digits, sizeof digits);
}

// The values index key_names, `values` and `given` alike, so a new key must take the same position
// in both lists. key_count also serves as the "not found" result of the name search.
enum key : unsigned { k_request, k_open, k_reg_open, k_path, k_channel, k_nth, k_from, k_error, key_count };
constexpr std::string_view key_names[key_count] = {"request", "open",    "reg_open", "path",
                                                   "channel", "nth",     "from",     "error"};

// One rule's terms into `r`; false with the reason in `why`.
bool read_rule(std::string_view text, rule& r, message& why) {
    std::string_view values[key_count];
    bool given[key_count] = {};
    std::string_view rest = text;
    for (bool more = true; more;) {
        const std::string_view term = trimmed(next_piece(rest, ',', &more));
        if (term.empty()) {
            why += "an empty term";
            return false;
        }
        // Split at the first '=', so a value may itself contain one.
        const std::size_t equals = term.find('=');
        if (equals == std::string_view::npos) {
            quoted(why, term);
            why += " is not KEY=VALUE";
            return false;
        }
        const std::string_view name = trimmed(term.substr(0, equals)), value = trimmed(term.substr(equals + 1));
        unsigned k = 0;
        while (k < key_count && name != key_names[k]) ++k;
        if (k == key_count) {
            why += "unknown key ";
            quoted(why, name);
            why += " (the keys: request, open, reg_open, path, channel, nth, from, error)";
            return false;
        }
        // A repeated key is refused rather than letting the later value silently win.
        if (given[k]) {
            quoted(why, name);
            why += " is given twice";
            return false;
        }
        if (value.empty()) {
            quoted(why, name);
            why += " has no value";
            return false;
        }
        given[k] = true;
        values[k] = value;
    }

    // channel= alone picks the opens of the channel's instances.
    const bool channel_opens = given[k_channel] && !given[k_request] && !given[k_open] && !given[k_reg_open];
    // Each bool adds 0 or 1. "request=*,channel=X" gives 1, because channel= is then only a
    // filter; "open=X,reg_open=Y" gives 2; "path=X" alone gives 0.
    const int calls = given[k_request] + given[k_open] + given[k_reg_open] + channel_opens;
    if (calls != 1) {
        why += calls == 0 ? "names no call: request=, open=, reg_open= or channel=" : "names more than one call";
        return false;
    }
    if (given[k_path] && !given[k_request]) {
        why += "path= goes with request= only";
        return false;
    }
    // The count above lets "open=X,channel=Y" through as one call, so that pairing is turned down
    // here.
    if (given[k_channel] && (given[k_path] || given[k_open] || given[k_reg_open])) {
        why += given[k_path] ? "channel= and path= are both given" : "channel= goes with request= or alone";
        return false;
    }
    if (given[k_request]) {
        r.kind = call_kind::request;
        const std::string_view name = values[k_request];
        std::uint64_t code = 0;
        if (name == "*") {
            r.any_code = true;
        } else if (is_code(name)) {
            // Ten characters are "0x" and 8 digits. The length test also refuses codes padded with
            // leading zeros, whose value alone would pass number().
            if (name.size() > 10 || !number(name, UINT32_MAX, true, &code)) {
                quoted(why, name);
                why += " is not a request code of 1 to 8 hex digits";
                return false;
            }
            if (!find_request(static_cast<std::uint32_t>(code))) {
                why += "the library sends no request ";
                hex_code(why, static_cast<std::uint32_t>(code));
                return false;
            }
            r.code = static_cast<std::uint32_t>(code);
        } else if (const request_info* found = request_named(name)) {
            // A pattern may cover several requests, so it is kept and matched at each call; the
            // lookup only proved that it matches at least one. A plain name is reduced to its code
            // here.
            if (is_pattern(name))
                r.name_pattern = name;
            else
                r.code = found->code;
        } else {
            why += is_pattern(name) ? "no request name matches " : "no request is named ";
            quoted(why, name);
            return false;
        }
        if (given[k_path]) r.path = values[k_path];
        if (given[k_channel]) r.channel = values[k_channel];
    } else if (channel_opens) {
        r.kind = call_kind::open;
        r.channel = values[k_channel];
    } else {
        r.kind = given[k_open] ? call_kind::open : call_kind::reg_open;
        r.path = values[given[k_open] ? k_open : k_reg_open];
    }

    if (given[k_nth] && given[k_from]) {
        why += "nth= and from= are both given";
        return false;
    }
    // With neither key, or with nth=every, these stay and every matched call is answered. nth=3
    // gives first 3 without later_too, so only the third is answered; from=3 keeps later_too, so
    // the third, fourth and so on are.
    r.first = 1;
    r.later_too = true;
    if (given[k_nth] && values[k_nth] != "every") {
        if (!number(values[k_nth], UINT64_MAX, false, &r.first) || r.first == 0) {
            why += "nth is neither a count from 1 nor \"every\": ";
            quoted(why, values[k_nth]);
            return false;
        }
        r.later_too = false;
    }
    if (given[k_from] && (!number(values[k_from], UINT64_MAX, false, &r.first) || r.first == 0)) {
        why += "from is not a count from 1: ";
        quoted(why, values[k_from]);
        return false;
    }

    if (!given[k_error]) {
        why += "no error= given";
        return false;
    }
    const std::string_view error = values[k_error];
    std::uint64_t e = 0;
    bool named = false;
    for (const named_error& n : error_names)
        if (platform::same_name(n.name, error)) {
            e = n.value;
            named = true;
        }
    // Names are tried first, then a decimal or 0x number: error=31 and error=0x1f both give 31.
    if (!named && !number(error, UINT32_MAX, true, &e)) {
        why += "error ";
        quoted(why, error);
        why += " is neither a number nor the name of a system error (ERROR_GEN_FAILURE)";
        return false;
    }
    // Zero must not get through: the fault table's pick() returns 0 to say that no rule answers
    // the call.
    if (e == 0) {
        why += "error 0 is success, not a failure";
        return false;
    }
    r.error = static_cast<std::uint32_t>(e);

    // An empty path means channel= was used or a request has no path=, so there is nothing to
    // test. This runs after `kind` is set, since the kind decides which beginnings are possible.
    if (!r.path.empty() && !path_can_match(r.kind, r.path)) {
        const bool device = r.kind != call_kind::reg_open;
        quoted(why, r.path);
        why += device ? " can match no device path: each starts with \\\\.\\"
                      : " can match no registry path the library opens: the drivers' key under SOFTWARE\\, or a "
                        "registration's name";
        // A device pattern without any backslash is probably a channel name, so open=pdeva0a gets
        // a hint to write channel=pdeva0a.
        if (device && r.path.find('\\') == std::string_view::npos) {
            why += " (channel=";
            base::escaped(why, r.path);
            why += " picks the device paths of a channel's instances)";
        }
        return false;
    }
    return true;
}

}  // namespace

// `out` is reset first, but on failure it still holds the rules read before the bad one, so a
// caller must go by the result and not by the count.
bool read_rules(std::string_view text, rule_set* out, message& why) noexcept {
    out->count = 0;
    out->any_path_filter = false;
    if (text.size() > max_rules_text) {
        why += "CANIO_FAULTS is longer than 4096 bytes";
        return false;
    }
    std::string_view rest = text;
    for (bool more = true; more;) {
        const std::string_view piece = trimmed(next_piece(rest, ';', &more));
        // Empty rules are skipped, unlike empty terms, so a trailing ';' or ";;" is harmless. They
        // are not numbered either: in "a;;b", b is rule 2.
        if (piece.empty()) continue;
        // The limit also keeps each rule's index within the 32-bit mask in which the fault table
        // records the rules of a handle.
        if (out->count == max_rules) {
            why += "CANIO_FAULTS holds more than 32 rules";
            return false;
        }
        rule& r = out->rules[out->count];
        r = rule{};
        r.text = piece;
        // The reason is built apart so that the rule's number and text can be put in front of it.
        message detail;
        if (!read_rule(piece, r, detail)) {
            why += "CANIO_FAULTS rule ";
            why.number(out->count + 1);
            why += " ";
            quoted(why, piece);
            why += ": ";
            why += detail.view();
            return false;
        }
        // Only request rules count here: an open rule sees its path in the call itself, while a
        // request carries just a handle, whose path must have been noted when it was opened.
        if (r.kind == call_kind::request && has_path_filter(r)) out->any_path_filter = true;
        // Counted only once read in full, so a rule that fails is never part of the set.
        ++out->count;
    }
    if (out->count == 0) {
        why += "CANIO_FAULTS holds no rule";
        return false;
    }
    return true;
}

// Meaningful only for a rule that has a path or a channel. Open and registry rules always have
// one, since empty values are refused; for request rules the caller checks has_path_filter first.
bool path_matches(const rule& r, std::string_view path) noexcept {
    if (!r.channel.empty()) return base::channel_matches(r.channel, path);
    return base::pattern_matches(r.path, path);
}

bool request_matches(const rule& r, std::uint32_t code) noexcept {
    // Comes before any lookup, so request=* also picks codes that the catalogue doesn't hold.
    if (r.any_code) return true;
    if (r.name_pattern.empty()) return r.code == code;
    // A name pattern needs the name behind the code; a code without a catalogue entry has none and
    // is not matched.
    const request_info* request = find_request(code);
    return request && base::pattern_matches_but_prefix(r.name_pattern, request->name, request_prefix);
}

}  // namespace canio::faults
