// Naming, tokens and paths of the virtual cards' device objects: an object
// index (see model.h for the order) and where it sits on the cards.
#pragma once

#include "virtual/bytes.h"
#include "virtual/model.h"

namespace canio::vcard::detail {

// Tokens: the open count of the instance above, the object index + 1 below.
inline constexpr std::uint64_t make_token(std::uint32_t index, std::uint32_t generation) {
    return (static_cast<std::uint64_t>(generation) << 32) | (index + 1);
}
// Receive-queue references: a mark, the holder's open count, the object.
inline constexpr std::uint64_t queue_ref_mark = 0x5651ull << 48;
inline constexpr std::uint64_t make_queue_ref(std::uint32_t index, std::uint32_t generation) {
    return queue_ref_mark | (static_cast<std::uint64_t>(generation) << 16) | index;
}

// Where object `index` sits: its card, and for an instance its channel and slot.
struct where {
    std::uint32_t index;
    std::uint32_t card;
    bool info;
    std::uint32_t channel;  // with slot, only for a channel instance
    std::uint32_t slot;     // 0 ".init", n - 1 for instance n
};

inline where locate(std::uint32_t index) {
    where w{index, index / objects_per_card, false, 0, 0};
    std::uint32_t within = index % objects_per_card;
    if (within == 0) {
        w.info = true;
    } else {
        w.channel = (within - 1) / instance_slots;
        w.slot = (within - 1) % instance_slots;
    }
    return w;
}

inline constexpr std::uint32_t instance_index(std::uint32_t card, std::uint32_t channel, std::uint32_t slot) {
    return card * objects_per_card + 1 + channel * instance_slots + slot;
}

// ".init" reports as instance 1, numbered instances as themselves.
inline constexpr std::uint32_t instance_number(std::uint32_t slot) { return slot + 1; }

inline instance& instance_at(state& s, const where& w) { return s.cards[w.card].channels[w.channel].instances[w.slot]; }

// The object a path names ("\\.\" optional, any letter case); false for none.
bool parse_path(const char* path, std::uint32_t* index);

// Appends an object's name, or a channel's ("vcan0a"), without the prefix.
void add_object_name(bytes::text& t, const where& w);
void add_channel_name(bytes::text& t, std::uint32_t card, std::uint32_t channel);

// The object a token names, when it is open.
bool resolve(const state& s, std::uint64_t token, where* w);

}  // namespace canio::vcard::detail
