// Short copies and clears of the library's own: the few bytes most requests
// take from a caller or give back, moved inline instead of through a call
// into the C library, which costs more than the move itself.
#pragma once

#include <cstddef>
#include <cstring>

namespace canio {

// Copies n bytes, at most Max, without a call into the C library, which
// costs more than the few bytes most requests take from a caller: two
// overlapping moves of the widest size up to 32 that fits, each read whole
// before either is written; above 64 bytes through memcpy. Reads and writes
// only [0, n) of either side.
template <std::size_t W>
inline void move_ends(unsigned char* to, const unsigned char* from, std::size_t n) noexcept {
    unsigned char head[W], tail[W];
    std::memcpy(head, from, W);
    std::memcpy(tail, from + n - W, W);
    std::memcpy(to, head, W);
    std::memcpy(to + n - W, tail, W);
}

template <std::size_t Max>
inline void copy_bytes(void* to, const void* from, std::size_t n) noexcept {
    auto* d = static_cast<unsigned char*>(to);
    const auto* s = static_cast<const unsigned char*>(from);
    if (n > Max) n = Max;
    if constexpr (Max > 64) {
        if (n > 64) return (void)std::memcpy(d, s, n);
    }
    if constexpr (Max >= 32) {
        if (n >= 32) return move_ends<32>(d, s, n);
    }
    if constexpr (Max >= 16) {
        if (n >= 16) return move_ends<16>(d, s, n);
    }
    if constexpr (Max >= 8) {
        if (n >= 8) return move_ends<8>(d, s, n);
    }
    if constexpr (Max >= 4) {
        if (n >= 4) return move_ends<4>(d, s, n);
    }
    if (n == 0) return;
    const unsigned char first = s[0], middle = s[n / 2], last = s[n - 1];
    d[0] = first;
    d[n / 2] = middle;
    d[n - 1] = last;
}

// Sets n bytes, at most Max, to zero the same way.
template <std::size_t W>
inline void zero_ends(unsigned char* to, std::size_t n) noexcept {
    constexpr unsigned char zero[W] = {};
    std::memcpy(to, zero, W);
    std::memcpy(to + n - W, zero, W);
}

template <std::size_t Max>
inline void zero_bytes(void* to, std::size_t n) noexcept {
    auto* d = static_cast<unsigned char*>(to);
    if (n > Max) n = Max;
    if constexpr (Max > 64) {
        if (n > 64) return (void)std::memset(d, 0, n);
    }
    if constexpr (Max >= 32) {
        if (n >= 32) return zero_ends<32>(d, n);
    }
    if constexpr (Max >= 16) {
        if (n >= 16) return zero_ends<16>(d, n);
    }
    if constexpr (Max >= 8) {
        if (n >= 8) return zero_ends<8>(d, n);
    }
    if constexpr (Max >= 4) {
        if (n >= 4) return zero_ends<4>(d, n);
    }
    if (n == 0) return;
    d[0] = 0;
    d[n / 2] = 0;
    d[n - 1] = 0;
}

}  // namespace canio
