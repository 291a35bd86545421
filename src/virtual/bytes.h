// Little-endian fields and bounded texts in request buffers, without the
// hosted library.
#pragma once

#include <cstdint>

namespace canio::vcard::bytes {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "request buffers are little-endian");

inline std::uint16_t get16(const std::uint8_t* p, std::uint32_t at) noexcept {
    std::uint16_t v;
    __builtin_memcpy(&v, p + at, sizeof v);
    return v;
}
inline std::uint32_t get32(const std::uint8_t* p, std::uint32_t at) noexcept {
    std::uint32_t v;
    __builtin_memcpy(&v, p + at, sizeof v);
    return v;
}
inline std::uint64_t get64(const std::uint8_t* p, std::uint32_t at) noexcept {
    std::uint64_t v;
    __builtin_memcpy(&v, p + at, sizeof v);
    return v;
}
inline void put16(std::uint8_t* p, std::uint32_t at, std::uint16_t v) noexcept {
    __builtin_memcpy(p + at, &v, sizeof v);
}
inline void put32(std::uint8_t* p, std::uint32_t at, std::uint32_t v) noexcept {
    __builtin_memcpy(p + at, &v, sizeof v);
}
inline void put64(std::uint8_t* p, std::uint32_t at, std::uint64_t v) noexcept {
    __builtin_memcpy(p + at, &v, sizeof v);
}

inline void zero(void* p, std::uint32_t n) noexcept { __builtin_memset(p, 0, n); }
// Overlapping ranges allowed.
inline void move(void* dst, const void* src, std::uint32_t n) noexcept { __builtin_memmove(dst, src, n); }

// Length of a text, looking at no more than `max` bytes.
inline std::uint32_t length(const char* s, std::uint32_t max) noexcept {
    std::uint32_t n = 0;
    while (n < max && s[n] != 0) ++n;
    return n;
}

// Fills a text field of `width` bytes: the text cut to width - 1 characters,
// then zeros.
inline void put_text(std::uint8_t* p, std::uint32_t at, std::uint32_t width, const char* s) noexcept {
    std::uint32_t n = length(s, width - 1);
    zero(p + at, width);
    move(p + at, s, n);
}

// Builds a text in a fixed buffer: cut at its end, always terminated.
class text {
public:
    text(char* buffer, std::uint32_t size) noexcept : p_(buffer), size_(size) { p_[0] = 0; }
    text& add(const char* s) noexcept {
        while (*s) add(*s++);
        return *this;
    }
    text& add(char c) noexcept {
        if (length_ + 1 < size_) {
            p_[length_++] = c;
            p_[length_] = 0;
        }
        return *this;
    }
    text& number(std::uint32_t v) noexcept {
        char digits[10];
        int n = 0;
        do {
            digits[n++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v != 0);
        while (n > 0) add(digits[--n]);
        return *this;
    }
    std::uint32_t size() const noexcept { return length_; }
    const char* c_str() const noexcept { return p_; }

private:
    char* p_;
    std::uint32_t size_;
    std::uint32_t length_ = 0;
};

}  // namespace canio::vcard::bytes
