// What the request handlers of the virtual cards share: the cards' own
// figures, the request being answered, and one handler per request, each in
// the file of its family. The request table that names them is in model.cpp.
#pragma once

#include "virtual/bytes.h"
#include "virtual/model.h"
#include "virtual/naming.h"

namespace canio::vcard::detail {

// What the cards report about themselves.
inline constexpr char card_text[] = "Virtual CAN card";
inline constexpr std::uint32_t fw_major = 3, fw_minor = 14, fw_build = 159;
inline constexpr std::uint32_t hw_revision_major = 1, hw_revision_minor = 0;
inline constexpr std::uint32_t hw_type = 99, hw_variant = 1;
inline constexpr std::uint32_t first_serial = 10000;
inline constexpr std::uint64_t product_code = 0x5643414e00000000ull;  // "VCAN" in the upper bytes
inline constexpr std::uint32_t max_bitrate = 1000000;
inline constexpr std::uint32_t controller_clock_hz = 8000000;
inline constexpr std::uint32_t transceiver_type = 99;
inline constexpr std::uint32_t link_round_trip_us = 100;
inline constexpr std::uint32_t script_slots = 4;

// Settings of a channel at reset and of an instance at open.
inline constexpr std::uint32_t default_btr0 = 0x00, default_btr1 = 0x1c;  // 500 kbit/s
inline constexpr std::uint32_t default_timer_rate_us = 1000;               // the clock counts milliseconds
inline constexpr std::uint32_t max_timer_rate_us = 1000000;
inline constexpr std::uint32_t default_queue_size = 1024;
inline constexpr std::uint32_t max_queue_size = 65536;

// Appends a line to the debug log, dropping the oldest lines to make room.
void log_line(state& s, const char* line);
// Logs "<channel>: <event>", with value and unit when unit is not null.
void log_channel(state& s, std::uint32_t card, std::uint32_t channel, const char* event, std::uint32_t value,
                 const char* unit);

// The five controller parameters of two bus timing registers; false when
// they are no register values.
bool decode_timing(std::uint32_t btr0, std::uint32_t btr1, std::uint32_t params[5]);

// The instances of a channel that are held.
inline std::uint32_t held_instances(const channel& ch) {
    std::uint32_t n = 0;
    for (const instance& i : ch.instances) n += i.held ? 1 : 0;
    return n;
}

// One request: the object it is sent to, its input and its output.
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

// The handlers, one per request (several for the buffer settings), by file.

// Channel control (channel_control.cpp)
result activate(call& c);
result deactivate(call& c);
result set_bitrate(call& c);
result set_chip_param(call& c);
result get_chip_param(call& c);
result get_chip_param_2(call& c);
result set_output_mode(call& c);
result get_output_mode(call& c);
result set_channel_mode(call& c);
result set_receive_mode(call& c);
result set_txecho(call& c);
result set_transceiver_mode(call& c);
result get_transceiver_mode(call& c);
result get_transceiver_info(call& c);
result accept(call& c);
result open_mode(call& c);
result reset_acceptance(call& c);
result reset_acceptance_flagged(call& c);
result set_acceptance(call& c);
result set_acceptance_range(call& c);
result set_acceptance_range_flagged(call& c);
result flush_rx_queue(call& c);
result set_rx_queue_size(call& c);
result get_rx_queue_level(call& c);
result map_rx_queue(call& c);
result lock_queue(call& c);
result unlock_queue(call& c);
result get_rx_queue_ref(call& c);
result reuse_rx_queue(call& c);
result check_queue_status(call& c);
result tx_interval(call& c);
result read_clock(call& c);
result reset_clock(call& c);
result get_clock_offset(call& c);
result set_clock_offset(call& c);
result set_timer_rate(call& c);
result read_treflist(call& c);
result set_notification_event(call& c);
result subscribe_device_messages(call& c);
result control_leds(call& c);
result self_test(call& c);
result ping_request(call& c);
result ping_get_latest(call& c);
result usb_throttle(call& c);
result set_channel_index(call& c);
result set_app_name(call& c);

// Card and channel information (card_info.cpp)
result card_info(call& c);
result channel_status(call& c);
result card_info_2(call& c);
result card_devdescr(call& c);
result channel_quality(call& c);
result device_name(call& c);
result fw_capabilities(call& c);
result misc_info(call& c);
result read_user_param(call& c);
result app_info(call& c);
result query_info(call& c);

// The debug log (debug_log.cpp)
result get_debug_string(call& c);
result get_debug_strings(call& c);
result clear_debug_strings(call& c);

// Object buffers (object_buffers.cpp)
result allocate_objbuf(call& c);
result free_all_objbufs(call& c);
result objbuf_setting(call& c);
result write_objbuf(call& c);
result send_objbuf_burst(call& c);

// Pins (pins.cpp)
result io_pin(call& c);

// Scripts and environment variables (scripts.cpp)
result script(call& c);
result format_disk(call& c);
result set_envvar(call& c);
result get_envvar(call& c);
result envvar_info(call& c);

}  // namespace canio::vcard::detail
