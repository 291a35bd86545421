// The virtual card model (see model.h): object naming and opening, the
// request table with its length checks, and one handler per request.
#include "virtual/model.h"

#include "virtual/bytes.h"
#include "virtual/layouts.h"

namespace canio::vcard {
namespace {

using namespace detail;
using bytes::get16;
using bytes::get32;
using bytes::get64;
using bytes::put16;
using bytes::put32;
using bytes::put64;

// What the cards report about themselves.
constexpr char card_text[] = "Virtual CAN card";
constexpr std::uint32_t fw_major = 3, fw_minor = 14, fw_build = 159;
constexpr std::uint32_t hw_revision_major = 1, hw_revision_minor = 0;
constexpr std::uint32_t hw_type = 99, hw_variant = 1;
constexpr std::uint32_t first_serial = 10000;
constexpr std::uint64_t product_code = 0x5643414e00000000ull;  // "VCAN" in the upper bytes
constexpr std::uint32_t max_bitrate = 1000000;
constexpr std::uint32_t controller_clock_hz = 8000000;
constexpr std::uint32_t transceiver_type = 99;
constexpr std::uint32_t link_round_trip_us = 100;
constexpr std::uint32_t script_slots = 4;

// Settings of a channel at reset and of an instance at open.
constexpr std::uint32_t default_btr0 = 0x00, default_btr1 = 0x1c;  // 500 kbit/s
constexpr std::uint32_t default_timer_rate_us = 1000;               // the clock counts milliseconds
constexpr std::uint32_t max_timer_rate_us = 1000000;
constexpr std::uint32_t default_queue_size = 1024;
constexpr std::uint32_t max_queue_size = 65536;

// Tokens: the open count of the instance above, the object index + 1 below.
constexpr std::uint64_t make_token(std::uint32_t index, std::uint32_t generation) {
    return (static_cast<std::uint64_t>(generation) << 32) | (index + 1);
}
// Receive-queue references: a mark, the holder's open count, the object.
constexpr std::uint64_t queue_ref_mark = 0x5651ull << 48;
constexpr std::uint64_t make_queue_ref(std::uint32_t index, std::uint32_t generation) {
    return queue_ref_mark | (static_cast<std::uint64_t>(generation) << 16) | index;
}

// ---------------------------------------------------------------------------
// Objects

struct where {
    std::uint32_t index;
    std::uint32_t card;
    bool info;
    std::uint32_t channel;  // with slot, only for a channel instance
    std::uint32_t slot;     // 0 ".init", n - 1 for instance n
};

where locate(std::uint32_t index) {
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

constexpr std::uint32_t instance_index(std::uint32_t card, std::uint32_t channel, std::uint32_t slot) {
    return card * objects_per_card + 1 + channel * instance_slots + slot;
}

// ".init" reports as instance 1, numbered instances as themselves.
constexpr std::uint32_t instance_number(std::uint32_t slot) { return slot + 1; }

instance& instance_at(state& s, const where& w) { return s.cards[w.card].channels[w.channel].instances[w.slot]; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Matches `word` case-insensitively at *p and moves past it.
bool take(const char*& p, const char* word) {
    const char* q = p;
    for (; *word; ++word, ++q)
        if (lower(*q) != *word) return false;
    p = q;
    return true;
}

// A decimal number without sign or leading zeros, at most three digits.
bool take_number(const char*& p, std::uint32_t* value) {
    if (*p < '0' || *p > '9' || (p[0] == '0' && p[1] >= '0' && p[1] <= '9')) return false;
    std::uint32_t v = 0;
    int digits = 0;
    while (*p >= '0' && *p <= '9') {
        if (++digits > 3) return false;
        v = v * 10 + static_cast<std::uint32_t>(*p++ - '0');
    }
    *value = v;
    return true;
}

bool parse_path(const char* path, std::uint32_t* index) {
    const char* p = path;
    take(p, "\\\\.\\");
    std::uint32_t card;
    if (!take(p, base_name) || !take_number(p, &card) || card >= card_count) return false;
    if (take(p, ".info")) {
        *index = card * objects_per_card;
        return *p == 0;
    }
    std::uint32_t channel = static_cast<std::uint32_t>(lower(*p) - 'a');
    if (channel >= channels_per_card) return false;
    ++p;
    std::uint32_t slot;
    if (take(p, ".init")) {
        slot = 0;
    } else {
        std::uint32_t n;
        if (*p++ != '.' || !take_number(p, &n) || n < first_instance || n > last_instance) return false;
        slot = n - 1;
    }
    *index = instance_index(card, channel, slot);
    return *p == 0;
}

void add_object_name(bytes::text& t, const where& w) {
    t.add(base_name).number(w.card);
    if (w.info) {
        t.add(".info");
        return;
    }
    t.add(static_cast<char>('a' + w.channel)).add('.');
    if (w.slot == 0)
        t.add("init");
    else
        t.number(instance_number(w.slot));
}

void add_channel_name(bytes::text& t, std::uint32_t card, std::uint32_t channel) {
    t.add(base_name).number(card).add(static_cast<char>('a' + channel));
}

// ---------------------------------------------------------------------------
// The debug log: lines of the driver's events, the oldest dropped when full.

void log_line(state& s, const char* line) {
    std::uint32_t n = bytes::length(line, debug_log_size - 2);
    while (s.log_length + n + 1 > debug_log_size - 1) {
        std::uint32_t first = 0;
        while (first < s.log_length && s.log[first] != '\n') ++first;
        std::uint32_t drop = first < s.log_length ? first + 1 : s.log_length;
        bytes::move(s.log, s.log + drop, s.log_length - drop);
        s.log_length -= drop;
    }
    bytes::move(s.log + s.log_length, line, n);
    s.log_length += n;
    s.log[s.log_length++] = '\n';
    s.log[s.log_length] = 0;
}

void log_channel(state& s, std::uint32_t card, std::uint32_t channel, const char* event, std::uint32_t value,
                 const char* unit) {
    char line[96];
    bytes::text t(line, sizeof line);
    add_channel_name(t, card, channel);
    t.add(": ").add(event);
    if (unit) t.number(value).add(unit);
    log_line(s, line);
}

// ---------------------------------------------------------------------------
// Bit timing: two bus timing registers, or five controller parameters (bit
// rate, tseg1, tseg2, sjw, samples) on an 8 MHz controller clock.

bool decode_timing(std::uint32_t btr0, std::uint32_t btr1, std::uint32_t params[5]) {
    if (btr0 > 0xff || btr1 > 0xff) return false;
    std::uint32_t prescaler = (btr0 & 0x3f) + 1;
    std::uint32_t tseg1 = (btr1 & 0x0f) + 1, tseg2 = ((btr1 >> 4) & 0x07) + 1;
    params[0] = controller_clock_hz / (prescaler * (1 + tseg1 + tseg2));
    params[1] = tseg1;
    params[2] = tseg2;
    params[3] = (btr0 >> 6) + 1;
    params[4] = (btr1 & 0x80) ? 3 : 1;
    return true;
}

bool encode_timing(const std::uint32_t params[5], std::uint32_t btr[2]) {
    std::uint32_t rate = params[0], tseg1 = params[1], tseg2 = params[2], sjw = params[3], samples = params[4];
    if (rate == 0 || tseg1 < 1 || tseg1 > 16 || tseg2 < 1 || tseg2 > 8 || sjw < 1 || sjw > 4) return false;
    if (samples != 1 && samples != 3) return false;
    std::uint64_t per_prescaler = static_cast<std::uint64_t>(rate) * (1 + tseg1 + tseg2);
    if (controller_clock_hz % per_prescaler != 0) return false;
    std::uint64_t prescaler = controller_clock_hz / per_prescaler;
    if (prescaler < 1 || prescaler > 64) return false;
    btr[0] = (sjw - 1) << 6 | static_cast<std::uint32_t>(prescaler - 1);
    btr[1] = (samples == 3 ? 0x80u : 0u) | (tseg2 - 1) << 4 | (tseg1 - 1);
    return true;
}

std::uint32_t prescaler_of(const channel& ch) { return (ch.btr[0] & 0x3f) + 1; }

// ---------------------------------------------------------------------------
// State at reset and at open, and what closing an instance gives back.

void reset_channel(channel& ch) {
    ch.btr[0] = default_btr0;
    ch.btr[1] = default_btr1;
    decode_timing(ch.btr[0], ch.btr[1], ch.params);
}

void start_instance(instance& i, std::uint32_t index, std::uint32_t now) {
    std::uint32_t generation = i.generation + 1;
    bytes::zero(&i, sizeof i);
    i.held = true;
    i.generation = generation == 0 ? 1 : generation;
    i.opened_at = now;
    i.clock_base = now;
    i.timer_rate = default_timer_rate_us;
    i.queue_size = default_queue_size;
    i.queue_of = static_cast<std::uint16_t>(index);
}

std::uint32_t held_instances(const channel& ch) {
    std::uint32_t n = 0;
    for (const instance& i : ch.instances) n += i.held ? 1 : 0;
    return n;
}

void release_instance(state& s, const where& w) {
    channel& ch = s.cards[w.card].channels[w.channel];
    instance& gone = ch.instances[w.slot];
    gone.held = false;
    for (objbuf& b : ch.objbufs)
        if (b.allocated && b.owner == w.index) bytes::zero(&b, sizeof b);
    // Instances that read this one's receive queue get their own back.
    for (std::uint32_t k = 0; k < card_count; ++k)
        for (std::uint32_t c = 0; c < channels_per_card; ++c)
            for (std::uint32_t slot = 0; slot < instance_slots; ++slot) {
                instance& i = s.cards[k].channels[c].instances[slot];
                if (i.held && i.queue_of == w.index) {
                    i.queue_of = static_cast<std::uint16_t>(instance_index(k, c, slot));
                    i.queue_level = 0;
                    i.queue_overrun = false;
                }
            }
    // A channel nobody holds goes off the bus.
    if (ch.on_bus && held_instances(ch) == 0) {
        ch.on_bus = false;
        log_channel(s, w.card, w.channel, "off bus (closed)", 0, nullptr);
    }
}

// ---------------------------------------------------------------------------
// One request

struct call {
    state& s;
    std::uint32_t code;
    where at;
    card& k;
    channel* ch;      // null on an info device
    instance* inst;   // null on an info device
    std::uint32_t now;
    const std::uint8_t* in;
    std::uint8_t* out;
    std::uint32_t out_len;
    std::uint32_t size;       // the request's size
    bool in_place;
    std::uint32_t returned;   // reply bytes; the handler sets it for caller-sized replies

    // The request's input: the first `size` bytes of `in`.
    const std::uint8_t* req() const { return in; }
    // The reply, ready to be written: a copy of the request for requests
    // sent in place (the reply keeps the bytes it does not set), zeros for
    // the others. A handler takes it only once nothing can fail any more.
    std::uint8_t* reply() {
        if (in_place) {
            if (out != in) bytes::move(out, in, size);
        } else {
            bytes::zero(out, size);
        }
        return out;
    }
};

using handler = result (*)(call&);

enum : std::uint8_t {
    reads = 1,          // input of `size` bytes
    writes = 2,         // reply of `size` bytes
    card_level = 4,     // also answered by the info device
    caller_sized = 8,   // reply of at least `size` bytes, as long as the output is
};

struct request_kind {
    std::uint32_t code;
    std::uint32_t size;
    std::uint8_t flags;
    handler run;
};

std::uint32_t clock_ticks(const instance& i, std::uint32_t now, std::uint32_t* high = nullptr) {
    std::uint64_t ticks = static_cast<std::uint64_t>(now - i.clock_base) * 1000u / i.timer_rate;
    if (high) *high = static_cast<std::uint32_t>(ticks >> 32);
    return static_cast<std::uint32_t>(ticks);
}

// ---- bus activation and bit timing

result activate(call& c) {
    if (!c.ch->on_bus) log_channel(c.s, c.at.card, c.at.channel, "on bus", 0, nullptr);
    c.ch->on_bus = true;
    return result::ok;
}

result deactivate(call& c) {
    if (c.ch->on_bus) log_channel(c.s, c.at.card, c.at.channel, "off bus", 0, nullptr);
    c.ch->on_bus = false;
    return result::ok;
}

result set_bitrate(call& c) {
    namespace L = layout::set_bitrate;
    std::uint32_t btr0 = get32(c.req(), L::btr0), btr1 = get32(c.req(), L::btr1);
    std::uint32_t params[5];
    if (!decode_timing(btr0, btr1, params)) return result::invalid_parameter;
    c.ch->btr[0] = btr0;
    c.ch->btr[1] = btr1;
    for (int n = 0; n < 5; ++n) c.ch->params[n] = params[n];
    log_channel(c.s, c.at.card, c.at.channel, "bit rate ", params[0], " bit/s");
    return result::ok;
}

result set_chip_param(call& c) {
    std::uint32_t params[5], btr[2];
    for (std::uint32_t n = 0; n < 5; ++n) params[n] = get32(c.req(), layout::chip_param::words + 4 * n);
    if (!encode_timing(params, btr)) return result::invalid_parameter;
    for (int n = 0; n < 5; ++n) c.ch->params[n] = params[n];
    c.ch->btr[0] = btr[0];
    c.ch->btr[1] = btr[1];
    log_channel(c.s, c.at.card, c.at.channel, "bit rate ", params[0], " bit/s");
    return result::ok;
}

result get_chip_param(call& c) {
    std::uint8_t* r = c.reply();
    for (std::uint32_t n = 0; n < 5; ++n) put32(r, layout::chip_param::words + 4 * n, c.ch->params[n]);
    return result::ok;
}

result get_chip_param_2(call& c) {
    namespace L = layout::chip_param_2;
    std::uint8_t* r = c.reply();
    put32(r, L::btr0, c.ch->btr[0]);
    put32(r, L::btr1, c.ch->btr[1]);
    put32(r, L::clock_hz, controller_clock_hz);
    put32(r, L::prescaler, prescaler_of(*c.ch));
    return result::ok;
}

result set_output_mode(call& c) {
    c.ch->output_mode = get32(c.req(), layout::set_output_mode::mode);
    return result::ok;
}

result get_output_mode(call& c) {
    put32(c.reply(), layout::get_output_mode::mode, c.ch->output_mode);
    return result::ok;
}

// Keeps the two request words at offsets a and b.
result keep_words(const call& c, std::uint32_t (&to)[2], std::uint32_t a, std::uint32_t b) {
    to[0] = get32(c.req(), a);
    to[1] = get32(c.req(), b);
    return result::ok;
}

result set_channel_mode(call& c) {
    return keep_words(c, c.ch->channel_mode, layout::set_channel_mode::a, layout::set_channel_mode::b);
}

result set_receive_mode(call& c) {
    return keep_words(c, c.ch->receive_mode, layout::set_receive_mode::a, layout::set_receive_mode::b);
}

result set_txecho(call& c) {
    c.ch->txecho = get32(c.req(), layout::set_txecho::echo);
    return result::ok;
}

result set_transceiver_mode(call& c) {
    return keep_words(c, c.ch->transceiver, layout::transceiver_mode::a, layout::transceiver_mode::b);
}

result get_transceiver_mode(call& c) {
    std::uint8_t* r = c.reply();
    put32(r, layout::transceiver_mode::a, c.ch->transceiver[0]);
    put32(r, layout::transceiver_mode::b, c.ch->transceiver[1]);
    return result::ok;
}

result get_transceiver_info(call& c) {
    namespace L = layout::transceiver_info;
    std::uint8_t* r = c.reply();
    put32(r, L::type, transceiver_type);
    put32(r, L::capabilities, 0x3);  // mode words A and B
    bytes::put_text(r, L::text, L::text_size, "virtual transceiver");
    return result::ok;
}

result accept(call&) { return result::ok; }

result open_mode(call& c) {
    namespace L = layout::open_mode;
    std::uint32_t mode = get32(c.req(), L::mode);
    bool known = get32(c.req(), L::subcommand) == L::set;
    if (known) c.inst->open_mode = mode;
    put32(c.reply(), L::status, known ? 0 : 1);
    return result::ok;
}

// ---- acceptance filters: kind 0 takes the words without bit 31, kind 1 with

result reset_acceptance_kind(call& c, int kind) {
    c.ch->acceptance_kind[kind] = 0;
    c.ch->acceptance[kind][0] = c.ch->acceptance[kind][1] = 0;
    return result::ok;
}
result reset_acceptance(call& c) { return reset_acceptance_kind(c, 0); }
result reset_acceptance_flagged(call& c) { return reset_acceptance_kind(c, 1); }

result set_acceptance(call& c) {
    namespace L = layout::set_acceptance;
    std::uint32_t first = get32(c.req(), L::first), second = get32(c.req(), L::second);
    int kind = ((first | second) >> 31) != 0 ? 1 : 0;
    c.ch->acceptance_kind[kind] = 1;
    c.ch->acceptance[kind][0] = first;
    c.ch->acceptance[kind][1] = second;
    return result::ok;
}

result set_acceptance_range_kind(call& c, int kind) {
    namespace L = layout::acceptance_range;
    std::uint32_t low = get32(c.req(), L::low), high = get32(c.req(), L::high);
    if (((low | high) >> 31) != 0 || low > high) return result::invalid_parameter;
    c.ch->acceptance_kind[kind] = 2;
    c.ch->acceptance[kind][0] = low;
    c.ch->acceptance[kind][1] = high;
    return result::ok;
}
result set_acceptance_range(call& c) { return set_acceptance_range_kind(c, 0); }
result set_acceptance_range_flagged(call& c) { return set_acceptance_range_kind(c, 1); }

// ---- queues

instance& queue_for(state& s, const instance& i) { return instance_at(s, locate(i.queue_of)); }

result flush_rx_queue(call& c) {
    instance& q = queue_for(c.s, *c.inst);
    q.queue_level = 0;
    q.queue_overrun = false;
    return result::ok;
}

result set_rx_queue_size(call& c) {
    std::uint32_t entries = get32(c.req(), layout::set_rx_queue_size::entries);
    if (entries < 1 || entries > max_queue_size) return result::invalid_parameter;
    c.inst->queue_size = entries;  // a new queue: empty
    c.inst->queue_level = 0;
    c.inst->queue_overrun = false;
    return result::ok;
}

result get_rx_queue_level(call& c) {
    put32(c.reply(), layout::get_rx_queue_level::level, queue_for(c.s, *c.inst).queue_level);
    return result::ok;
}

// A virtual card has no queue memory to map into a process.
result map_rx_queue(call&) { return result::invalid_function; }

result lock_queue(call& c) {
    c.inst->queue_locked = true;
    return result::ok;
}

result unlock_queue(call& c) {
    c.inst->queue_locked = false;
    return result::ok;
}

result get_rx_queue_ref(call& c) {
    const where owner = locate(c.inst->queue_of);
    put64(c.reply(), layout::get_rx_queue_ref::ref, make_queue_ref(owner.index, instance_at(c.s, owner).generation));
    return result::ok;
}

result reuse_rx_queue(call& c) {
    std::uint64_t ref = get64(c.req(), layout::reuse_rx_queue::ref);
    std::uint32_t index = static_cast<std::uint32_t>(ref & 0xffff);
    std::uint32_t generation = static_cast<std::uint32_t>(ref >> 16);
    if ((ref & (0xffffull << 48)) != queue_ref_mark || index >= object_count) return result::invalid_parameter;
    const where owner = locate(index);
    if (owner.info) return result::invalid_parameter;
    const instance& o = instance_at(c.s, owner);
    if (!o.held || o.generation != generation) return result::invalid_parameter;
    c.inst->queue_of = static_cast<std::uint16_t>(o.queue_of);
    return result::ok;
}

result check_queue_status(call& c) {
    namespace L = layout::check_queue_status;
    const instance& q = queue_for(c.s, *c.inst);
    std::uint8_t* r = c.reply();
    put32(r, L::level, q.queue_level);
    put32(r, L::flags, (c.inst->queue_locked ? L::locked : 0) | (q.queue_overrun ? L::overrun : 0));
    return result::ok;
}

// Takes the new interval and answers with the one it replaces.
result tx_interval(call& c) {
    std::uint32_t interval = get32(c.req(), layout::tx_interval::interval);
    put32(c.reply(), layout::tx_interval::interval, c.inst->tx_interval);
    c.inst->tx_interval = interval;
    return result::ok;
}

// ---- clock and timers

result read_clock(call& c) {
    namespace L = layout::read_clock;
    std::uint32_t high;
    std::uint32_t low = clock_ticks(*c.inst, c.now, &high);
    std::uint8_t* r = c.reply();
    put32(r, L::clock, low);
    put32(r, L::clock_high, high);
    put32(r, L::timer_rate, c.inst->timer_rate);
    return result::ok;
}

result reset_clock(call& c) {
    c.inst->clock_base = c.now;
    return result::ok;
}

result get_clock_offset(call& c) {
    put64(c.reply(), layout::get_clock_offset::offset, c.inst->clock_base);
    return result::ok;
}

result set_clock_offset(call& c) {
    std::uint64_t offset = get64(c.req(), layout::set_clock_offset::offset);
    if (offset >> 32) return result::invalid_parameter;
    c.inst->clock_base = static_cast<std::uint32_t>(offset);
    return result::ok;
}

result set_timer_rate(call& c) {
    std::uint32_t rate = get32(c.req(), layout::set_timer_rate::rate);
    if (rate < 1 || rate > max_timer_rate_us) return result::invalid_parameter;
    c.inst->timer_rate = rate;
    return result::ok;
}

result read_treflist(call& c) {
    namespace L = layout::read_treflist;
    std::uint8_t* r = c.reply();
    std::uint32_t n = 0;
    for (std::uint32_t slot = 0; slot < instance_slots; ++slot) {
        const instance& i = c.ch->instances[slot];
        if (!i.held) continue;
        std::uint32_t at = L::entries + n * L::entry_size;
        if (at + L::entry_size > L::size) break;
        put32(r, at, instance_number(slot));
        put32(r, at + 4, clock_ticks(i, c.now));
        ++n;
    }
    put32(r, L::count, n);
    return result::ok;
}

// ---- events and notifications: kept, never signalled

result set_notification_event(call& c) {
    c.inst->notification_selector = get32(c.req(), layout::set_notification_event::selector);
    return result::ok;
}

result subscribe_device_messages(call& c) {
    namespace L = layout::subscribe_device_messages;
    return keep_words(c, c.inst->subscription, L::first, L::second);
}

// ---- device utilities

result control_leds(call& c) {
    return keep_words(c, c.k.leds, layout::control_leds::first, layout::control_leds::second);
}

result self_test(call& c) {
    put32(c.reply(), layout::self_test::result, 0);  // passed
    return result::ok;
}

// The virtual device answers every ping at once.
result ping_request(call& c) {
    put32(c.reply(), layout::ping_request::sequence, ++c.k.ping_sequence);
    return result::ok;
}

result ping_get_latest(call& c) {
    namespace L = layout::ping_get_latest;
    std::uint8_t* r = c.reply();
    put32(r, L::sequence, c.k.ping_sequence);
    put32(r, L::round_trip_us, c.k.ping_sequence ? link_round_trip_us : 0);
    return result::ok;
}

result usb_throttle(call& c) {
    namespace L = layout::usb_throttle;
    std::uint32_t value = get32(c.req(), L::value), mode = get32(c.req(), L::mode);
    if (mode == L::mode_set) {
        c.k.usb_throttle = value;
    } else if (mode == L::mode_default) {
        c.k.usb_throttle = 0;
    } else if (mode == L::mode_get) {
        put32(c.reply(), L::value, c.k.usb_throttle);
    } else {
        return result::invalid_parameter;
    }
    return result::ok;
}

result set_channel_index(call& c) {
    c.inst->channel_index = get32(c.req(), layout::set_channel_index::index);
    return result::ok;
}

result set_app_name(call& c) {
    namespace L = layout::set_app_name;
    const char* name = reinterpret_cast<const char*>(c.req() + L::name);
    std::uint32_t n = bytes::length(name, L::name_size);
    bytes::move(c.inst->app_name, name, n);
    c.inst->app_name[n] = 0;
    char line[96];
    bytes::text t(line, sizeof line);
    add_object_name(t, c.at);
    t.add(": application \"").add(c.inst->app_name).add('"');
    log_line(c.s, line);
    return result::ok;
}

// ---- card and channel information

std::uint32_t serial_of(const call& c) { return first_serial + c.at.card; }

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

result channel_status(call& c) {
    namespace L = layout::channel_status;
    const channel& ch = *c.ch;
    bool overrun = false;
    for (const instance& i : ch.instances) overrun = overrun || (i.held && i.queue_overrun);
    std::uint8_t* r = c.reply();
    bytes::put_text(r, L::text, L::text_size, ch.on_bus ? "on bus" : "off bus");
    put32(r, L::bitrate, ch.params[0]);
    put32(r, L::sent, ch.sent);
    put32(r, L::received, ch.received);
    put32(r, L::flags, (ch.on_bus ? L::on_bus : 0) | (ch.output_mode == 1 ? L::silent : 0) |
                           (ch.txecho ? L::txecho : 0) | (overrun ? L::overrun : 0));
    return result::ok;
}

result card_info_2(call& c) {
    namespace L = layout::card_info_2;
    std::uint8_t* r = c.reply();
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
    std::uint32_t units = c.out_len / 2;
    std::uint32_t n = t.size() < units - 1 ? t.size() : units - 1;
    for (std::uint32_t i = 0; i < n; ++i) put16(c.out, 2 * i, static_cast<std::uint8_t>(text[i]));
    put16(c.out, 2 * n, 0);
    c.returned = 2 * (n + 1);
    return result::ok;
}

result channel_quality(call& c) {
    namespace L = layout::channel_quality;
    std::uint8_t* r = c.reply();
    put32(r, L::link_quality, 100);  // percent
    put32(r, L::round_trip_us, link_round_trip_us);
    put32(r, L::lost, 0);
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
    put32(r, L::instances, last_instance - first_instance + 1);
    return result::ok;
}

result misc_info(call& c) {
    namespace L = layout::misc_info;
    std::uint32_t item = get32(c.req(), L::item);
    if (item != L::item_location && item != L::item_uptime) return result::invalid_parameter;
    std::uint8_t* r = c.reply();
    put32(r, L::status, 0);
    if (item == L::item_location) {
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
    std::uint32_t number = get32(c.req(), L::number), set = get32(c.req(), L::set);
    std::uint32_t length = get32(c.req(), L::length);
    std::uint8_t* r = c.reply();
    std::uint32_t status = L::ok;
    if (set != 0 || length > L::data_size)
        status = L::bad_argument;
    else if (number > 2)
        status = L::bad_number;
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

// ---- debug strings: the driver's log, the same on every card

result get_debug_string(call& c) {
    std::uint32_t end = c.s.log_length;
    if (end > 0 && c.s.log[end - 1] == '\n') --end;
    std::uint32_t start = end;
    while (start > 0 && c.s.log[start - 1] != '\n') --start;
    std::uint8_t* r = c.reply();
    const std::uint32_t room = layout::get_debug_string::size - 1;
    std::uint32_t n = end - start < room ? end - start : room;
    bytes::move(r, c.s.log + start, n);
    return result::ok;
}

result get_debug_strings(call& c) {
    std::uint32_t n = c.s.log_length < c.out_len - 1 ? c.s.log_length : c.out_len - 1;
    bytes::move(c.out, c.s.log, n);
    c.out[n] = 0;
    c.returned = n + 1;
    return result::ok;
}

result clear_debug_strings(call& c) {
    c.s.log_length = 0;
    c.s.log[0] = 0;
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
    return result::no_more_items;
}

// ---- extended and remote information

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
        return false;
    }
}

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
        std::uint32_t n = position < t.size() ? t.size() - position : 0;
        if (n > L::piece) n = L::piece;
        std::uint8_t* r = c.reply();
        bytes::zero(r + L::reply, L::text + L::piece - L::reply);
        put32(r, L::status, known ? 0 : L::not_supported);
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
    put32(c.reply(), L::status, L::not_supported);
    return result::ok;
}

// ---- object buffers: numbered per channel, owned by the instance that
// allocated them and freed when it closes

objbuf* own_objbuf(call& c, const std::uint8_t* req) {
    std::uint32_t number = get32(req, layout::objbuf::number);
    if (number >= objbufs_per_channel) return nullptr;
    objbuf& b = c.ch->objbufs[number];
    return b.allocated && b.owner == c.at.index ? &b : nullptr;
}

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

result send_objbuf_burst(call& c) {
    std::uint32_t count = get32(c.req(), layout::objbuf::value);
    if (!own_objbuf(c, c.req()) || count > layout::objbuf::max_burst) return result::invalid_parameter;
    if (!c.ch->on_bus) return result::not_ready;
    deliver(c, count);
    return result::ok;
}

// ---- I/O pins: a digital input wired to a digital output, an analog input
// wired to an analog output (0 to 10 V), and a relay

enum : std::uint32_t { pin_digital_in, pin_digital_out, pin_analog_in, pin_analog_out, pin_relay, pin_count };

struct pin_description {
    std::uint32_t kind;       // 1 digital, 2 analog, 3 relay
    std::uint32_t direction;  // 0 input, 1 output
    std::uint32_t bits;
    std::uint32_t range_min, range_max;  // millivolts for analog pins
};
constexpr pin_description pin_descriptions[pin_count] = {
    {1, 0, 1, 0, 1}, {1, 1, 1, 0, 1}, {2, 0, 12, 0, 10000}, {2, 1, 12, 0, 10000}, {3, 1, 1, 0, 1},
};
constexpr std::uint32_t module_count = 1, module_ports = 2;

// 0 to 10 V as IEEE single precision: non-negative values order like their
// bits; negative zero counts as zero. Keeps floating point out of the model.
bool volts_in_range(std::uint32_t bits) { return bits <= 0x41200000u || bits == 0x80000000u; }

std::int32_t pin_request(card& k, std::uint32_t sub, std::uint32_t pin, std::uint32_t item,
                         const std::uint8_t* payload, std::uint8_t* answer) {
    namespace L = layout::io_pin;
    std::uint32_t value = get32(payload, 0);
    bool known_pin = pin < pin_count;
    auto output_of = [&](std::uint32_t wanted, std::uint32_t v) {
        if (pin != wanted) return known_pin ? L::wrong_pin_kind : L::bad_argument;
        put32(answer, 0, v);
        return L::ok;
    };
    switch (sub) {
    case L::count:
        put32(answer, 0, pin_count);
        return L::ok;
    case L::get_info:
    case L::set_info:
        if (!known_pin || item > 1) return L::bad_argument;
        if (sub == L::set_info) {
            if (item == 0) return L::refused;  // the description is fixed
            bytes::move(k.pin_user_info[pin], payload, L::payload_size);
        } else if (item == 0) {
            const pin_description& d = pin_descriptions[pin];
            const std::uint32_t words[5] = {d.kind, d.direction, d.bits, d.range_min, d.range_max};
            for (std::uint32_t n = 0; n < 5; ++n) put32(answer, 4 * n, words[n]);
        } else {
            bytes::move(answer, k.pin_user_info[pin], L::payload_size);
        }
        return L::ok;
    case L::get_digital:
        if (pin != pin_digital_in && pin != pin_digital_out) return known_pin ? L::wrong_pin_kind : L::bad_argument;
        put32(answer, 0, k.digital_out);
        return L::ok;
    case L::get_analog:
        if (pin != pin_analog_in && pin != pin_analog_out) return known_pin ? L::wrong_pin_kind : L::bad_argument;
        put32(answer, 0, k.analog_out);
        return L::ok;
    case L::set_digital:
    case L::set_relay: {
        std::uint32_t wanted = sub == L::set_digital ? pin_digital_out : pin_relay;
        if (pin != wanted) {
            if (!known_pin) return L::bad_argument;
            return pin == pin_digital_in ? L::refused : L::wrong_pin_kind;
        }
        if (value > 1) return L::bad_argument;
        (sub == L::set_digital ? k.digital_out : k.relay) = value;
        return L::ok;
    }
    case L::set_analog:
        if (pin != pin_analog_out) {
            if (!known_pin) return L::bad_argument;
            return pin == pin_analog_in ? L::refused : L::wrong_pin_kind;
        }
        if (!volts_in_range(value)) return L::bad_argument;
        k.analog_out = value;
        return L::ok;
    case L::confirm:
        if (pin != 0 || item != 0) return L::bad_argument;
        k.pins_confirmed = true;
        return L::ok;
    case L::get_output_relay: return output_of(pin_relay, k.relay);
    case L::get_output_analog: return output_of(pin_analog_out, k.analog_out);
    case L::get_output_digital: return output_of(pin_digital_out, k.digital_out);
    case L::get_module_ports:
    case L::set_module_ports:
        if (pin >= module_count || item >= module_ports) return L::bad_argument;
        if (sub == L::set_module_ports)
            bytes::move(k.module_ports[item], payload, L::payload_size);
        else
            bytes::move(answer, k.module_ports[item], L::payload_size);
        return L::ok;
    default:
        return L::unknown;
    }
}

result io_pin(call& c) {
    namespace L = layout::io_pin;
    std::uint32_t sub = get32(c.req(), L::subcommand), pin = get32(c.req(), L::pin), item = get32(c.req(), L::item);
    std::uint8_t payload[L::payload_size], answer[L::payload_size] = {};
    bytes::move(payload, c.req() + L::payload, L::payload_size);
    std::int32_t status = pin_request(c.k, sub, pin, item, payload, answer);
    std::uint8_t* r = c.reply();
    put32(r, L::status, static_cast<std::uint32_t>(status));
    bytes::move(r + L::payload, answer, L::payload_size);
    return result::ok;
}

// ---- scripts: slots that hold no script (the card has nothing to load)

result script(call& c) {
    namespace L = layout::script;
    std::uint32_t slot = get32(c.req(), L::slot), sub = get32(c.req(), L::subcommand);
    std::uint8_t value = c.req()[L::payload];
    std::uint32_t status = L::ok;
    if (slot >= script_slots)
        status = L::bad_argument;
    else if (sub == L::set_value)
        c.k.script_setting[slot] = value;
    else if (sub == L::send_event)
        status = L::refused;  // no script runs to take it
    else if (sub != L::query)
        status = L::unknown;
    std::uint8_t* r = c.reply();
    put32(r, L::status, status);
    if (sub == L::query && status == L::ok) put32(r, L::payload, 0);  // the slot is empty
    return result::ok;
}

result format_disk(call& c) {
    char line[32];
    bytes::text t(line, sizeof line);
    t.add(base_name).number(c.at.card).add(": disk formatted");
    log_line(c.s, line);
    return result::ok;
}

// ---- script environment variables, kept per card

envvar* find_envvar(card& k, std::uint32_t id) {
    for (envvar& v : k.envvars)
        if (v.used && v.id == id) return &v;
    return nullptr;
}

result set_envvar(call& c) {
    namespace L = layout::set_envvar;
    std::uint32_t id = get32(c.req(), L::id);
    std::int32_t length = static_cast<std::int32_t>(get32(c.req(), L::length));
    std::uint32_t status = layout::envvar_status::ok;
    envvar* v = find_envvar(c.k, id);
    if (!v)
        for (envvar& slot : c.k.envvars)
            if (!slot.used && !v) v = &slot;
    if (length < 0 || length > static_cast<std::int32_t>(envvar_capacity)) {
        status = layout::envvar_status::bad_argument;
    } else if (!v) {
        status = layout::envvar_status::no_room;
    } else {
        v->used = true;
        v->id = id;
        v->length = static_cast<std::uint32_t>(length);
        bytes::move(v->data, c.req() + L::data, v->length);
    }
    put32(c.reply(), L::status, status);
    return result::ok;
}

result get_envvar(call& c) {
    namespace L = layout::get_envvar;
    std::uint32_t id = get32(c.req(), L::id);
    std::int32_t length = static_cast<std::int32_t>(get32(c.req(), L::length));
    const envvar* v = find_envvar(c.k, id);
    std::uint8_t* r = c.reply();
    std::uint32_t status = layout::envvar_status::ok;
    if (length < 0 || length > static_cast<std::int32_t>(envvar_capacity)) {
        status = layout::envvar_status::bad_argument;
    } else if (!v) {
        status = layout::envvar_status::unknown;
    } else {
        bytes::zero(r + L::data, envvar_capacity);
        bytes::move(r + L::data, v->data, v->length);
    }
    put32(r, L::status, status);
    return result::ok;
}

result envvar_info(call& c) {
    namespace L = layout::envvar_info;
    std::uint32_t item = get32(c.req(), L::item), reserved = get32(c.req(), L::reserved);
    std::uint32_t id = get32(c.req(), L::id);
    std::int32_t length = static_cast<std::int32_t>(get32(c.req(), L::length));
    const envvar* v = find_envvar(c.k, id);
    std::uint8_t data[L::data_size] = {};
    std::uint32_t answered = 0;
    std::uint32_t status = layout::envvar_status::ok;
    if (reserved != 0 || length < 0 || length > static_cast<std::int32_t>(L::data_size) ||
        (item != L::item_size && item != L::item_head)) {
        status = layout::envvar_status::bad_argument;
    } else if (!v) {
        status = layout::envvar_status::unknown;
    } else if (item == L::item_size) {
        put32(data, 0, v->length);
        put32(data, 4, envvar_capacity);
        answered = 8;
    } else {
        answered = v->length < L::data_size ? v->length : L::data_size;
        bytes::move(data, v->data, answered);
    }
    std::uint8_t* r = c.reply();
    if (status == layout::envvar_status::ok) {
        bytes::move(r + L::data, data, L::data_size);
        put32(r, L::length, answered);
    }
    put32(r, L::status, status);
    return result::ok;
}

// ---------------------------------------------------------------------------
// The request table: every request the cards answer, its size and shape.

namespace L = layout;
constexpr std::uint8_t in_place = reads | writes;

constexpr request_kind requests[] = {
    {L::activate_channel::code, 0, 0, activate},
    {L::deactivate_channel::code, 0, 0, deactivate},
    {L::set_bitrate::code, L::set_bitrate::size, reads, set_bitrate},
    {L::chip_param::set_code, L::chip_param::size, reads, set_chip_param},
    {L::chip_param::get_code, L::chip_param::size, writes, get_chip_param},
    {L::chip_param_2::code, L::chip_param_2::size, writes, get_chip_param_2},
    {L::set_output_mode::code, L::set_output_mode::size, reads, set_output_mode},
    {L::get_output_mode::code, L::get_output_mode::size, writes, get_output_mode},
    {L::set_channel_mode::code, L::set_channel_mode::size, reads, set_channel_mode},
    {L::set_receive_mode::code, L::set_receive_mode::size, reads, set_receive_mode},
    {L::set_txecho::code, L::set_txecho::size, reads, set_txecho},
    {L::transceiver_mode::set_code, L::transceiver_mode::size, reads, set_transceiver_mode},
    {L::transceiver_mode::get_code, L::transceiver_mode::size, writes, get_transceiver_mode},
    {L::transceiver_info::code, L::transceiver_info::size, writes, get_transceiver_info},
    {L::request_chip_state::code, 0, 0, accept},
    {L::open_mode::code, L::open_mode::size, in_place, open_mode},

    {L::reset_acceptance::code, 0, 0, reset_acceptance},
    {L::reset_acceptance_flagged::code, 0, 0, reset_acceptance_flagged},
    {L::set_acceptance::code, L::set_acceptance::size, reads, set_acceptance},
    {L::acceptance_range::code, L::acceptance_range::size, reads, set_acceptance_range},
    {L::acceptance_range::flagged_code, L::acceptance_range::size, reads, set_acceptance_range_flagged},

    {L::flush_rx_queue::code, 0, 0, flush_rx_queue},
    {L::flush_tx_queue::code, 0, 0, accept},  // messages leave at once
    {L::set_rx_queue_size::code, L::set_rx_queue_size::size, reads, set_rx_queue_size},
    {L::get_rx_queue_level::code, L::get_rx_queue_level::size, writes, get_rx_queue_level},
    {L::map_rx_queue::code, L::map_rx_queue::size, writes, map_rx_queue},
    {L::lock_queue::code, 0, 0, lock_queue},
    {L::unlock_queue::code, 0, 0, unlock_queue},
    {L::get_rx_queue_ref::code, L::get_rx_queue_ref::size, writes, get_rx_queue_ref},
    {L::reuse_rx_queue::code, L::reuse_rx_queue::size, reads, reuse_rx_queue},
    {L::check_queue_status::code, L::check_queue_status::size, writes, check_queue_status},
    {L::tx_interval::code, L::tx_interval::size, in_place, tx_interval},

    {L::read_clock::code, L::read_clock::size, writes, read_clock},
    {L::reset_clock::code, 0, 0, reset_clock},
    {L::get_clock_offset::code, L::get_clock_offset::size, writes, get_clock_offset},
    {L::set_clock_offset::code, L::set_clock_offset::size, reads, set_clock_offset},
    {L::set_timer_rate::code, L::set_timer_rate::size, reads, set_timer_rate},
    {L::read_treflist::code, L::read_treflist::size, writes, read_treflist},

    {L::set_notification_event::code, L::set_notification_event::size, reads, set_notification_event},
    {L::set_ext_notification::code, L::set_ext_notification::size, reads, accept},
    {L::set_exit_event::code, L::set_exit_event::size, reads, accept},
    {L::subscribe_device_messages::code, L::subscribe_device_messages::size, reads, subscribe_device_messages},
    {L::request_statistic::code, 0, 0, accept},

    {L::beep::code, L::beep::size, reads, accept},
    {L::control_leds::code, L::control_leds::size, reads, control_leds},
    {L::self_test::code, L::self_test::size, writes, self_test},
    {L::ping_request::code, L::ping_request::size, writes, ping_request},
    {L::ping_get_latest::code, L::ping_get_latest::size, writes, ping_get_latest},
    {L::usb_throttle::code, L::usb_throttle::size, in_place, usb_throttle},
    {L::set_channel_index::code, L::set_channel_index::size, reads, set_channel_index},
    {L::set_app_name::code, L::set_app_name::size, reads, set_app_name},

    {L::card_info::code, L::card_info::size, writes | card_level, card_info},
    {L::channel_status::code, L::channel_status::size, writes, channel_status},
    {L::card_info_2::code, L::card_info_2::size, writes | card_level, card_info_2},
    {L::card_devdescr::code, L::card_devdescr::min_size, writes | caller_sized | card_level, card_devdescr},
    {L::channel_quality::code, L::channel_quality::size, writes, channel_quality},
    {L::device_name::code, L::device_name::size, writes | card_level, device_name},
    {L::fw_capabilities::code, L::fw_capabilities::size, writes | card_level, fw_capabilities},
    {L::misc_info::code, L::misc_info::size, in_place, misc_info},
    {L::read_user_param::code, L::read_user_param::size, in_place, read_user_param},

    {L::get_debug_string::code, L::get_debug_string::size, writes | card_level, get_debug_string},
    {L::get_debug_strings::code, L::get_debug_strings::min_size, writes | caller_sized | card_level,
     get_debug_strings},
    {L::clear_debug_strings::code, 0, card_level, clear_debug_strings},
    {L::app_info::code, L::app_info::size, in_place | card_level, app_info},
    {L::query_info::code, L::query_info::size, in_place, query_info},

    {L::objbuf::free_all_code, 0, 0, free_all_objbufs},
    {L::objbuf::allocate_code, L::objbuf::size, in_place, allocate_objbuf},
    {L::objbuf::free_code, L::objbuf::size, reads, objbuf_setting},
    {L::objbuf::filter_code, L::objbuf::size, reads, objbuf_setting},
    {L::objbuf::flags_code, L::objbuf::size, reads, objbuf_setting},
    {L::objbuf::enable_code, L::objbuf::size, reads, objbuf_setting},
    {L::objbuf::disable_code, L::objbuf::size, reads, objbuf_setting},
    {L::objbuf::period_code, L::objbuf::size, reads, objbuf_setting},
    {L::objbuf::burst_code, L::objbuf::size, reads, send_objbuf_burst},
    {L::objbuf::msg_count_code, L::objbuf::size, reads, objbuf_setting},
    {L::write_objbuf::code, L::write_objbuf::size, reads, write_objbuf},

    {L::io_pin::code, L::io_pin::size, in_place, io_pin},
    {L::script::code, L::script::size, in_place, script},
    {L::format_disk::code, 0, 0, format_disk},
    {L::set_envvar::code, L::set_envvar::size, in_place, set_envvar},
    {L::get_envvar::code, L::get_envvar::size, in_place, get_envvar},
    {L::envvar_info::code, L::envvar_info::size, in_place, envvar_info},
};

constexpr bool codes_unique() {
    for (const request_kind& a : requests)
        for (const request_kind& b : requests)
            if (&a != &b && a.code == b.code) return false;
    return true;
}
static_assert(codes_unique(), "a request code appears twice");

const request_kind* find_request(std::uint32_t code) {
    for (const request_kind& r : requests)
        if (r.code == code) return &r;
    return nullptr;
}

// The object a token names, when it is open.
bool resolve(const state& s, std::uint64_t token, where* w) {
    std::uint32_t low = static_cast<std::uint32_t>(token);
    std::uint32_t generation = static_cast<std::uint32_t>(token >> 32);
    if (low == 0 || low > object_count) return false;
    *w = locate(low - 1);
    if (w->info) return generation == 0;
    const instance& i = s.cards[w->card].channels[w->channel].instances[w->slot];
    return i.held && i.generation == generation;
}

}  // namespace

bool object_name(std::uint32_t index, char* out, std::uint32_t size) noexcept {
    if (index >= object_count) return false;
    char name[32];
    bytes::text t(name, sizeof name);
    add_object_name(t, locate(index));
    if (t.size() + 1 > size) return false;
    bytes::move(out, name, t.size() + 1);
    return true;
}

void model::reset(time_source now, void* context) noexcept {
    now_ = now;
    context_ = context;
    // Open counts survive a reset, so that no token given out before it
    // names an instance opened after it.
    std::uint32_t generations[card_count][channels_per_card][instance_slots];
    for (std::uint32_t k = 0; k < card_count; ++k)
        for (std::uint32_t c = 0; c < channels_per_card; ++c)
            for (std::uint32_t slot = 0; slot < instance_slots; ++slot)
                generations[k][c][slot] = s_.cards[k].channels[c].instances[slot].generation;
    bytes::zero(&s_, sizeof s_);
    for (std::uint32_t k = 0; k < card_count; ++k)
        for (std::uint32_t c = 0; c < channels_per_card; ++c) {
            reset_channel(s_.cards[k].channels[c]);
            for (std::uint32_t slot = 0; slot < instance_slots; ++slot)
                s_.cards[k].channels[c].instances[slot].generation = generations[k][c][slot];
        }
    s_.reset_at = now_(context_);
    char line[64];
    bytes::text t(line, sizeof line);
    t.add(base_name).add(": ").number(card_count).add(" virtual cards with ").number(channels_per_card);
    t.add(" channels ready");
    log_line(s_, line);
}

result model::open(const char* path, std::uint64_t* token) noexcept {
    std::uint32_t index;
    if (!path || !token || !parse_path(path, &index)) return result::not_found;
    const where w = locate(index);
    if (w.info) {
        *token = make_token(index, 0);
        return result::ok;
    }
    instance& i = instance_at(s_, w);
    if (i.held) return result::access_denied;
    start_instance(i, index, now_(context_));
    *token = make_token(index, i.generation);
    return result::ok;
}

result model::control(std::uint64_t token, std::uint32_t code, const void* in, std::uint32_t in_len, void* out,
                      std::uint32_t out_len, std::uint32_t* returned) noexcept {
    std::uint32_t ignored;
    if (!returned) returned = &ignored;
    *returned = 0;
    where w;
    if (!resolve(s_, token, &w)) return result::invalid_handle;
    const request_kind* kind = find_request(code);
    if (!kind || (w.info && !(kind->flags & card_level))) return result::invalid_function;
    if ((kind->flags & reads) && (!in || in_len < kind->size)) return result::invalid_parameter;
    if ((kind->flags & writes) && (!out || out_len < kind->size)) return result::buffer_too_small;

    card& k = s_.cards[w.card];
    call c{s_,
           code,
           w,
           k,
           w.info ? nullptr : &k.channels[w.channel],
           w.info ? nullptr : &instance_at(s_, w),
           now_(context_),
           static_cast<const std::uint8_t*>(in),
           static_cast<std::uint8_t*>(out),
           out_len,
           kind->size,
           (kind->flags & in_place) == in_place,
           (kind->flags & writes) ? kind->size : 0u};
    result r = kind->run(c);
    if (r == result::ok) *returned = c.returned;
    return r;
}

void model::close(std::uint64_t token) noexcept {
    where w;
    if (resolve(s_, token, &w) && !w.info) release_instance(s_, w);
}

}  // namespace canio::vcard
