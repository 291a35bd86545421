// Hex as the trace format writes it, read back the same way: byte data as
// lower-case hex digits without separators, numbers as "0x" and lower-case
// digits without padding; and the hex dump of two byte strings side by side
// that replay's mismatch report and canio-trace show.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "base/hex_digits.h"

#include "trace/buffer.h"

namespace canio::trace::hex {

// The two digits of every byte, so that a byte is one load and one store.
struct digit_pairs {
    char of[256][2];
    constexpr digit_pairs() : of() {
        for (int b = 0; b < 256; ++b) {
            of[b][0] = base::hex_digits[b >> 4];
            of[b][1] = base::hex_digits[b & 15];
        }
    }
};
inline constexpr digit_pairs pairs;

// The pieces below written at `w`, which has room for them: 2 * size for
// bytes, 18 for a number; the end of what was written.
inline char* put_bytes(char* w, const void* data, std::size_t size) noexcept {
    const auto* p = static_cast<const std::uint8_t*>(data);
    std::size_t i = 0;
    // Eight bytes a step: a byte is then one load, one look-up and one store.
    for (; size - i >= 8; i += 8) {
        char* o = w + 2 * i;
        const std::uint8_t* b = p + i;
        std::memcpy(o, pairs.of[b[0]], 2);
        std::memcpy(o + 2, pairs.of[b[1]], 2);
        std::memcpy(o + 4, pairs.of[b[2]], 2);
        std::memcpy(o + 6, pairs.of[b[3]], 2);
        std::memcpy(o + 8, pairs.of[b[4]], 2);
        std::memcpy(o + 10, pairs.of[b[5]], 2);
        std::memcpy(o + 12, pairs.of[b[6]], 2);
        std::memcpy(o + 14, pairs.of[b[7]], 2);
    }
    for (; i < size; ++i) std::memcpy(w + 2 * i, pairs.of[p[i]], 2);
    return w + 2 * size;
}
inline char* put_number(char* w, std::uint64_t value) noexcept {
    // The digits counted first, then written from the last, a byte's two a step.
    const int n = (64 - __builtin_clzll(value | 1) + 3) / 4;
    *w++ = '0';
    *w++ = 'x';
    char* p = w + n;
    for (int i = n; i >= 2; i -= 2, value >>= 8) {
        p -= 2;
        std::memcpy(p, pairs.of[value & 0xff], 2);
    }
    if (n & 1) *--p = base::hex_digits[value & 15];
    return w + n;
}

void bytes(text_buffer& out, const void* data, std::size_t size) noexcept;
// 0x… without quotes.
void number(text_buffer& out, std::uint64_t value) noexcept;

// False unless `text` is an even number of lower-case hex digits; `out`
// holds text.size() / 2 bytes.
bool parse_bytes(std::string_view text, std::uint8_t* out) noexcept;
// False unless `text` is "0x" and 1 to 16 lower-case hex digits.
bool parse_number(std::string_view text, std::uint64_t* out) noexcept;

// Both byte strings as rows of 16 bytes, the first differing offset marked
// with '>' on both sides and rows far from any difference left out ("...");
// "equal" when they are.
void diff(text_buffer& out, std::string_view recorded_label, const std::uint8_t* recorded, std::size_t recorded_size,
          std::string_view live_label, const std::uint8_t* live, std::size_t live_size) noexcept;

}  // namespace canio::trace::hex
