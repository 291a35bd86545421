// The card driver's side of the request interface: every request code the
// virtual cards answer, its buffer size and the offsets of its fields, one
// namespace per request. Buffers are little-endian; the library sends most of
// them in place, one buffer for request and reply.
#pragma once

#include <cstdint>

namespace canio::vcard::layout {

// Device type 0x8000, any access, buffered transfer: 0x80000000 | function << 2.
constexpr bool buffered_code(std::uint32_t code) { return (code & 0xffff0003u) == 0x80000000u; }

// Gives the enclosing namespace its code and checks it at compile time. For example, 0x80002048 is
// function 0x812. The final assertion has no semicolon, so each use supplies it. The macro is
// undefined at the end of the header.
#define VCARD_REQUEST(value)                                 \
    inline constexpr std::uint32_t code = value;             \
    static_assert(buffered_code(code), "request code scheme")

// Bus activation and bit timing.
namespace activate_channel { VCARD_REQUEST(0x80002048); }
namespace deactivate_channel { VCARD_REQUEST(0x8000204c); }
namespace set_bitrate {  // the two bus timing registers
VCARD_REQUEST(0x8000200c);
// Each register travels in a 32-bit word although only values up to 0xff are taken.
inline constexpr std::uint32_t size = 8, btr0 = 0, btr1 = 4;
}
namespace chip_param {  // set and get share the layout
// Two codes share one layout here, so the macro, which defines a single code, does not fit and the
// check is written out. A further code has to be added to the assertion by hand.
inline constexpr std::uint32_t set_code = 0x80002010, get_code = 0x80002014;
static_assert(buffered_code(set_code) && buffered_code(get_code), "request code scheme");
// The order is bit rate, tseg1, tseg2, sjw, samples. The words end at byte 20 and the handlers
// leave the last four bytes alone.
inline constexpr std::uint32_t size = 24, words = 0;  // five words at 0, 4, 8, 12, 16
}
namespace chip_param_2 {
VCARD_REQUEST(0x800020e8);
// The four words end at byte 16. The handler does not set the remaining eight bytes, so they are
// zero, or the request's own bytes when it is sent in place.
inline constexpr std::uint32_t size = 24, btr0 = 0, btr1 = 4, clock_hz = 8, prescaler = 12;
}
namespace set_output_mode { VCARD_REQUEST(0x800020bc); inline constexpr std::uint32_t size = 4, mode = 0; }
namespace get_output_mode { VCARD_REQUEST(0x800020c0); inline constexpr std::uint32_t size = 4, mode = 0; }
namespace set_channel_mode { VCARD_REQUEST(0x800020b0); inline constexpr std::uint32_t size = 8, a = 0, b = 4; }
namespace set_receive_mode { VCARD_REQUEST(0x800020c4); inline constexpr std::uint32_t size = 8, a = 0, b = 4; }
namespace set_txecho { VCARD_REQUEST(0x800028e0); inline constexpr std::uint32_t size = 16, echo = 0; }
namespace transceiver_mode {  // set and get share the layout; offset 0 carries nothing
inline constexpr std::uint32_t set_code = 0x80002050, get_code = 0x80002054;
static_assert(buffered_code(set_code) && buffered_code(get_code), "request code scheme");
// Both mode words sit one word later than in the channel and receive mode requests, so the offsets
// cannot be shared with those.
inline constexpr std::uint32_t size = 12, a = 4, b = 8;
}
namespace transceiver_info {
VCARD_REQUEST(0x800020a4);
// The text runs from byte 8 to the end of the buffer, 8 + 24 = 32; a longer text needs a larger
// size.
inline constexpr std::uint32_t size = 32, type = 0, capabilities = 4, text = 8, text_size = 24;
}
namespace request_chip_state { VCARD_REQUEST(0x80002038); }
namespace open_mode {
VCARD_REQUEST(0x80002914);
// The handler reads mode and subcommand and writes only status; the word at 8 between them is not
// used by it.
inline constexpr std::uint32_t size = 48, mode = 0, subcommand = 4, status = 12;
// Any other value is answered with status 1 and does not change the stored mode.
inline constexpr std::uint32_t set = 1;  // the only sub-command
}

// Acceptance filters.
namespace reset_acceptance { VCARD_REQUEST(0x8000201c); }
namespace reset_acceptance_flagged { VCARD_REQUEST(0x80002020); }
namespace set_acceptance { VCARD_REQUEST(0x80002018); inline constexpr std::uint32_t size = 8, second = 0, first = 4; }
namespace acceptance_range {
// The two requests differ only in which filter they set. The code has to tell them apart, since
// the bounds themselves must not carry bit 31.
inline constexpr std::uint32_t code = 0x800020cc, flagged_code = 0x800020d4;
static_assert(buffered_code(code) && buffered_code(flagged_code), "request code scheme");
// Both bounds belong to the range, and low may equal high but not exceed it.
inline constexpr std::uint32_t size = 8, low = 0, high = 4;
}

// Receive and transmit queues.
namespace flush_rx_queue { VCARD_REQUEST(0x80002074); }
namespace flush_tx_queue { VCARD_REQUEST(0x80002078); }
namespace set_rx_queue_size { VCARD_REQUEST(0x80002070); inline constexpr std::uint32_t size = 4, entries = 0; }
namespace get_rx_queue_level { VCARD_REQUEST(0x8000207c); inline constexpr std::uint32_t size = 4, level = 0; }
namespace map_rx_queue { VCARD_REQUEST(0x80002060); inline constexpr std::uint32_t size = 8; }
namespace lock_queue { VCARD_REQUEST(0x800020a8); }
namespace unlock_queue { VCARD_REQUEST(0x800020ac); }
namespace get_rx_queue_ref { VCARD_REQUEST(0x80002068); inline constexpr std::uint32_t size = 8, ref = 0; }
namespace reuse_rx_queue { VCARD_REQUEST(0x8000206c); inline constexpr std::uint32_t size = 8, ref = 0; }
namespace check_queue_status {
VCARD_REQUEST(0x80002874);
inline constexpr std::uint32_t size = 8, level = 0, flags = 4;
// Bits of the flags word. The first reports the asking instance's own lock, the second the state
// of the queue it uses, which may belong to another instance.
inline constexpr std::uint32_t locked = 1u << 0, overrun = 1u << 1;
}
namespace tx_interval { VCARD_REQUEST(0x80002910); inline constexpr std::uint32_t size = 16, interval = 0; }

// Clock and timers.
namespace read_clock {
VCARD_REQUEST(0x800020d8);
// clock and clock_high are the lower and upper halves of one 64-bit tick count, and timer_rate is
// the length of a tick in microseconds. The handler sets 12 of the 44 bytes.
inline constexpr std::uint32_t size = 44, clock = 0, clock_high = 4, timer_rate = 8;
}
namespace reset_clock { VCARD_REQUEST(0x8000203c); }
namespace get_clock_offset { VCARD_REQUEST(0x80002040); inline constexpr std::uint32_t size = 8, offset = 0; }
namespace set_clock_offset { VCARD_REQUEST(0x80002044); inline constexpr std::uint32_t size = 8, offset = 0; }
namespace set_timer_rate { VCARD_REQUEST(0x80002058); inline constexpr std::uint32_t size = 4, rate = 0; }
namespace read_treflist {  // word 0 the entry count, then per open instance: number, clock
VCARD_REQUEST(0x8000290c);
// An entry holds the instance number at its start and the clock four bytes on. After the count
// word, 252 bytes remain, enough for 31 entries of 8 with four bytes left over.
inline constexpr std::uint32_t size = 256, count = 0, entries = 4, entry_size = 8;
}

// Events and notifications.
namespace set_notification_event {
VCARD_REQUEST(0x80002084);
// Only the selector is read by the handler, so the event word at 0 has no effect on what is
// stored.
inline constexpr std::uint32_t size = 12, event = 0, selector = 8;
}
namespace set_ext_notification { VCARD_REQUEST(0x80002804); inline constexpr std::uint32_t size = 48; }
namespace set_exit_event { VCARD_REQUEST(0x800028e4); inline constexpr std::uint32_t size = 32, event = 0; }
namespace subscribe_device_messages {
VCARD_REQUEST(0x800028d0);
// The handler keeps these two words and ignores the other 16 bytes.
inline constexpr std::uint32_t size = 24, first = 0, second = 4;
}
namespace request_statistic { VCARD_REQUEST(0x8000202c); }

// Device utilities.
namespace beep { VCARD_REQUEST(0x8000286c); inline constexpr std::uint32_t size = 40; }
namespace control_leds { VCARD_REQUEST(0x80002860); inline constexpr std::uint32_t size = 8, first = 0, second = 4; }
namespace self_test { VCARD_REQUEST(0x80002870); inline constexpr std::uint32_t size = 4, result = 0; }
namespace ping_request { VCARD_REQUEST(0x800028f0); inline constexpr std::uint32_t size = 8, sequence = 0; }
namespace ping_get_latest {
VCARD_REQUEST(0x800028f4);
// Both words are 0 until the card has been pinged for the first time.
inline constexpr std::uint32_t size = 8, sequence = 0, round_trip_us = 4;
}
namespace usb_throttle {
VCARD_REQUEST(0x80002868);
// value is input for setting and output for getting, at the same offset.
inline constexpr std::uint32_t size = 40, value = 0, mode = 4;
// Setting the default stores 0. A mode other than these three is refused as an invalid parameter.
inline constexpr std::uint32_t mode_set = 0, mode_get = 1, mode_default = 2;
}
namespace set_channel_index { VCARD_REQUEST(0x80002090); inline constexpr std::uint32_t size = 4, index = 0; }
namespace set_app_name {
VCARD_REQUEST(0x80002094);
// One byte more than the name, so 64 characters and a terminator fit; the handler looks at no more
// than 64 bytes for the name.
inline constexpr std::uint32_t size = 65, name = 0, name_size = 64;
}

// Card and channel information.
namespace card_info {
VCARD_REQUEST(0x8000209c);
inline constexpr std::uint32_t size = 376;
// Name and text are 32 bytes each and follow one another, which puts the serial number at 64.
// Lengthening either would move the fields behind it.
inline constexpr std::uint32_t name = 0, name_size = 32;
inline constexpr std::uint32_t text = 32, text_size = 32;
inline constexpr std::uint32_t serial = 64, channel_count = 68;
inline constexpr std::uint32_t hw_revision_major = 72, hw_revision_minor = 76;
// The firmware words do not follow the hardware revision directly: the word at 80 has no name
// here.
inline constexpr std::uint32_t fw_major = 84, fw_minor = 88, fw_build = 92;
inline constexpr std::uint32_t hw_type = 96, hw_variant = 100;
// The two numbers are not adjacent; the word at 108 lies between them.
inline constexpr std::uint32_t channel_number = 104, card_number = 112;
// max_bitrate stands well apart from the fields before it and ends at byte 204, far short of the
// 376 in the buffer.
inline constexpr std::uint32_t open_instances = 116, uptime_ms = 120, max_bitrate = 200;
}
namespace channel_status {
VCARD_REQUEST(0x800020a0);
inline constexpr std::uint32_t size = 320;
inline constexpr std::uint32_t text = 0, text_size = 32;
// The counters are not neighbours: 12 bytes without a name lie between the end of sent at 40 and
// received at 52.
inline constexpr std::uint32_t bitrate = 32, sent = 36, received = 52, flags = 56;
// Flags: on the bus, output mode 1 (silent), echoing its own messages, a
// receive queue of the channel overran.
inline constexpr std::uint32_t on_bus = 1u << 0, silent = 1u << 1, txecho = 1u << 2, overrun = 1u << 3;
}
namespace card_info_2 {
VCARD_REQUEST(0x80002810);
inline constexpr std::uint32_t size = 128;
// Sixteen bytes precede hw_type, twice what the 64-bit product code takes up.
inline constexpr std::uint32_t product = 0, hw_type = 16, fw_valid = 20;
inline constexpr std::uint32_t fw_major = 24, fw_minor = 28, fw_build = 32;
// The text ends at 44 + 32 = 76, exactly where card_number begins, so it cannot grow in place.
inline constexpr std::uint32_t serial = 36, channel_count = 40, text = 44, text_size = 32;
inline constexpr std::uint32_t card_number = 76, channel_number = 80, max_bitrate = 84;
}
namespace card_devdescr { VCARD_REQUEST(0x80002850); inline constexpr std::uint32_t min_size = 2; }  // UTF-16 text
namespace channel_quality {
VCARD_REQUEST(0x800028ec);
inline constexpr std::uint32_t size = 32;
inline constexpr std::uint32_t link_quality = 4, round_trip_us = 8, lost = 16, flags = 28;
// These bits are not consecutive: 0x08 is skipped between the second and the third, so a new one
// must not be numbered by counting on.
inline constexpr std::uint32_t link_quality_valid = 0x02, round_trip_valid = 0x04, lost_valid = 0x10;
}
namespace device_name { VCARD_REQUEST(0x800028e8); inline constexpr std::uint32_t size = 32; }
namespace fw_capabilities {
VCARD_REQUEST(0x8000291c);
inline constexpr std::uint32_t size = 128;
inline constexpr std::uint32_t version = 0, flags = 4, objbufs = 8, pins = 12, envvars = 16;
inline constexpr std::uint32_t envvar_bytes = 20, script_slots = 24, max_bitrate = 28;
// The named words run without a gap from 0 to this one, which ends at byte 40; the other 88 bytes
// of the buffer have no field.
inline constexpr std::uint32_t channels = 32, instances = 36;
inline constexpr std::uint32_t has_objbufs = 1u << 0, has_pins = 1u << 1, has_scripts = 1u << 2;
// Continues the bits of the line above. Bits 0 to 5 are taken, so each capability can be tested by
// itself in the flags word.
inline constexpr std::uint32_t has_envvars = 1u << 3, has_extinfo = 1u << 4, has_app_info = 1u << 5;
}
namespace misc_info {
VCARD_REQUEST(0x80002928);
// With 32-bit values, the space from byte 8 to the end holds 30 of them.
inline constexpr std::uint32_t size = 128, item = 0, status = 4, values = 8;
inline constexpr std::uint32_t item_location = 1;  // card, channel and instance number
inline constexpr std::uint32_t item_uptime = 2;    // ms since the card was reset
}
namespace read_user_param {
VCARD_REQUEST(0x800028cc);
inline constexpr std::uint32_t size = 144, number = 0, set = 4, status = 8, length = 12;
// Data fills the buffer to its end, 16 + 128 = 144, so length can be at most 128.
inline constexpr std::uint32_t data = 16, data_size = 128;
inline constexpr std::uint32_t ok = 0, bad_number = 4, bad_argument = 10;
}

// Driver debug strings.
namespace get_debug_string { VCARD_REQUEST(0x800020b8); inline constexpr std::uint32_t size = 81; }
namespace get_debug_strings { VCARD_REQUEST(0x800020dc); inline constexpr std::uint32_t min_size = 1; }
namespace clear_debug_strings { VCARD_REQUEST(0x800020e0); }

// Application usage list.
namespace app_info {
VCARD_REQUEST(0x80002098);
// The name area ends at 4 + 68 = 72, where the channel number starts.
inline constexpr std::uint32_t size = 92, index = 0, name = 4, name_size = 68;
inline constexpr std::uint32_t channel_number = 72, instance_number = 76, card_number = 80;
// open_ms is the last word and closes the buffer at 88 + 4 = 92.
inline constexpr std::uint32_t on_bus = 84, open_ms = 88;
}

// Extended and remote information.
namespace query_info {
VCARD_REQUEST(0x800028a8);
// The reply area covers bytes 12 to 43, that is 32 bytes, and must stop before request_size at 44.
inline constexpr std::uint32_t size = 128, command = 0, status = 4, reply_size = 8, reply = 12;
// The request area runs from 48 to the end of the buffer, 80 bytes in all.
inline constexpr std::uint32_t request_size = 44, request = 48;
inline constexpr std::uint32_t remote = 20, extinfo = 22, not_supported = 15;
// command 22
inline constexpr std::uint32_t position = 48, type = 52;  // 16-bit each
// These lie in the reply area. A piece ends at 18 + 22 = 40, inside the 32 bytes that start at 12.
// A text of 50 bytes would need three pieces, of 22, 22 and 6.
inline constexpr std::uint32_t total = 12, count = 14, text = 18, piece = 22;  // 16-bit count, text bytes
// command 20
inline constexpr std::uint32_t has_value = 12, value = 16;
}

// Object buffers.
namespace objbuf {
// One layout serves all the object buffer codes below, except for writing the contents, which has
// its own in write_objbuf.
inline constexpr std::uint32_t size = 88, number = 0, filter_first = 4, filter_second = 8;
inline constexpr std::uint32_t flags = 12, allocation = 16, value = 20;
inline constexpr std::uint32_t free_all_code = 0x80002818, allocate_code = 0x8000281c, free_code = 0x80002820;
inline constexpr std::uint32_t filter_code = 0x80002828, flags_code = 0x8000282c;
inline constexpr std::uint32_t enable_code = 0x80002830, disable_code = 0x80002834;
inline constexpr std::uint32_t period_code = 0x80002858, burst_code = 0x8000285c, msg_count_code = 0x80002888;
// The codes are spelled out here because the macro is not used in this namespace. A new code must
// be added to this list, or nothing checks it.
static_assert(buffered_code(free_all_code) && buffered_code(allocate_code) && buffered_code(free_code) &&
                  buffered_code(filter_code) && buffered_code(flags_code) && buffered_code(enable_code) &&
                  buffered_code(disable_code) && buffered_code(period_code) && buffered_code(burst_code) &&
                  buffered_code(msg_count_code),
              "request code scheme");
inline constexpr std::uint32_t kind_periodic = 1, kind_response = 2;  // allocation words
// The largest count that fits in 16 bits, although the field itself is a whole word.
inline constexpr std::uint32_t max_burst = 65535;
}
namespace write_objbuf {
VCARD_REQUEST(0x80002920);
// Twelve bytes from offset 4 lead up to the data at 16, and the data ends at 80, leaving the rest
// of the 256 bytes without a field.
inline constexpr std::uint32_t size = 256, number = 0, words = 4, data = 16, data_size = 64;
}

// I/O pins.
namespace io_pin {
VCARD_REQUEST(0x8000294c);
inline constexpr std::uint32_t size = 36, subcommand = 0, status = 4, pin = 8, item = 12;
// The payload closes the buffer, 16 + 20 = 36, and has room for five 32-bit words.
inline constexpr std::uint32_t payload = 16, payload_size = 20;
// The sub-command numbers have gaps, such as 4 to 9, so they cannot serve directly as indexes into
// a dense table.
inline constexpr std::uint32_t count = 1, get_info = 2, set_info = 3, get_digital = 10, set_digital = 11;
inline constexpr std::uint32_t get_analog = 12, set_analog = 13, set_relay = 16, confirm = 22;
inline constexpr std::uint32_t get_output_relay = 23, get_output_analog = 24, get_output_digital = 25;
inline constexpr std::uint32_t get_module_ports = 26, set_module_ports = 27;
// Device statuses, signed.
inline constexpr std::int32_t ok = 0, refused = -2, bad_argument = -3, wrong_pin_kind = -7, unknown = -9;
}

// Scripts and device disk.
namespace script {
VCARD_REQUEST(0x800028bc);
// The payload takes the last 12 bytes, 16 to 27.
inline constexpr std::uint32_t size = 28, slot = 0, subcommand = 4, second = 8, status = 12, payload = 16;
inline constexpr std::uint32_t set_value = 2, send_event = 4, query = 6;  // sub-commands
// These numbers are particular to scripts: environment variables and pins use other values for
// results of the same name.
inline constexpr std::uint32_t ok = 0, refused = 22, bad_argument = 23, unknown = 20;  // statuses
}
namespace format_disk { VCARD_REQUEST(0x80002954); }

// Script environment variables.
namespace envvar_status { inline constexpr std::uint32_t ok = 0, bad_argument = 1, unknown = 2, no_room = 3; }
namespace set_envvar {
VCARD_REQUEST(0x800028c4);
// The value may take 4100 - 4 = 4096 bytes, with its length stored behind it and not in front.
inline constexpr std::uint32_t size = 4108, id = 0, data = 4, length = 4100, status = 4104;
}
namespace get_envvar {
VCARD_REQUEST(0x800028c8);
// The same as for setting up to the length, but status is one word later and the buffer four bytes
// longer. A status read at the other request's offset would come from the wrong word.
inline constexpr std::uint32_t size = 4112, id = 0, data = 4, length = 4100, status = 4108;
}
namespace envvar_info {
VCARD_REQUEST(0x800028c0);
// The data area ends at 12 + 24 = 36, where the length word begins, so a head of a longer value is
// cut to 24 bytes.
inline constexpr std::uint32_t size = 44, item = 0, reserved = 4, id = 8, data = 12, data_size = 24;
inline constexpr std::uint32_t length = 36, status = 40;
inline constexpr std::uint32_t item_size = 1;   // data: the length, the capacity
inline constexpr std::uint32_t item_head = 2;   // data: the first bytes of the value
}

#undef VCARD_REQUEST

}  // namespace canio::vcard::layout
