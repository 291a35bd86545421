// The virtual card model (see model.h): state at reset and open, what closing
// an instance gives back, the request table with its length checks, and the
// dispatch of one request to its handler.
#include "virtual/model.h"

#include "virtual/bytes.h"
#include "virtual/handlers.h"
#include "virtual/layouts.h"

namespace canio::vcard {
namespace {

using namespace detail;

// ---------------------------------------------------------------------------
// State at reset and at open, and what closing an instance gives back.

void reset_channel(channel& ch) {
    // Runs on a channel that model::reset has just zeroed, so only the timing needs values here;
    // the zeroes already stand for off the bus, open acceptance and empty counters. The registers
    // are set first because decode_timing works out params from them.
    ch.btr[0] = default_btr0;
    ch.btr[1] = default_btr1;
    decode_timing(ch.btr[0], ch.btr[1], ch.params);
}

// Wipes the slot for a new holder, so that nothing set by the previous one, such as an application
// name or a queue level, carries over. The caller must have checked that the slot is free, since
// this function does not.
void start_instance(instance& i, std::uint32_t index, std::uint32_t now) {
    // Read before the wipe below, which would clear it. Counting up on every open makes the tokens
    // of earlier holders stale.
    std::uint32_t generation = i.generation + 1;
    bytes::zero(&i, sizeof i);
    i.held = true;
    // After 0xFFFFFFFF the sum wraps to 0 and is stored as 1, because generation 0 in a token
    // belongs to the info devices.
    i.generation = generation == 0 ? 1 : generation;
    i.opened_at = now;
    i.clock_base = now;
    i.timer_rate = default_timer_rate_us;
    i.queue_size = default_queue_size;
    // A new instance reads its own receive queue. 16 bits are enough, as the highest object index
    // is 2 * 255 - 1 = 509.
    i.queue_of = static_cast<std::uint16_t>(index);
}

// Undoes what the instance holds outside its own slot: object buffers, other instances' links to
// its queue and, for the last holder, the channel's place on the bus. The slot is only marked free
// here; start_instance wipes it at the next open.
void release_instance(state& s, const where& w) {
    channel& ch = s.cards[w.card].channels[w.channel];
    instance& gone = ch.instances[w.slot];
    // Comes first so that the search below passes over this instance and the bus check at the end
    // no longer counts it. The generation stays, for the next open to count on from.
    gone.held = false;
    // The buffers are a pool shared by the whole channel, so the owner's object index decides
    // which ones go; those of other instances stay.
    for (objbuf& b : ch.objbufs)
        if (b.allocated && b.owner == w.index) bytes::zero(&b, sizeof b);
    // Instances that read this one's receive queue get their own back.
    for (std::uint32_t k = 0; k < card_count; ++k)
        for (std::uint32_t c = 0; c < channels_per_card; ++c)
            for (std::uint32_t slot = 0; slot < instance_slots; ++slot) {
                instance& i = s.cards[k].channels[c].instances[slot];
                // queue_of is an object index that can point to any channel of either card, which
                // is why the search covers them all.
                if (i.held && i.queue_of == w.index) {
                    i.queue_of = static_cast<std::uint16_t>(instance_index(k, c, slot));
                    // The level and overrun flag described the queue that is going away, so the
                    // reader starts afresh on its own.
                    i.queue_level = 0;
                    i.queue_overrun = false;
                }
            }
    // A channel nobody holds goes off the bus.
    if (ch.on_bus && held_instances(ch) == 0) {
        // Reached only on the change from on to off: closing the last instance of a channel that
        // is already off the bus logs nothing.
        ch.on_bus = false;
        log_channel(s, w.card, w.channel, "off bus (closed)", 0, nullptr);
    }
}

using handler = result (*)(call&);

// Bits that a table row combines, for example writes | card_level = 2 + 4 = 6. A row without reads
// or writes skips the matching length check in model::control.
enum : std::uint8_t {
    reads = 1,          // input of `size` bytes
    writes = 2,         // reply of `size` bytes
    card_level = 4,     // also answered by the info device
    caller_sized = 8,   // reply of at least `size` bytes, as long as the output is
};

struct request_kind {
    std::uint32_t code;
    // For a caller_sized request this is the least reply length, not the exact one. It is 0 where
    // the row neither reads nor writes.
    std::uint32_t size;
    std::uint8_t flags;
    handler run;
};

// ---------------------------------------------------------------------------
// The request table: every request the cards answer, its size and shape.

namespace L = layout;
// One size serves both directions: the input and the output must each hold that many bytes.
constexpr std::uint8_t in_place = reads | writes;

// The size and flags of a row are what model::control checks before it runs the handler, so a size
// smaller than what the handler touches would let it run past the caller's buffers. Rows are found
// by code, so their order is free. Several codes may share a handler, as with objbuf_setting; the
// call carries the code to tell them apart.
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

// Compares every pair of rows, using addresses to keep a row from being matched with itself.
constexpr bool codes_unique() {
    for (const request_kind& a : requests)
        for (const request_kind& b : requests)
            if (&a != &b && a.code == b.code) return false;
    return true;
}
// find_request stops at the first match, so a second row with the same code would never run; this
// stops the build instead.
static_assert(codes_unique(), "a request code appears twice");

// Gives null for a code without a row, which model::control reports as invalid_function.
const request_kind* find_request(std::uint32_t code) {
    for (const request_kind& r : requests)
        if (r.code == code) return &r;
    return nullptr;
}

}  // namespace

void model::reset(time_source now, void* context) noexcept {
    now_ = now;
    context_ = context;
    // Open counts survive a reset, so that no token given out before it
    // names an instance opened after it.
    std::uint32_t generations[card_count][channels_per_card][instance_slots];
    // Copies out 2 * 2 * 127 = 508 counts, which take 2032 bytes of stack.
    for (std::uint32_t k = 0; k < card_count; ++k)
        for (std::uint32_t c = 0; c < channels_per_card; ++c)
            for (std::uint32_t slot = 0; slot < instance_slots; ++slot)
                generations[k][c][slot] = s_.cards[k].channels[c].instances[slot].generation;
    // Everything written below, from the timing defaults to the log line, lives in s_ and would be
    // lost if it came before this wipe.
    bytes::zero(&s_, sizeof s_);
    for (std::uint32_t k = 0; k < card_count; ++k)
        for (std::uint32_t c = 0; c < channels_per_card; ++c) {
            reset_channel(s_.cards[k].channels[c]);
            for (std::uint32_t slot = 0; slot < instance_slots; ++slot)
                s_.cards[k].channels[c].instances[slot].generation = generations[k][c][slot];
        }
    s_.reset_at = now_(context_);
    // The finished line, "vcan: 2 virtual cards with 2 channels ready", has 43 characters and so
    // fits.
    char line[64];
    bytes::text t(line, sizeof line);
    t.add(base_name).add(": ").number(card_count).add(" virtual cards with ").number(channels_per_card);
    t.add(" channels ready");
    log_line(s_, line);
}

result model::open(const char* path, std::uint64_t* token) noexcept {
    std::uint32_t index;
    // A null argument gets the same answer as an unknown name. The index is used only when
    // parse_path succeeds.
    if (!path || !token || !parse_path(path, &index)) return result::not_found;
    const where w = locate(index);
    // Info devices keep no open state: every opener gets the same token, with generation 0, and
    // nothing is marked as held.
    if (w.info) {
        *token = make_token(index, 0);
        return result::ok;
    }
    instance& i = instance_at(s_, w);
    // Must come before start_instance, which would wipe the present holder's settings.
    if (i.held) return result::access_denied;
    // Raises the generation, so the token can only be made afterwards.
    start_instance(i, index, now_(context_));
    *token = make_token(index, i.generation);
    return result::ok;
}

// Checks in a fixed order, the token, the code, the input and then the output, and the first
// failure decides the result. With both buffers too short, an in_place request therefore returns
// invalid_parameter, not buffer_too_small.
result model::control(std::uint64_t token, std::uint32_t code, const void* in, std::uint32_t in_len, void* out,
                      std::uint32_t out_len, std::uint32_t* returned) noexcept {
    std::uint32_t ignored;
    // Lets a caller pass null when it does not want the count.
    if (!returned) returned = &ignored;
    *returned = 0;
    where w;
    if (!resolve(s_, token, &w)) return result::invalid_handle;
    const request_kind* kind = find_request(code);
    // On an info device, a request meant for channels gets the same answer as an unknown code.
    if (!kind || (w.info && !(kind->flags & card_level))) return result::invalid_function;
    // Input longer than the row's size is accepted, but in_len is not passed on, so a handler can
    // count on `size` bytes and no more.
    if ((kind->flags & reads) && (!in || in_len < kind->size)) return result::invalid_parameter;
    if ((kind->flags & writes) && (!out || out_len < kind->size)) return result::buffer_too_small;

    card& k = s_.cards[w.card];
    // The values follow the member order of call. Channel and instance are null for an info
    // device, so a handler whose row has card_level must not use them unchecked. The last value
    // presets the reply count to the row's size, or 0 without a reply.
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
    // Taken from the call after the handler has run, so a handler can change the preset count; on
    // failure the caller keeps the 0 set at the start.
    if (r == result::ok) *returned = c.returned;
    return r;
}

void model::close(std::uint64_t token) noexcept {
    where w;
    // Info devices have nothing to give back. A second close with the same token does nothing,
    // because resolve requires the instance to be held.
    if (resolve(s_, token, &w) && !w.info) release_instance(s_, w);
}

}  // namespace canio::vcard
