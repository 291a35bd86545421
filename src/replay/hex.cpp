/*
 * Reads and writes bytes and numbers as lower-case hex, and renders the difference of two byte
 * strings as text. The parsers build their result aside and store it only once the whole text has
 * passed. hex_diff finds the first differing offset and has dump list each side in turn against
 * the other, so both listings choose their rows by the same comparison.
 */
#include "replay/hex.h"

#include <cstdio>

namespace canio::replay {

namespace {

// The digit's value, or -1; upper-case letters are refused too.
int digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Rows of 16 bytes; only the rows where the sides differ and one row around
// each are shown, runs of other rows as "...".
void dump(std::string* out, const char* label, const bytes& b, const bytes& other, std::size_t first) {
    // Just holds the longest heading: 31 characters with a 20-digit size, and the closing zero.
    char text[32];
    (void)std::snprintf(text, sizeof text, " (%zu bytes):\n", b.size());
    *out += label;
    *out += text;
    auto differs = [&](std::size_t row) {
        // An offset that only one side has counts as a difference.
        for (std::size_t i = row; i < row + 16 && (i < b.size() || i < other.size()); ++i)
            if (i >= b.size() || i >= other.size() || b[i] != other[i]) return true;
        return false;
    };
    bool skipped = false;
    for (std::size_t row = 0; row < b.size(); row += 16) {
        // The row after is tested even past the end of `b`, so its last row shows where a longer
        // other side goes on.
        bool near = differs(row) || (row >= 16 && differs(row - 16)) || differs(row + 16);
        if (!near) {
            if (!skipped) *out += "  ...\n";
            skipped = true;
            continue;
        }
        skipped = false;
        (void)std::snprintf(text, sizeof text, "  %04zx:", row);
        *out += text;
        for (std::size_t i = row; i < row + 16 && i < b.size(); ++i) {
            (void)std::snprintf(text, sizeof text, i == first ? ">%02x" : " %02x", b[i]);
            *out += text;
        }
        *out += '\n';
    }
}

}  // namespace

bool parse_hex_bytes(std::string_view text, bytes* out) {
    if (text.size() % 2 != 0) return false;
    bytes b(text.size() / 2);
    for (std::size_t i = 0; i < b.size(); ++i) {
        int hi = digit(text[2 * i]), lo = digit(text[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        // "1f" gives 1 << 4 | 15 = 31.
        b[i] = static_cast<std::uint8_t>(hi << 4 | lo);
    }
    *out = std::move(b);
    return true;
}

bool parse_hex_number(std::string_view text, std::uint64_t* out) {
    // At most 16 digits follow the "0x", so 64 bits hold the number without overflow.
    if (text.size() < 3 || text.size() > 18 || text.substr(0, 2) != "0x") return false;
    std::uint64_t v = 0;
    for (char c : text.substr(2)) {
        int d = digit(c);
        if (d < 0) return false;
        v = v << 4 | static_cast<std::uint64_t>(d);
    }
    *out = v;
    return true;
}

std::string hex_number(std::uint64_t v) {
    char text[24];
    (void)std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(v));
    return text;
}

std::string hex_diff(const bytes& expected, const bytes& actual) {
    std::size_t first = 0;
    while (first < expected.size() && first < actual.size() && expected[first] == actual[first]) ++first;
    // For 01 02 03 against 01 02 the loop stops at offset 2, the end of the shorter side, and only
    // one side is used up.
    if (first == expected.size() && first == actual.size()) return "equal\n";
    std::string out = "first difference at offset " + std::to_string(first) + "\n";
    dump(&out, "recorded", expected, actual, first);
    dump(&out, "this run", actual, expected, first);
    return out;
}

}  // namespace canio::replay
