// Card and channel information: the card and channel records, names and
// descriptions, capabilities, user parameters, application usage and the
// extended and remote information.
#include "virtual/handlers.h"

#include "virtual/layouts.h"

namespace canio::vcard::detail {

using bytes::get16;
using bytes::get32;
using bytes::put16;
using bytes::put32;
using bytes::put64;

namespace {

// Serial numbers run on from first_serial, one for each card: card 0 has first_serial itself, card
// 2 has first_serial + 2. The four replies that carry a serial number take it from here, so that
// they agree for the same card.
std::uint32_t serial_of(const call& c) { return first_serial + c.at.card; }

}  // namespace

// Answers with or without a channel: when c.ch is null, the channel number and the count of open
// instances are given as 0.
result card_info(call& c) {
    namespace L = layout::card_info;
    std::uint8_t* r = c.reply();
    char name[16];
    bytes::text t(name, sizeof name);
    t.add(base_name).number(c.at.card);
    bytes::put_text(r, L::name, L::name_size, name);
    bytes::put_text(r, L::text, L::text_size, card_text);
    put32(r, L::serial, serial_of(c));
    put32(r, L::channel_count, channels_per_card);
    put32(r, L::hw_revision_major, hw_revision_major);
    put32(r, L::hw_revision_minor, hw_revision_minor);
    put32(r, L::fw_major, fw_major);
    put32(r, L::fw_minor, fw_minor);
    put32(r, L::fw_build, fw_build);
    put32(r, L::hw_type, hw_type);
    put32(r, L::hw_variant, hw_variant);
    put32(r, L::channel_number, c.ch ? c.at.channel : 0);
    put32(r, L::card_number, c.at.card);
    put32(r, L::open_instances, c.ch ? held_instances(*c.ch) : 0);
    put32(r, L::uptime_ms, c.now - c.s.reset_at);
    put32(r, L::max_bitrate, max_bitrate);
    return result::ok;
}

// Needs a call made on a channel, since c.ch is dereferenced unchecked.
result channel_status(call& c) {
    namespace L = layout::channel_status;
    const channel& ch = *c.ch;
    bool overrun = false;
    // One overrun queue among the held instances sets the flag for the whole channel. A slot no
    // longer held is passed over, whatever its queue_overrun still says.
    for (const instance& i : ch.instances) overrun = overrun || (i.held && i.queue_overrun);
    std::uint8_t* r = c.reply();
    bytes::put_text(r, L::text, L::text_size, ch.on_bus ? "on bus" : "off bus");
    put32(r, L::bitrate, ch.params[0]);
    put32(r, L::sent, ch.sent);
    put32(r, L::received, ch.received);
    // Only an output_mode of exactly 1 reports silent; other modes set no flag.
    put32(r, L::flags, (ch.on_bus ? L::on_bus : 0) | (ch.output_mode == 1 ? L::silent : 0) |
                           (ch.txecho ? L::txecho : 0) | (overrun ? L::overrun : 0));
    return result::ok;
}

result card_info_2(call& c) {
    namespace L = layout::card_info_2;
    std::uint8_t* r = c.reply();
    // The card number is OR-ed in, not added: the bits it uses must be clear in product_code, or
    // two cards could end up with the same product value.
    put64(r, L::product, product_code | c.at.card);
    put32(r, L::hw_type, hw_type);
    put32(r, L::fw_valid, 1);
    put32(r, L::fw_major, fw_major);
    put32(r, L::fw_minor, fw_minor);
    put32(r, L::fw_build, fw_build);
    put32(r, L::serial, serial_of(c));
    put32(r, L::channel_count, channels_per_card);
    bytes::put_text(r, L::text, L::text_size, card_text);
    put32(r, L::card_number, c.at.card);
    put32(r, L::channel_number, c.ch ? c.at.channel : 0);
    put32(r, L::max_bitrate, max_bitrate);
    return result::ok;
}

// UTF-16, cut to the output and always terminated.
result card_devdescr(call& c) {
    char text[64];
    bytes::text t(text, sizeof text);
    t.add(card_text).add(' ').number(c.at.card).add(", ").number(channels_per_card).add(" channels");
    // Counted in 16-bit units, so an odd last byte stays unused. There must be room for at least
    // one unit, as units - 1 would wrap at 0. With out_len 20 there are 10 units: up to 9
    // characters and the terminator.
    std::uint32_t units = c.out_len / 2;
    std::uint32_t n = t.size() < units - 1 ? t.size() : units - 1;
    // The cast keeps a char above 0x7F from being sign-extended where char is signed; each byte
    // becomes one unit with a zero high byte.
    for (std::uint32_t i = 0; i < n; ++i) put16(c.out, 2 * i, static_cast<std::uint8_t>(text[i]));
    put16(c.out, 2 * n, 0);
    // The length in bytes with the terminator counted: 9 characters give 20.
    c.returned = 2 * (n + 1);
    return result::ok;
}

result channel_quality(call& c) {
    namespace L = layout::channel_quality;
    std::uint8_t* r = c.reply();
    put32(r, L::link_quality, 100);  // percent
    put32(r, L::round_trip_us, link_round_trip_us);
    put32(r, L::lost, 0);
    // All three values are marked valid, the zero lost count too, so that it reads as a count and
    // not as a missing value.
    put32(r, L::flags, L::link_quality_valid | L::round_trip_valid | L::lost_valid);
    return result::ok;
}

result device_name(call& c) {
    char name[32];
    bytes::text t(name, sizeof name);
    t.add(card_text).add(' ').number(c.at.card);
    bytes::put_text(c.reply(), 0, layout::device_name::size, name);
    return result::ok;
}

result fw_capabilities(call& c) {
    namespace L = layout::fw_capabilities;
    std::uint8_t* r = c.reply();
    put32(r, L::version, 1);
    put32(r, L::flags, L::has_objbufs | L::has_pins | L::has_scripts | L::has_envvars | L::has_extinfo |
                           L::has_app_info);
    put32(r, L::objbufs, objbufs_per_channel);
    put32(r, L::pins, 5);
    put32(r, L::envvars, envvar_slots);
    put32(r, L::envvar_bytes, envvar_capacity);
    put32(r, L::script_slots, script_slots);
    put32(r, L::max_bitrate, max_bitrate);
    put32(r, L::channels, channels_per_card);
    // Both ends of the instance range count, hence the + 1.
    put32(r, L::instances, last_instance - first_instance + 1);
    return result::ok;
}

result misc_info(call& c) {
    namespace L = layout::misc_info;
    std::uint32_t item = get32(c.req(), L::item);
    // An unknown item fails the call itself, before the reply is touched; read_user_param and
    // query_info instead report what they don't know in the reply's status.
    if (item != L::item_location && item != L::item_uptime) return result::invalid_parameter;
    std::uint8_t* r = c.reply();
    put32(r, L::status, 0);
    if (item == L::item_location) {
        // The location is three 32-bit words in a row: card, channel, instance number.
        put32(r, L::values, c.at.card);
        put32(r, L::values + 4, c.at.channel);
        put32(r, L::values + 8, instance_number(c.at.slot));
    } else {
        put32(r, L::values, c.now - c.s.reset_at);
    }
    return result::ok;
}

// Parameters kept on the card: 0 the serial number, 1 the card text, 2 the
// firmware version words.
result read_user_param(call& c) {
    namespace L = layout::read_user_param;
    // The request's fields are all read before the reply is written, which keeps them right even
    // if both lie in the same memory.
    std::uint32_t number = get32(c.req(), L::number), set = get32(c.req(), L::set);
    std::uint32_t length = get32(c.req(), L::length);
    std::uint8_t* r = c.reply();
    std::uint32_t status = L::ok;
    // Parameters can only be read: a nonzero `set` is refused. This test comes first, so a request
    // with both a bad argument and an unknown number gets bad_argument. The length is only checked
    // against the field; it does not shorten what is filled in below.
    if (set != 0 || length > L::data_size)
        status = L::bad_argument;
    else if (number > 2)
        status = L::bad_number;
    // Cleared whatever the status, so that a refused request returns zeros and a short value, such
    // as the four bytes of the serial number, has zeros after it.
    bytes::zero(r + L::data, L::data_size);
    if (status == L::ok && number == 0) put32(r, L::data, serial_of(c));
    if (status == L::ok && number == 1) bytes::put_text(r, L::data, L::data_size, card_text);
    if (status == L::ok && number == 2) {
        put32(r, L::data, fw_major);
        put32(r, L::data + 4, fw_minor);
        put32(r, L::data + 8, fw_build);
    }
    put32(r, L::status, status);
    return result::ok;
}

// ---- application usage: one report per instance held on the card

result app_info(call& c) {
    namespace L = layout::app_info;
    std::uint32_t wanted = get32(c.req(), L::index);
    std::uint32_t seen = 0;
    for (std::uint32_t ch = 0; ch < channels_per_card; ++ch)
        for (std::uint32_t slot = 0; slot < instance_slots; ++slot) {
            const instance& i = c.k.channels[ch].instances[slot];
            // `seen` goes up only for held instances, so the index counts those and skips free
            // slots. With slots 0 and 2 held on channel 0 and slot 1 on channel 1, index 2 finds
            // channel 1, slot 1. An instance closed between two calls moves the later ones down by
            // one.
            if (!i.held || seen++ != wanted) continue;
            std::uint8_t* r = c.reply();
            bytes::put_text(r, L::name, L::name_size, i.app_name);
            put32(r, L::channel_number, ch);
            put32(r, L::instance_number, instance_number(slot));
            put32(r, L::card_number, c.at.card);
            put32(r, L::on_bus, c.k.channels[ch].on_bus ? 1 : 0);
            put32(r, L::open_ms, c.now - i.opened_at);
            return result::ok;
        }
    // Ends a caller's count upwards from index 0; the reply is left unwritten.
    return result::no_more_items;
}

// ---- extended and remote information

namespace {

// Writes extended information text `type` (1 to 3) into t; false for others.
bool extinfo_text(const call& c, std::uint32_t type, bytes::text& t) {
    switch (type) {
    case 1:
        t.add(card_text).add(' ').number(c.at.card).add(": ").number(channels_per_card);
        t.add(" channels on one simulated bus, no hardware attached.");
        return true;
    case 2:
        t.add("firmware ").number(fw_major).add('.').number(fw_minor).add('.').number(fw_build);
        t.add(", hardware revision ").number(hw_revision_major).add('.').number(hw_revision_minor);
        return true;
    case 3:
        t.add("serial number ").number(serial_of(c));
        return true;
    default:
        // Nothing has been added to t here, and query_info relies on that: an unknown type gives a
        // total and a count of 0.
        return false;
    }
}

}  // namespace

result query_info(call& c) {
    namespace L = layout::query_info;
    std::uint32_t command = get32(c.req(), L::command);
    std::uint32_t reply_size = get32(c.req(), L::reply_size), request_size = get32(c.req(), L::request_size);
    if (command == L::extinfo) {
        // The reply fills offsets 12 to 39, the request takes 48 to 53.
        if (reply_size < L::text + L::piece - L::reply || request_size < L::type + 2 - L::request)
            return result::invalid_parameter;
        std::uint32_t position = get16(c.req(), L::position), type = get16(c.req(), L::type);
        char text[160];
        bytes::text t(text, sizeof text);
        bool known = extinfo_text(c, type, t);
        // A long text is fetched in pieces, the caller moving `position` on by the count it got.
        // Of a 70-byte text, position 64 leaves 6 bytes and position 70 or more leaves none; the
        // comparison keeps the subtraction from wrapping.
        std::uint32_t n = position < t.size() ? t.size() - position : 0;
        if (n > L::piece) n = L::piece;
        std::uint8_t* r = c.reply();
        bytes::zero(r + L::reply, L::text + L::piece - L::reply);
        put32(r, L::status, known ? 0 : L::not_supported);
        // The total is the length of the whole text, not of this piece, so the caller can tell
        // when it has everything. A full piece has no terminator; the count says where it ends.
        put16(r, L::total, static_cast<std::uint16_t>(t.size()));
        put16(r, L::count, static_cast<std::uint16_t>(n));
        if (n > 0) bytes::move(r + L::text, text + position, n);
        return result::ok;
    }
    if (command == L::remote) {
        if (reply_size < L::value + 4 - L::reply) return result::invalid_parameter;
        std::uint8_t* r = c.reply();
        put32(r, L::status, 0);
        put32(r, L::has_value, 0);  // no remote device behind a virtual card
        put32(r, L::value, 0);
        return result::ok;
    }
    // An unknown command still returns ok, the refusal standing in the status alone.
    put32(c.reply(), L::status, L::not_supported);
    return result::ok;
}

}  // namespace canio::vcard::detail
