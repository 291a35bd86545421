// canio-info's text and lists: bytes and plain values on the C heap, and
// numbers written by hand, so that the tool needs neither the C++ library's
// strings and containers nor the C runtime's formatting. Out of memory, the
// tool says so and exits 2, as it does for any other failure of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <type_traits>

#include "base/json_text.h"

namespace canio_info {

[[noreturn]] inline void out_of_memory() noexcept {
    std::fputs("canio-info: out of memory\n", stderr);
    std::exit(2);
}

// `n` more bytes for the block at *data of *capacity bytes, `size` in use.
inline void make_room(void** data, std::size_t* capacity, std::size_t size, std::size_t n) noexcept {
    if (*capacity - size >= n) return;
    std::size_t want = *capacity < 64 ? 64 : *capacity;
    while (want - size < n) want *= 2;
    void* p = std::realloc(*data, want);
    if (!p) out_of_memory();
    *data = p;
    *capacity = want;
}

// Growing text, always terminated.
class text {
public:
    text() noexcept = default;
    explicit text(std::string_view s) noexcept { *this += s; }
    text(const text&) = delete;
    text& operator=(const text&) = delete;
    ~text() { std::free(data_); }

    text& operator+=(std::string_view s) noexcept {
        if (!s.empty()) std::memcpy(room(s.size()), s.data(), s.size());
        return grow(s.size());
    }
    text& operator+=(char c) noexcept {
        *room(1) = c;
        return grow(1);
    }
    text& number(std::uint64_t v) noexcept {
        char digits[20];
        std::size_t n = sizeof digits;
        do {
            digits[--n] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v);
        return *this += std::string_view(digits + n, sizeof digits - n);
    }
    text& signed_number(std::int64_t v) noexcept {
        if (v < 0) *this += '-';
        return number(v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v));
    }
    // 100 * part / whole (part <= whole, whole > 0) as a percentage with one
    // decimal, as "%.1f" prints the double it makes: rounded to the nearest
    // tenth from the double's exact binary value, a tie to the even tenth.
    text& percent(std::uint64_t part, std::uint64_t whole) noexcept {
        const double v = 100.0 * static_cast<double>(part) / static_cast<double>(whole);
        std::uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        const int exponent = static_cast<int>(bits >> 52 & 0x7ff);
        std::uint64_t mantissa = bits & ((std::uint64_t{1} << 52) - 1);
        if (exponent) mantissa |= std::uint64_t{1} << 52;
        // v = mantissa * 2^-shift, and shift > 0 as v <= 100.
        const int shift = 1075 - (exponent ? exponent : 1);
        const std::uint64_t scaled = mantissa * 10;  // ten times v, times 2^shift: below 2^57
        std::uint64_t tenths = 0;
        if (shift < 64) {
            tenths = scaled >> shift;
            const std::uint64_t rest = scaled & ((std::uint64_t{1} << shift) - 1);
            const std::uint64_t half = std::uint64_t{1} << (shift - 1);
            if (rest > half || (rest == half && (tenths & 1))) ++tenths;
        }
        number(tenths / 10);
        *this += '.';
        return *this += static_cast<char>('0' + tenths % 10);
    }
    // The bytes as a JSON string, by the library's one JSON string writer.
    text& json(std::string_view bytes) noexcept {
        char* w = room(bytes.size() * canio::base::json_bytes_per_byte + 2);
        return grow(static_cast<std::size_t>(canio::base::json_text(w, bytes.data(), bytes.size()) - w));
    }

    const char* c_str() const noexcept { return data_ ? data_ : ""; }
    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    std::string_view view() const noexcept { return {c_str(), size_}; }
    void clear() noexcept {
        size_ = 0;
        if (data_) data_[0] = 0;
    }
    // False when the stream takes fewer than all of the bytes.
    bool write(std::FILE* to) const noexcept { return size_ == 0 || std::fwrite(data_, 1, size_, to) == size_; }

private:
    // Where `n` more bytes go, with room for the terminator behind them.
    char* room(std::size_t n) noexcept {
        void* p = data_;
        make_room(&p, &capacity_, size_, n + 1);
        data_ = static_cast<char*>(p);
        return data_ + size_;
    }
    text& grow(std::size_t n) noexcept {
        if (!data_) room(0);
        size_ += n;
        data_[size_] = 0;
        return *this;
    }

    char* data_ = nullptr;
    std::size_t size_ = 0, capacity_ = 0;
};

// A growing array of plain values.
template <class T>
class list {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

public:
    list() noexcept = default;
    list(const list&) = delete;
    list& operator=(const list&) = delete;
    ~list() { std::free(data_); }

    void push(const T& value) noexcept {
        void* p = data_;
        std::size_t bytes = capacity_ * sizeof(T);
        make_room(&p, &bytes, size_ * sizeof(T), sizeof(T));
        data_ = static_cast<T*>(p);
        capacity_ = bytes / sizeof(T);
        data_[size_++] = value;
    }
    void clear() noexcept { size_ = 0; }
    void swap(list& other) noexcept {
        T* data = data_;
        std::size_t size = size_, capacity = capacity_;
        data_ = other.data_, size_ = other.size_, capacity_ = other.capacity_;
        other.data_ = data, other.size_ = size, other.capacity_ = capacity;
    }
    T& operator[](std::size_t i) noexcept { return data_[i]; }
    const T& operator[](std::size_t i) const noexcept { return data_[i]; }
    T& back() noexcept { return data_[size_ - 1]; }
    void pop() noexcept { --size_; }
    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    const T* begin() const noexcept { return data_; }
    const T* end() const noexcept { return data_ + size_; }

private:
    T* data_ = nullptr;
    std::size_t size_ = 0, capacity_ = 0;
};

}  // namespace canio_info
