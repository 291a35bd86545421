// The C library's string functions, in the counting program only: their
// instructions depend on the lengths alone, never on where the bytes lie.
// The C library's own take other paths by the address's offset in its cache
// line and page, so that a global added anywhere, which moves every buffer
// after it, moved a row by up to 48 instructions with nothing in it
// changed. Built without the compiler's own idea of these functions, so
// that their loops stay loops.
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

namespace {

using byte = unsigned char;

__m128i load(const byte* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
void store(byte* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

}  // namespace

extern "C" {

void* memcpy(void* to, const void* from, std::size_t n) noexcept {
    byte* o = static_cast<byte*>(to);
    const byte* i = static_cast<const byte*>(from);
    for (; n >= 64; n -= 64, o += 64, i += 64) {
        const __m128i a = load(i), b = load(i + 16), c = load(i + 32), d = load(i + 48);
        store(o, a);
        store(o + 16, b);
        store(o + 32, c);
        store(o + 48, d);
    }
    for (; n >= 16; n -= 16, o += 16, i += 16) store(o, load(i));
    for (; n > 0; --n) *o++ = *i++;
    return to;
}

void* memmove(void* to, const void* from, std::size_t n) noexcept {
    byte* o = static_cast<byte*>(to);
    const byte* i = static_cast<const byte*>(from);
    if (o <= i || o >= i + n) return memcpy(to, from, n);
    // Overlapping with the destination above: from the end down, each
    // piece read before it is written.
    for (; n >= 16; n -= 16) store(o + n - 16, load(i + n - 16));
    for (; n > 0; --n) o[n - 1] = i[n - 1];
    return to;
}

void* memset(void* to, int value, std::size_t n) noexcept {
    byte* o = static_cast<byte*>(to);
    const __m128i v = _mm_set1_epi8(static_cast<char>(value));
    for (; n >= 64; n -= 64, o += 64) {
        store(o, v);
        store(o + 16, v);
        store(o + 32, v);
        store(o + 48, v);
    }
    for (; n >= 16; n -= 16, o += 16) store(o, v);
    for (; n > 0; --n) *o++ = static_cast<byte>(value);
    return to;
}

int memcmp(const void* left, const void* right, std::size_t n) noexcept {
    const byte* a = static_cast<const byte*>(left);
    const byte* b = static_cast<const byte*>(right);
    for (; n >= 16; n -= 16, a += 16, b += 16) {
        const int equal = _mm_movemask_epi8(_mm_cmpeq_epi8(load(a), load(b)));
        if (equal != 0xffff) {
            const int at = __builtin_ctz(static_cast<unsigned>(~equal));
            return a[at] - b[at];
        }
    }
    for (; n > 0; --n, ++a, ++b)
        if (*a != *b) return *a - *b;
    return 0;
}

// A byte at a time: reading ahead of the terminator safely needs the very
// alignment this file avoids depending on.
std::size_t strlen(const char* s) noexcept {
    const char* p = s;
    while (*p) ++p;
    return static_cast<std::size_t>(p - s);
}

void* memchr(const void* s, int value, std::size_t n) noexcept {
    const byte* p = static_cast<const byte*>(s);
    for (; n > 0; --n, ++p)
        if (*p == static_cast<byte>(value)) return const_cast<byte*>(p);
    return nullptr;
}

}  // extern "C"
