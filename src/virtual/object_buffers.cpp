// Object buffers, and the virtual bus their bursts are sent on.
#include "virtual/handlers.h"

#include "virtual/layouts.h"

namespace canio::vcard::detail {

using bytes::get32;
using bytes::put32;

// ---- object buffers: numbered per channel, owned by the instance that
// allocated them and freed when it closes

namespace {

objbuf* own_objbuf(call& c, const std::uint8_t* req) {
    std::uint32_t number = get32(req, layout::objbuf::number);
    if (number >= objbufs_per_channel) return nullptr;
    objbuf& b = c.ch->objbufs[number];
    return b.allocated && b.owner == c.at.index ? &b : nullptr;
}

}  // namespace

result allocate_objbuf(call& c) {
    namespace L = layout::objbuf;
    std::uint32_t kind = get32(c.req(), L::allocation);
    if (kind != L::kind_periodic && kind != L::kind_response) return result::invalid_parameter;
    for (std::uint32_t n = 0; n < objbufs_per_channel; ++n) {
        objbuf& b = c.ch->objbufs[n];
        if (b.allocated) continue;
        bytes::zero(&b, sizeof b);
        b.allocated = true;
        b.owner = static_cast<std::uint16_t>(c.at.index);
        b.kind = kind;
        put32(c.reply(), L::number, n);
        return result::ok;
    }
    return result::no_memory;
}

result free_all_objbufs(call& c) {
    for (objbuf& b : c.ch->objbufs)
        if (b.allocated && b.owner == c.at.index) bytes::zero(&b, sizeof b);
    return result::ok;
}

// The requests that free one buffer or change one of its settings.
result objbuf_setting(call& c) {
    namespace L = layout::objbuf;
    const std::uint8_t* q = c.req();
    objbuf* b = own_objbuf(c, q);
    if (!b) return result::invalid_parameter;
    switch (c.code) {
    case L::free_code: bytes::zero(b, sizeof *b); break;
    case L::filter_code:
        b->filter[0] = get32(q, L::filter_first);
        b->filter[1] = get32(q, L::filter_second);
        break;
    case L::flags_code: b->flags = get32(q, L::flags); break;
    case L::enable_code: b->enabled = true; break;
    case L::disable_code: b->enabled = false; break;
    case L::period_code: b->period = get32(q, L::value); break;
    default: b->msg_count = get32(q, L::value); break;  // msg_count_code
    }
    return result::ok;
}

result write_objbuf(call& c) {
    namespace L = layout::write_objbuf;
    objbuf* b = own_objbuf(c, c.req());
    if (!b) return result::invalid_parameter;
    for (std::uint32_t n = 0; n < 3; ++n) b->words[n] = get32(c.req(), L::words + 4 * n);
    bytes::move(b->data, c.req() + L::data, L::data_size);
    return result::ok;
}

namespace {

// Both channels of a card are on one virtual bus: a message sent on one
// reaches every other instance on the bus, and the sender itself when its
// channel echoes. Instances that share a receive queue get one copy.
void deliver(call& c, std::uint32_t count) {
    bool into[objects_per_card * card_count] = {};
    for (std::uint32_t ch = 0; ch < channels_per_card; ++ch) {
        channel& to = c.k.channels[ch];
        if (!to.on_bus) continue;
        if (ch != c.at.channel) to.received += count;
        for (std::uint32_t slot = 0; slot < instance_slots; ++slot) {
            const instance& i = to.instances[slot];
            bool self = ch == c.at.channel && slot == c.at.slot;
            if (i.held && (!self || c.ch->txecho)) into[i.queue_of] = true;
        }
    }
    for (std::uint32_t index = 0; index < object_count; ++index) {
        if (!into[index]) continue;
        instance& q = instance_at(c.s, locate(index));
        std::uint32_t room = q.queue_size - q.queue_level;
        q.queue_level += count < room ? count : room;
        q.queue_overrun = q.queue_overrun || count > room;
    }
    c.ch->sent += count;
}

}  // namespace

result send_objbuf_burst(call& c) {
    std::uint32_t count = get32(c.req(), layout::objbuf::value);
    if (!own_objbuf(c, c.req()) || count > layout::objbuf::max_burst) return result::invalid_parameter;
    if (!c.ch->on_bus) return result::not_ready;
    deliver(c, count);
    return result::ok;
}

}  // namespace canio::vcard::detail
