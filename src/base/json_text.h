// The one JSON string writer: a byte string as a quoted JSON string, each
// byte the character of the same number (Latin-1), so that the text is UTF-8
// whatever the bytes and reads back to the same bytes. It writes into the
// caller's memory and needs nothing else of the library, so that a tool
// that links none of it can use it too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/hex_digits.h"

namespace canio::base {

// The most bytes json_text() writes for one byte ("\u00XX"); a text of n
// bytes takes at most n * json_bytes_per_byte + 2 with its quotes.
inline constexpr std::size_t json_bytes_per_byte = 6;

// Writes the `size` bytes at `data` as a JSON string at `w`, which has room
// for size * json_bytes_per_byte + 2 bytes; the end of what it wrote.
inline char* json_text(char* w, const char* data, std::size_t size) noexcept {
    *w++ = '"';
    for (std::size_t i = 0; i < size; ++i) {
        // Eight bytes at a time while none of them needs an escape: no
        // control byte, none above 0x7f, no quote and no backslash.
        while (size - i >= 8) {
            constexpr std::uint64_t ones = 0x0101010101010101u, highs = 0x8080808080808080u;
            std::uint64_t x;
            std::memcpy(&x, data + i, 8);
            const std::uint64_t quote = x ^ (ones * '"'), backslash = x ^ (ones * '\\');
            if (((x - ones * 0x20) | x | ((quote - ones) & ~quote) | ((backslash - ones) & ~backslash)) & highs) break;
            std::memcpy(w, &x, 8);
            w += 8;
            i += 8;
        }
        if (i == size) break;
        const auto c = static_cast<unsigned char>(data[i]);
        if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') [[likely]] {
            *w++ = static_cast<char>(c);
            continue;
        }
        switch (c) {
        case '"': *w++ = '\\'; *w++ = '"'; break;
        case '\\': *w++ = '\\'; *w++ = '\\'; break;
        case '\n': *w++ = '\\'; *w++ = 'n'; break;
        case '\r': *w++ = '\\'; *w++ = 'r'; break;
        case '\t': *w++ = '\\'; *w++ = 't'; break;
        default:
            if (c < 0x20) {
                *w++ = '\\';
                *w++ = 'u';
                *w++ = '0';
                *w++ = '0';
                *w++ = hex_digits[c >> 4];
                *w++ = hex_digits[c & 15];
            } else {
                *w++ = static_cast<char>(0xC0 | (c >> 6));
                *w++ = static_cast<char>(0x80 | (c & 0x3F));
            }
        }
    }
    *w++ = '"';
    return w;
}

}  // namespace canio::base
