/*
 * Writes bytes and numbers as lower-case hex into a text buffer, parses them back strictly, and
 * prints two byte strings row by row around their differences. The writers reserve the worst case
 * first, then let the header's inline put functions fill it. diff() finds the first differing
 * offset and calls dump() once for each side with the strings swapped, so both dumps choose rows
 * by the same comparison.
 */
#include "trace/hex.h"

#include <cstring>

#include "base/hex_digits.h"
#include "trace/json.h"

namespace canio::trace::hex {
namespace {

using base::hex_digits;

// Upper-case digits give -1 too, so the parsers accept only the form the writers produce.
int digit(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

void byte(text_buffer& out, std::uint8_t b) noexcept {
    const char two[2] = {hex_digits[b >> 4], hex_digits[b & 15]};
    out.append(two, 2);
}

void dump(text_buffer& out, std::string_view label, const std::uint8_t* b, std::size_t size, const std::uint8_t* other,
          std::size_t other_size, std::size_t first) noexcept {
    out += label;
    out += " (";
    json::unsigned_integer(out, size);
    out += " bytes):\n";
    // An offset that only one string has counts as a difference; a row past the end of both does
    // not, so asking about row + 16 on the last row is harmless.
    auto differs = [&](std::size_t row) {
        for (std::size_t i = row; i < row + 16 && (i < size || i < other_size); ++i)
            if (i >= size || i >= other_size || b[i] != other[i]) return true;
        return false;
    };
    bool skipped = false;
    for (std::size_t row = 0; row < size; row += 16) {
        // A differing row is shown with its neighbours: a lone difference at offset 40 lies in row
        // 32, so rows 16, 32 and 48 are printed.
        const bool near = differs(row) || (row >= 16 && differs(row - 16)) || differs(row + 16);
        if (!near) {
            if (!skipped) out += "  ...\n";
            skipped = true;
            continue;
        }
        skipped = false;
        out += "  ";
        for (int shift = 12; shift >= 0; shift -= 4) out += hex_digits[(row >> shift) & 15];
        out += ':';
        for (std::size_t i = row; i < row + 16 && i < size; ++i) {
            out += i == first ? '>' : ' ';
            byte(out, b[i]);
        }
        out += '\n';
    }
}

}  // namespace

void bytes(text_buffer& out, const void* data, std::size_t size) noexcept {
    if (!out.room(2 * size)) return;
    char* const w = out.end();
    out.grow(static_cast<std::size_t>(put_bytes(w, data, size) - w));
}

void number(text_buffer& out, std::uint64_t value) noexcept {
    if (!out.room(18)) return;
    char* const w = out.end();
    out.grow(static_cast<std::size_t>(put_number(w, value) - w));
}

bool parse_bytes(std::string_view text, std::uint8_t* out) noexcept {
    if (text.size() % 2 != 0) return false;
    for (std::size_t i = 0; i < text.size() / 2; ++i) {
        const int hi = digit(text[2 * i]), lo = digit(text[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        // Bytes before a bad digit are already in `out` when the call returns false.
        out[i] = static_cast<std::uint8_t>(hi << 4 | lo);
    }
    return true;
}

bool parse_number(std::string_view text, std::uint64_t* out) noexcept {
    // At most 16 digits follow the prefix, so the shifts below never push a digit out of v.
    if (text.size() < 3 || text.size() > 18 || text.substr(0, 2) != "0x") return false;
    std::uint64_t v = 0;
    for (char c : text.substr(2)) {
        const int d = digit(c);
        if (d < 0) return false;
        v = v << 4 | static_cast<std::uint64_t>(d);
    }
    *out = v;
    return true;
}

void diff(text_buffer& out, std::string_view recorded_label, const std::uint8_t* recorded, std::size_t recorded_size,
          std::string_view live_label, const std::uint8_t* live, std::size_t live_size) noexcept {
    std::size_t first = 0;
    while (first < recorded_size && first < live_size && recorded[first] == live[first]) ++first;
    // Reaching both ends means equal; when one string is a prefix of the other, first is the
    // shorter size.
    if (first == recorded_size && first == live_size) {
        out += "equal\n";
        return;
    }
    out += "first difference at offset ";
    json::unsigned_integer(out, first);
    out += '\n';
    dump(out, recorded_label, recorded, recorded_size, live, live_size, first);
    dump(out, live_label, live, live_size, recorded, recorded_size, first);
}

}  // namespace canio::trace::hex
