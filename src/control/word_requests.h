// Request shapes that many channel-control requests share: one 32-bit word,
// two 32-bit words, or one opaque 64-bit value, and the plain senders built
// on them. Each request that uses a shape says so next to its code.
#pragma once

#include <cstdint>

#include "core/device.h"

namespace canio {

CANIO_LAYOUT_BEGIN

// 4 bytes: one word at offset 0.
#define CANIO_FIELDS_word_request(F) \
    F(word, u32, 0, 4)
CANIO_LAYOUT(word_request, 4);

// 8 bytes: two words at offsets 0 and 4.
#define CANIO_FIELDS_word_pair_request(F) \
    F(first, u32, 0, 4)                   \
    F(second, u32, 4, 4)
CANIO_LAYOUT(word_pair_request, 8);

// 8 bytes: one 64-bit value the library passes on without reading it.
#define CANIO_FIELDS_opaque_request(F) \
    F(value, u64, 0, 8)
CANIO_LAYOUT(opaque_request, 8);

CANIO_LAYOUT_END

// Sends one word in place; the reply is not read.
inline canio_status send_word(handle h, std::uint32_t code, std::uint32_t word) noexcept {
    word_request request{word};
    return plain(exchange(h, code, request));
}

// Sends two words in place; the reply is not read.
inline canio_status send_pair(handle h, std::uint32_t code, std::uint32_t first, std::uint32_t second) noexcept {
    word_pair_request request{first, second};
    return plain(exchange(h, code, request));
}

// Copies a reply word to an out-argument that may be null.
inline void put_optional(std::uint32_t* out, std::uint32_t value) noexcept {
    if (out) *out = value;
}

// A request without buffers.
inline canio_status send_signal(handle h, std::uint32_t code) noexcept { return plain(signal(h, code)); }

}  // namespace canio
