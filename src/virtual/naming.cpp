// Naming, tokens and paths of the device objects (see naming.h).
#include "virtual/naming.h"

namespace canio::vcard {
namespace detail {
namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Matches `word` case-insensitively at *p and moves past it.
bool take(const char*& p, const char* word) {
    // Works on a copy so that a failed match leaves p in place for the next alternative. Only the
    // path is lowered, so `word` must be in lower case; the path's terminator matches no letter of
    // it, which ends the loop in time.
    const char* q = p;
    for (; *word; ++word, ++q)
        if (lower(*q) != *word) return false;
    p = q;
    return true;
}

// A decimal number without sign or leading zeros, at most three digits.
bool take_number(const char*& p, std::uint32_t* value) {
    // Accepts "0" but not "07", so a number has one spelling.
    if (*p < '0' || *p > '9' || (p[0] == '0' && p[1] >= '0' && p[1] <= '9')) return false;
    std::uint32_t v = 0;
    int digits = 0;
    while (*p >= '0' && *p <= '9') {
        // Three digits keep v at 999 or below, so it cannot overflow.
        if (++digits > 3) return false;
        v = v * 10 + static_cast<std::uint32_t>(*p++ - '0');
    }
    *value = v;
    return true;
}

}  // namespace

bool parse_path(const char* path, std::uint32_t* index) {
    const char* p = path;
    // The result is ignored because the prefix is optional.
    take(p, "\\\\.\\");
    std::uint32_t card;
    if (!take(p, base_name) || !take_number(p, &card) || card >= card_count) return false;
    if (take(p, ".info")) {
        *index = card * objects_per_card;
        return *p == 0;
    }
    // Characters below 'a', the terminator included, wrap to a huge unsigned value, so the single
    // comparison that follows rejects them too.
    std::uint32_t channel = static_cast<std::uint32_t>(lower(*p) - 'a');
    if (channel >= channels_per_card) return false;
    ++p;
    std::uint32_t slot;
    if (take(p, ".init")) {
        slot = 0;
    } else {
        std::uint32_t n;
        if (*p++ != '.' || !take_number(p, &n) || n < first_instance || n > last_instance) return false;
        // Slot 0 is ".init" and number 1 does not exist, so instance 2 goes to slot 1 and 127 to
        // slot 126.
        slot = n - 1;
    }
    *index = instance_index(card, channel, slot);
    return *p == 0;
}

void add_object_name(bytes::text& t, const where& w) {
    t.add(base_name).number(w.card);
    if (w.info) {
        t.add(".info");
        return;
    }
    t.add(static_cast<char>('a' + w.channel)).add('.');
    if (w.slot == 0)
        t.add("init");
    else
        t.number(instance_number(w.slot));
}

void add_channel_name(bytes::text& t, std::uint32_t card, std::uint32_t channel) {
    t.add(base_name).number(card).add(static_cast<char>('a' + channel));
}

bool resolve(const state& s, std::uint64_t token, where* w) {
    std::uint32_t low = static_cast<std::uint32_t>(token);
    std::uint32_t generation = static_cast<std::uint32_t>(token >> 32);
    // The low half is the object index plus one, so a zero token names nothing; "vcan1.info",
    // index 255, has 256 here.
    if (low == 0 || low > object_count) return false;
    *w = locate(low - 1);
    if (w->info) return generation == 0;
    const instance& i = s.cards[w->card].channels[w->channel].instances[w->slot];
    // A closed slot keeps its generation, so held must be tested as well.
    return i.held && i.generation == generation;
}

}  // namespace detail

bool object_name(std::uint32_t index, char* out, std::uint32_t size) noexcept {
    if (index >= object_count) return false;
    char name[32];
    bytes::text t(name, sizeof name);
    detail::add_object_name(t, detail::locate(index));
    // Counts the terminator and leaves `out` untouched when the name does not fit.
    if (t.size() + 1 > size) return false;
    bytes::move(out, name, t.size() + 1);
    return true;
}

}  // namespace canio::vcard
