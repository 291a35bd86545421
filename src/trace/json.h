// The pieces of a trace line, written and read back the same way: JSON
// strings, integers, quoted "0x…" numbers, hex byte strings and decoded
// request fields.
//
// Texts are the system's ANSI bytes. Each byte is written as the character
// of the same number (Latin-1), so that a line is UTF-8 whatever the bytes,
// and read back to the same byte: text() and read_text() are each other's
// inverse for every byte string.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/layout.h"
#include "base/json_text.h"
#include "trace/buffer.h"
#include "trace/hex.h"

namespace canio::trace::json {

// A JSON string of the `size` bytes.
void text(text_buffer& out, const char* data, std::size_t size) noexcept;
inline void text(text_buffer& out, std::string_view s) noexcept { text(out, s.data(), s.size()); }
void integer(text_buffer& out, std::int64_t value) noexcept;
void unsigned_integer(text_buffer& out, std::uint64_t value) noexcept;
// "0x…" in quotes.
void hex_number(text_buffer& out, std::uint64_t value) noexcept;
// The bytes as one quoted hex string, or null without bytes.
void hex_bytes(text_buffer& out, const void* data, std::size_t size) noexcept;
// {"field":value,…}: the fields of `layout` that lie within `size` bytes; a
// byte array of more than `inline_most` bytes as {"at":offset,"size":bytes}.
void fields(text_buffer& out, const layout_info& layout, const unsigned char* data, std::size_t size,
            std::size_t inline_most = SIZE_MAX) noexcept;

// The same pieces written at `w`, which has room for them (the most each
// writes is below), each returning the end of what it wrote: a line takes
// its room once and writes its pieces one after another.
inline constexpr std::size_t number_room = 20;      // a 64-bit number's digits, or 19 and a sign
inline constexpr std::size_t hex_number_room = 20;  // "0x…" with its quotes

// The decimal digits of 0 to 99, two a number.
inline constexpr char digit_pairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

inline char* put_unsigned(char* w, std::uint64_t value) noexcept {
    // Most of a line's numbers are lengths and small words: the digits are
    // counted first, then written from the last, two a step.
    static constexpr std::uint64_t powers[] = {
        1u, 10u, 100u, 1000u, 10000u, 100000u, 1000000u, 10000000u, 100000000u, 1000000000u, 10000000000u,
        100000000000u, 1000000000000u, 10000000000000u, 100000000000000u, 1000000000000000u,
        10000000000000000u, 100000000000000000u, 1000000000000000000u, 10000000000000000000u};
    unsigned n = 1;
    while (n < 20 && value >= powers[n]) ++n;
    char* p = w + n;
    while (value >= 100) {
        const auto pair = static_cast<std::size_t>(value % 100) * 2;
        value /= 100;
        *--p = digit_pairs[pair + 1];
        *--p = digit_pairs[pair];
    }
    if (value >= 10) {
        *--p = digit_pairs[value * 2 + 1];
        *--p = digit_pairs[value * 2];
    } else {
        *--p = static_cast<char>('0' + value);
    }
    return w + n;
}
inline char* put_integer(char* w, std::int64_t value) noexcept {
    if (value >= 0) return put_unsigned(w, static_cast<std::uint64_t>(value));
    *w++ = '-';
    return put_unsigned(w, ~static_cast<std::uint64_t>(value) + 1);
}
inline char* put_hex_number(char* w, std::uint64_t value) noexcept {
    *w++ = '"';
    w = hex::put_number(w, value);
    *w++ = '"';
    return w;
}
// A text of `size` bytes takes at most size * text_bytes_per_byte + 2.
inline char* put_text(char* w, const char* data, std::size_t size) noexcept { return base::json_text(w, data, size); }

// The bytes of a text that text() wrote, from the UTF-8 of the JSON string:
// each character must be U+0000 to U+00FF. Writes at most utf8.size() bytes
// to `out`; false when a character is outside that range. *size gets the
// number of bytes.
bool read_text(std::string_view utf8, char* out, std::size_t* size) noexcept;

// The most bytes text() writes for one byte ("\u00XX").
inline constexpr std::size_t text_bytes_per_byte = base::json_bytes_per_byte;

}  // namespace canio::trace::json
