// Bounded text handling for the fixed text fields of records and replies.
#pragma once

#include <cstddef>
#include <cstring>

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

template <std::size_t D, std::size_t S>
inline std::size_t copy_text(char (&dst)[D], const char (&src)[S]) noexcept {
    return copy_text(dst, D, src, S);
}

}  // namespace canio
