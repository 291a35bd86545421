// Request shapes that many channel-control requests share: one 32-bit word,
// two 32-bit words, or one opaque 64-bit value, and the plain senders built
// on them. Each request that uses a shape says so next to its code.
#pragma once

#include <cstdint>

#include "core/device.h"

namespace canio {

CANIO_LAYOUT_BEGIN

// 4 bytes: one word at offset 0.
struct word_request {
    std::uint32_t word;  // 0
};
CANIO_SIZE(word_request, 4);
CANIO_AT(word_request, word, 0);

// 8 bytes: two words at offsets 0 and 4.
struct word_pair_request {
    std::uint32_t first;   // 0
    std::uint32_t second;  // 4
};
CANIO_SIZE(word_pair_request, 8);
CANIO_AT(word_pair_request, first, 0);
CANIO_AT(word_pair_request, second, 4);

// 8 bytes: one 64-bit value the library passes on without reading it.
struct opaque_request {
    std::uint64_t value;  // 0
};
CANIO_SIZE(opaque_request, 8);
CANIO_AT(opaque_request, value, 0);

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
