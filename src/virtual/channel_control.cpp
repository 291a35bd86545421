// Channel control: bus activation and bit timing, acceptance filters,
// receive queues, the clock and timers, events, and the device utilities.
#include "virtual/handlers.h"

#include "virtual/layouts.h"

namespace canio::vcard::detail {

using bytes::get32;
using bytes::get64;
using bytes::put32;
using bytes::put64;

// ---------------------------------------------------------------------------
// Bit timing: two bus timing registers, or five controller parameters (bit
// rate, tseg1, tseg2, sjw, samples) on an 8 MHz controller clock.

bool decode_timing(std::uint32_t btr0, std::uint32_t btr1, std::uint32_t params[5]) {
    // Each register is eight bits wide, so a wider word is refused before params is written and
    // the caller's array stays untouched on false.
    if (btr0 > 0xff || btr1 > 0xff) return false;
    std::uint32_t prescaler = (btr0 & 0x3f) + 1;
    std::uint32_t tseg1 = (btr1 & 0x0f) + 1, tseg2 = ((btr1 >> 4) & 0x07) + 1;
    // The extra 1 is the fixed synchronisation quantum of a CAN bit. The default pair 0x00, 0x1c
    // gives prescaler 1, tseg1 13 and tseg2 2, so 8000000 / (1 * 16) = 500000 bit/s. The division
    // truncates: 0x00, 0x00 gives 8000000 / 3 = 2666666, a rate that encode_timing will not take
    // back.
    params[0] = controller_clock_hz / (prescaler * (1 + tseg1 + tseg2));
    params[1] = tseg1;
    params[2] = tseg2;
    // The range check above leaves only two bits after the shift, so sjw comes out as 1 to 4.
    params[3] = (btr0 >> 6) + 1;
    params[4] = (btr1 & 0x80) ? 3 : 1;
    return true;
}

namespace {

// The inverse of decode_timing for rates the clock divides exactly. btr is written only after the
// last check, so a refused request leaves it unset.
bool encode_timing(const std::uint32_t params[5], std::uint32_t btr[2]) {
    std::uint32_t rate = params[0], tseg1 = params[1], tseg2 = params[2], sjw = params[3], samples = params[4];
    // The limits are what the register fields can hold once stored less one: four bits for tseg1,
    // three for tseg2, two for sjw. Refusing rate 0 also keeps the remainder below from dividing
    // by zero.
    if (rate == 0 || tseg1 < 1 || tseg1 > 16 || tseg2 < 1 || tseg2 > 8 || sjw < 1 || sjw > 4) return false;
    if (samples != 1 && samples != 3) return false;
    // Computed in 64 bits because the rate comes straight from the request, and a large one times
    // up to 25 quanta would wrap in 32 bits and could pass as a valid divisor.
    std::uint64_t per_prescaler = static_cast<std::uint64_t>(rate) * (1 + tseg1 + tseg2);
    // A rate that would need rounding is refused. With 16 quanta, 250000 bit/s gives 4000000 and
    // prescaler 2, while 300000 gives 4800000 and leaves a remainder. A product above the clock
    // also leaves a remainder, so it fails here.
    if (controller_clock_hz % per_prescaler != 0) return false;
    std::uint64_t prescaler = controller_clock_hz / per_prescaler;
    if (prescaler < 1 || prescaler > 64) return false;
    // For 250000 bit/s with tseg1 13, tseg2 2, sjw 1 and one sample this yields 0x01 and 0x1c.
    btr[0] = (sjw - 1) << 6 | static_cast<std::uint32_t>(prescaler - 1);
    btr[1] = (samples == 3 ? 0x80u : 0u) | (tseg2 - 1) << 4 | (tseg1 - 1);
    return true;
}

std::uint32_t prescaler_of(const channel& ch) { return (ch.btr[0] & 0x3f) + 1; }

// Turns the milliseconds since clock_base into ticks of timer_rate microseconds. 2500 ms at a rate
// of 10 give 250000 ticks. The rate must not be zero, which set_timer_rate ensures for requested
// values.
std::uint32_t clock_ticks(const instance& i, std::uint32_t now, std::uint32_t* high = nullptr) {
    // The cast comes before the multiplication, so the factor 1000 cannot overflow 32 bits; the
    // upper half of the result goes out through high.
    std::uint64_t ticks = static_cast<std::uint64_t>(now - i.clock_base) * 1000u / i.timer_rate;
    if (high) *high = static_cast<std::uint32_t>(ticks >> 32);
    return static_cast<std::uint32_t>(ticks);
}

}  // namespace

// ---- bus activation and bit timing

result activate(call& c) {
    // Logged only on the change of state, so activating a channel twice adds one line.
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
    // Nothing is stored until the pair has decoded, so a refused request leaves the old timing in
    // force.
    if (!decode_timing(btr0, btr1, params)) return result::invalid_parameter;
    c.ch->btr[0] = btr0;
    c.ch->btr[1] = btr1;
    // The registers and the five parameters describe the same timing and are updated together,
    // here and in set_chip_param, because the get requests read one or the other without
    // converting.
    for (int n = 0; n < 5; ++n) c.ch->params[n] = params[n];
    log_channel(c.s, c.at.card, c.at.channel, "bit rate ", params[0], " bit/s");
    return result::ok;
}

result set_chip_param(call& c) {
    std::uint32_t params[5], btr[2];
    for (std::uint32_t n = 0; n < 5; ++n) params[n] = get32(c.req(), layout::chip_param::words + 4 * n);
    // The parameters are checked by converting them; a set that no register pair can express
    // exactly is refused with the channel unchanged.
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
    // Derived from the stored btr0 at each request, so there is no separate prescaler to keep in
    // step.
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

namespace {

// Keeps the two request words at offsets a and b.
result keep_words(const call& c, std::uint32_t (&to)[2], std::uint32_t a, std::uint32_t b) {
    to[0] = get32(c.req(), a);
    to[1] = get32(c.req(), b);
    return result::ok;
}

}  // namespace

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

// Answers success without touching the channel or writing a reply.
result accept(call&) { return result::ok; }

result open_mode(call& c) {
    namespace L = layout::open_mode;
    std::uint32_t mode = get32(c.req(), L::mode);
    // An unknown sub-command does not fail the request: it succeeds with status 1 in the reply,
    // and the stored mode stays as it was.
    bool known = get32(c.req(), L::subcommand) == L::set;
    if (known) c.inst->open_mode = mode;
    put32(c.reply(), L::status, known ? 0 : 1);
    return result::ok;
}

// ---- acceptance filters: kind 0 takes the words without bit 31, kind 1 with

namespace {

// Clears one of the two filters and leaves the other alone. acceptance_kind is 0 after a reset, 1
// for a pair from set_acceptance and 2 for a range.
result reset_acceptance_kind(call& c, int kind) {
    c.ch->acceptance_kind[kind] = 0;
    c.ch->acceptance[kind][0] = c.ch->acceptance[kind][1] = 0;
    return result::ok;
}

}  // namespace
result reset_acceptance(call& c) { return reset_acceptance_kind(c, 0); }
result reset_acceptance_flagged(call& c) { return reset_acceptance_kind(c, 1); }

result set_acceptance(call& c) {
    namespace L = layout::set_acceptance;
    std::uint32_t first = get32(c.req(), L::first), second = get32(c.req(), L::second);
    // Bit 31 in either word is enough to choose the flagged filter: 0x123 with 0x7ff goes to kind
    // 0, 0x80000123 with 0x7ff to kind 1. The words are stored with the bit still in place.
    int kind = ((first | second) >> 31) != 0 ? 1 : 0;
    c.ch->acceptance_kind[kind] = 1;
    c.ch->acceptance[kind][0] = first;
    c.ch->acceptance[kind][1] = second;
    return result::ok;
}

namespace {

result set_acceptance_range_kind(call& c, int kind) {
    namespace L = layout::acceptance_range;
    std::uint32_t low = get32(c.req(), L::low), high = get32(c.req(), L::high);
    // Bounds must come without bit 31 even for the flagged filter, since the request code has
    // already chosen the kind. Equal bounds are valid and describe a single value.
    if (((low | high) >> 31) != 0 || low > high) return result::invalid_parameter;
    c.ch->acceptance_kind[kind] = 2;
    c.ch->acceptance[kind][0] = low;
    c.ch->acceptance[kind][1] = high;
    return result::ok;
}

}  // namespace
result set_acceptance_range(call& c) { return set_acceptance_range_kind(c, 0); }
result set_acceptance_range_flagged(call& c) { return set_acceptance_range_kind(c, 1); }

// ---- queues

namespace {

// An instance may use another's queue after reuse_rx_queue, so level and overrun are looked up
// through queue_of. One step is enough because queue_of is copied from the owner and never
// chained.
instance& queue_for(state& s, const instance& i) { return instance_at(s, locate(i.queue_of)); }

}  // namespace

result flush_rx_queue(call& c) {
    instance& q = queue_for(c.s, *c.inst);
    // The queue may be shared, in which case the other instances that use it find it empty too.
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
    // The reference names the queue's owner, not the caller, so one taken from a sharing instance
    // still leads to the instance that holds the queue.
    put64(c.reply(), layout::get_rx_queue_ref::ref, make_queue_ref(owner.index, instance_at(c.s, owner).generation));
    return result::ok;
}

result reuse_rx_queue(call& c) {
    std::uint64_t ref = get64(c.req(), layout::reuse_rx_queue::ref);
    // The low 16 bits hold the object index, the next 32 the generation, and the top 16 must equal
    // the mark. Lower bits of 0x00030005 mean index 5, generation 3; the cast below drops the
    // mark.
    std::uint32_t index = static_cast<std::uint32_t>(ref & 0xffff);
    std::uint32_t generation = static_cast<std::uint32_t>(ref >> 16);
    if ((ref & (0xffffull << 48)) != queue_ref_mark || index >= object_count) return result::invalid_parameter;
    const where owner = locate(index);
    // An info device has no instance, so it must be turned away before instance_at is called.
    if (owner.info) return result::invalid_parameter;
    const instance& o = instance_at(c.s, owner);
    // The owner must still be held under the generation the reference was made with; otherwise the
    // index could name a different opening of the same slot.
    if (!o.held || o.generation != generation) return result::invalid_parameter;
    // Copies the other instance's queue_of instead of its index, so sharing a shared queue points
    // straight at the owner.
    c.inst->queue_of = static_cast<std::uint16_t>(o.queue_of);
    return result::ok;
}

result check_queue_status(call& c) {
    namespace L = layout::check_queue_status;
    const instance& q = queue_for(c.s, *c.inst);
    std::uint8_t* r = c.reply();
    put32(r, L::level, q.queue_level);
    // The lock belongs to the asking instance, the overrun to the queue it uses, so two sharing
    // instances can see different lock bits.
    put32(r, L::flags, (c.inst->queue_locked ? L::locked : 0) | (q.queue_overrun ? L::overrun : 0));
    return result::ok;
}

// Takes the new interval and answers with the one it replaces.
result tx_interval(call& c) {
    // Read before the reply is written, because both use the same offset and an in-place request
    // may share one buffer.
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
    // clock_base is kept as 32 bits, so an offset with anything in the upper half is refused
    // instead of cut.
    if (offset >> 32) return result::invalid_parameter;
    c.inst->clock_base = static_cast<std::uint32_t>(offset);
    return result::ok;
}

result set_timer_rate(call& c) {
    std::uint32_t rate = get32(c.req(), layout::set_timer_rate::rate);
    // Zero would make clock_ticks divide by zero; the upper limit is one tick per second. A new
    // rate rescales all the time since clock_base: 5000 ms read as 5000 at rate 1000 and as 500000
    // at rate 10.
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
        // Ends the list before an entry would cross the end of the reply; 31 entries fit.
        if (at + L::entry_size > L::size) break;
        put32(r, at, instance_number(slot));
        put32(r, at + 4, clock_ticks(i, c.now));
        ++n;
    }
    // Written last, as it counts the entries stored and not the instances held.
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
    // The words are kept on the card, so its channels share them and the last writer wins.
    return keep_words(c, c.k.leds, layout::control_leds::first, layout::control_leds::second);
}

result self_test(call& c) {
    put32(c.reply(), layout::self_test::result, 0);  // passed
    return result::ok;
}

// The virtual device answers every ping at once.
result ping_request(call& c) {
    // Counted per card and raised before it is answered, so the first ping is number 1 and 0 still
    // means that none was sent.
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
        // The stored value replaces the request's value word; an unknown mode falls through to the
        // refusal with nothing changed.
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
    // The name may fill all 64 bytes without a terminator, so app_name needs room for 65.
    c.inst->app_name[n] = 0;
    char line[96];
    bytes::text t(line, sizeof line);
    add_object_name(t, c.at);
    t.add(": application \"").add(c.inst->app_name).add('"');
    log_line(c.s, line);
    return result::ok;
}

}  // namespace canio::vcard::detail
