// Bounded text handling for the fixed text fields of records and replies.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/bytes.h"

namespace canio {

// Length of the text in a field of `size` bytes, stopping at the field's end
// when it holds no terminator.
inline std::size_t bounded_length(const char* text, std::size_t size) noexcept {
    const void* nul = std::memchr(text, 0, size);
    return nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - text) : size;
}

// Copies a text field of src_size bytes into dst (dst_size > 0 bytes), cut
// to dst_size - 1 characters and always terminated. Returns the length copied.
inline std::size_t copy_text(char* dst, std::size_t dst_size, const char* src, std::size_t src_size) noexcept {
    std::size_t n = bounded_length(src, src_size);
    if (n > dst_size - 1) n = dst_size - 1;
    std::memcpy(dst, src, n);
    dst[n] = 0;
    return n;
}

// Length of the text in a fixed field of N bytes, N when it holds no
// terminator. The whole field may be read, so it is scanned eight bytes at
// a time: in (w - 0x01..01) & ~w & 0x80..80 the lowest set bit marks the
// first zero byte of w.
template <std::size_t N>
inline std::size_t field_length(const char (&field)[N]) noexcept {
    constexpr std::uint64_t ones = 0x0101010101010101u, highs = 0x8080808080808080u;
    std::size_t i = 0;
    for (; i + 8 <= N; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, field + i, sizeof word);
        if (const std::uint64_t zero = (word - ones) & ~word & highs; zero != 0)
            return i + static_cast<std::size_t>(std::countr_zero(zero) / 8);
    }
    for (; i < N; ++i)
        if (field[i] == 0) return i;
    return N;
}

// copy_text between two fixed fields: the same result, without calls.
template <std::size_t D, std::size_t S>
inline std::size_t copy_text(char (&dst)[D], const char (&src)[S]) noexcept {
    static_assert(D > 0);
    std::size_t n = field_length(src);
    if (n > D - 1) n = D - 1;
    copy_bytes<D - 1>(dst, src, n);
    dst[n] = 0;
    return n;
}

// Writes the decimal digits of `value` at `to`, without a terminator, and
// returns how many it wrote (1 to 10).
inline std::size_t put_decimal(char* to, std::uint32_t value) noexcept {
    char digits[10];
    std::size_t n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (std::size_t i = 0; i < n; ++i) to[i] = digits[n - 1 - i];
    return n;
}

// The device namespace prefix of every path the library opens, "\\.\".
inline constexpr char device_prefix[] = "\\\\.\\";
inline constexpr std::size_t device_prefix_length = sizeof device_prefix - 1;

}  // namespace canio
