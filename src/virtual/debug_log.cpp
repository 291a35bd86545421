// The debug log: lines of the driver's events, the oldest dropped when full,
// and the requests that read and clear it.
#include "virtual/handlers.h"

#include "virtual/layouts.h"

namespace canio::vcard::detail {

void log_line(state& s, const char* line) {
    // The cap leaves room for the newline and the closing zero, so even the longest line fits an
    // emptied log and the loop below ends.
    std::uint32_t n = bytes::length(line, debug_log_size - 2);
    while (s.log_length + n + 1 > debug_log_size - 1) {
        std::uint32_t first = 0;
        while (first < s.log_length && s.log[first] != '\n') ++first;
        // Drops a whole line with its newline, or everything if no newline is found, so each pass
        // shortens the log.
        std::uint32_t drop = first < s.log_length ? first + 1 : s.log_length;
        bytes::move(s.log, s.log + drop, s.log_length - drop);
        s.log_length -= drop;
    }
    bytes::move(s.log + s.log_length, line, n);
    s.log_length += n;
    s.log[s.log_length++] = '\n';
    s.log[s.log_length] = 0;
}

void log_channel(state& s, std::uint32_t card, std::uint32_t channel, const char* event, std::uint32_t value,
                 const char* unit) {
    char line[96];
    bytes::text t(line, sizeof line);
    add_channel_name(t, card, channel);
    t.add(": ").add(event);
    if (unit) t.number(value).add(unit);
    log_line(s, line);
}

// ---- debug strings: the driver's log, the same on every card

result get_debug_string(call& c) {
    std::uint32_t end = c.s.log_length;
    // Steps over the final newline, or the search would stop at once on an empty line. For
    // "a\nb\n" end becomes 3 and start 2, giving "b".
    if (end > 0 && c.s.log[end - 1] == '\n') --end;
    std::uint32_t start = end;
    while (start > 0 && c.s.log[start - 1] != '\n') --start;
    std::uint8_t* r = c.reply();
    const std::uint32_t room = layout::get_debug_string::size - 1;
    std::uint32_t n = end - start < room ? end - start : room;
    bytes::move(r, c.s.log + start, n);
    return result::ok;
}

result get_debug_strings(call& c) {
    // Needs out_len of at least 1. A short buffer gets the oldest text, and returned counts the
    // terminator.
    std::uint32_t n = c.s.log_length < c.out_len - 1 ? c.s.log_length : c.out_len - 1;
    bytes::move(c.out, c.s.log, n);
    c.out[n] = 0;
    c.returned = n + 1;
    return result::ok;
}

result clear_debug_strings(call& c) {
    c.s.log_length = 0;
    c.s.log[0] = 0;
    return result::ok;
}

}  // namespace canio::vcard::detail
