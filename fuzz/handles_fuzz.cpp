// The exports that take a device handle: the input chooses each export, its
// handle (an open one, a closed one, the invalid value), its words, its
// buffers and their sizes, and the reply to every request. Every caller
// buffer sits between guard bytes; a buffer the library may write must come
// back with its guards intact, and the heap and the open handles must be as
// before each call.
#include <memory>

#include "fuzz_support.h"

using namespace canio;
using namespace canio::fuzz;

namespace {

// The caller's buffers of one call, checked together after it.
class buffers {
public:
    // Allocates one guarded buffer and keeps it until this object goes. The reference stays good
    // when later calls add more, because the vector holds pointers and the blocks themselves do
    // not move. A size of 0 still gives a non-null pointer: it points straight at the rear guard,
    // so a single byte written there is caught.
    guarded& make(std::size_t size, std::uint8_t fill = 0xEE) {
        all_.push_back(std::make_unique<guarded>(size, fill));
        return *all_.back();
    }
    template <class T = void>
    T* need(std::size_t size) {
        // The bytes start as 0xEE, not zero, so an export that leaves its output unwritten does
        // not look as if it had stored zeros. The pointer lies 16 bytes into a malloc block, which
        // keeps malloc's alignment for the word and record types used here.
        return reinterpret_cast<T*>(make(size).data());
    }
    // Null one time in four, as the optional out-arguments allow.
    template <class T = void>
    T* maybe(input& in, std::size_t size) {
        // Uses up one input byte whether or not a buffer is made. Past the end of the input the
        // byte reads as 0, so the argument is then null.
        return in.below(4) == 0 ? nullptr : need<T>(size);
    }
    // A zero-terminated text of 0 to 80 characters from the input.
    const char* text(input& in) {
        // Asks for 0 to 80 bytes; `take` stops at the end of the input, so the text may come out
        // shorter than the length drawn.
        auto chars = in.take(in.below(81));
        // One byte more than the characters, filled with 0: the loop below leaves that last byte
        // alone, and it is the terminator.
        guarded& g = make(chars.size() + 1, 0);
        // A zero from the input would end the text early, so it becomes 'x': the bytes 41 00 42
        // give "AxB", three characters, not "A".
        for (std::size_t i = 0; i < chars.size(); ++i) g.data()[i] = chars[i] ? chars[i] : 'x';
        return g.text();
    }
    // Has to run while the buffers still exist, so before this object leaves the loop body.
    // `where` is the export's name, which a failure prints.
    void check(const char* where) const {
        for (const auto& g : all_) g->check(where);
    }

private:
    // Held through pointers because `guarded` can be neither copied nor moved, so a vector could
    // not hold the objects directly and grow.
    std::vector<std::unique_ptr<guarded>> all_;
};

// The handles one run works with, set up before its first call and only read afterwards. `closed`
// was a real open handle once, which tests something other than the invalid value does.
struct handles {
    canio_handle open[2];
    canio_handle closed;

    // One draw in eight gives the invalid value, one the closed handle, and the other six an open
    // one, chosen by the low bit of a second byte. Most calls thus get past a handle check. An
    // exhausted input gives the invalid value.
    canio_handle pick(input& in) const {
        switch (in.below(8)) {
        case 0: return CANIO_INVALID_HANDLE;
        case 1: return closed;
        default: return open[in.byte() & 1];
        }
    }
};

std::uint32_t word(input& in) { return edge_word(in); }
// The same edge numbers seen as signed: 0xFFFFFFFF arrives as -1 and 0x80000000 as the lowest
// 32-bit value, which exercises checks for negative indexes and lengths.
std::int32_t signed_word(input& in) { return static_cast<std::int32_t>(edge_word(in)); }
// Joins two 32-bit reads. The cast before the shift matters: shifting a 32-bit value by 32 is
// undefined.
std::uint64_t wide(input& in) { return static_cast<std::uint64_t>(in.u32()) << 32 | in.u32(); }

// A size in bytes for a caller's buffer, with the edges of the exports'
// checks and fields.
std::uint32_t size_of_buffer(input& in) {
    // The list is built before `pick` draws from it, so its last entry uses up an input byte even
    // when another entry is chosen. The bytes 40 17 (hex) select entry 23, that byte itself, and
    // give 64; 40 02 select entry 2 and give 2.
    return in.pick<std::uint32_t>({0, 1, 2, 3, 4, 5, 8, 12, 20, 21, 24, 25, 31, 32, 63, 64, 127, 128, 129, 200,
                                   255, 256, 300, in.byte()});
}

// Calls one export chosen by the input. Returns its name for the checks.
const char* call_one(input& in, const handles& hs, buffers& b) {
    // Drawn before the export is chosen, so a step starts with one or two bytes for the handle and
    // then one for the export. The bytes 02 01 00 mean open[1] and case 0. Cases that take no
    // handle still use up these bytes.
    const canio_handle h = hs.pick(in);
    // By the time this runs the export has returned, as its result is the argument. The status
    // must be one of the known ones; with `plain` set it must be CANIO_OK or CANIO_FAIL. Handing
    // the name back lets a case be a single return statement.
    auto status = [](canio_status s, const char* name, bool plain = false) {
        FUZZ_CHECK(known_status(s), name);
        if (plain) FUZZ_CHECK(plain_status(s), name);
        return name;
    };
    // The divisor must match the cases: 0 to 87 have labels and 88 reaches the default, so a new
    // label needs a larger number here, or it is not reached. The draw is one byte, which limits
    // it to 256. Byte 255 gives 255 % 89 = 77.
    switch (in.below(89)) {
    // Bus activation and bit timing.
    case 0: return status(canio_activate_channel(h), "canio_activate_channel", true);
    case 1: return status(canio_deactivate_channel(h), "canio_deactivate_channel", true);
    case 2: return status(canio_set_bitrate(h, word(in), word(in)), "canio_set_bitrate", true);
    case 3:
        return status(canio_set_chip_param(h, word(in), word(in), word(in), word(in), word(in)),
                      "canio_set_chip_param", true);
    case 4: {
        // Five words of 4 bytes in one block. A write past one of the first four lands in its
        // neighbour; only one past the fifth reaches the guard.
        auto* p = b.need<std::uint32_t>(20);
        return status(canio_get_chip_param(h, p, p + 1, p + 2, p + 3, p + 4), "canio_get_chip_param", true);
    }
    case 5: return status(canio_set_output_mode(h, word(in)), "canio_set_output_mode", true);
    case 6: return status(canio_get_output_mode(h, b.need<std::uint32_t>(4)), "canio_get_output_mode", true);
    case 7: return status(canio_set_channel_mode(h, word(in), word(in)), "canio_set_channel_mode", true);
    case 8: return status(canio_set_receive_mode(h, word(in), word(in)), "canio_set_receive_mode", true);
    case 9: return status(canio_set_txecho(h, word(in)), "canio_set_txecho", true);
    case 10: return status(canio_set_transceiver_mode(h, word(in), word(in)), "canio_set_transceiver_mode", true);
    case 11:
        // Each out-argument is drawn on its own, so one, both or neither may be null.
        return status(canio_get_transceiver_mode(h, b.maybe<std::uint32_t>(in, 4), b.maybe<std::uint32_t>(in, 4)),
                      "canio_get_transceiver_mode", true);
    case 12:
        return status(canio_get_transceiver_info(h, b.maybe<std::uint32_t>(in, 4), b.maybe<std::uint32_t>(in, 4)),
                      "canio_get_transceiver_info", true);
    case 13: return status(canio_request_chip_state(h), "canio_request_chip_state", true);
    case 14: {
        auto* record = b.need<canio_channel_entry>(sizeof(canio_channel_entry));
        // Clears the 0xEE fill, so that the fields other than the handle hold zeros and not fill
        // bytes.
        std::memset(record, 0, sizeof *record);
        record->handle = h;
        return status(canio_set_open_mode(record, word(in)), "canio_set_open_mode", true);
    }
    // Acceptance filters.
    case 15: return status(canio_reset_acceptance(h, word(in)), "canio_reset_acceptance", true);
    case 16: return status(canio_set_acceptance(h, word(in), word(in)), "canio_set_acceptance", true);
    case 17:
        return status(canio_set_acceptance_range(h, word(in), word(in), word(in)), "canio_set_acceptance_range",
                      true);
    // Queues.
    case 18: return status(canio_flush_rx_queue(h), "canio_flush_rx_queue", true);
    case 19: return status(canio_flush_tx_queue(h), "canio_flush_tx_queue", true);
    case 20: return status(canio_set_rx_queue_size(h, word(in)), "canio_set_rx_queue_size", true);
    // The result is not checked as a status. What is tested is that the call returns and passes
    // the guard, heap and handle checks made after each step.
    case 21: (void)canio_get_rx_queue_level(h); return "canio_get_rx_queue_level";
    case 22: (void)canio_map_rx_queue(h); return "canio_map_rx_queue";
    case 23: return status(canio_lock_queue(h), "canio_lock_queue", true);
    case 24: return status(canio_unlock_queue(h), "canio_unlock_queue", true);
    // The second handle is a separate draw: it may equal the first, or be the closed or invalid
    // one while the first is open.
    case 25: return status(canio_reuse_rx_queue(h, hs.pick(in)), "canio_reuse_rx_queue", true);
    case 26: return status(canio_check_queue_status(h, b.need(8)), "canio_check_queue_status", true);
    case 27: {
        auto* interval = b.maybe<std::uint32_t>(in, 4);
        canio_status s = canio_tx_interval(h, interval);
        // A null pointer must give CANIO_ERR_PARAM whatever the handle is, even an invalid one.
        // With a pointer the usual two statuses apply.
        FUZZ_CHECK(interval ? plain_status(s) : s == CANIO_ERR_PARAM, "canio_tx_interval");
        return "canio_tx_interval";
    }
    // Clock and timers.
    case 28: return status(canio_read_clock(h, b.maybe<std::uint32_t>(in, 4)), "canio_read_clock", true);
    case 29: return status(canio_reset_clock(h), "canio_reset_clock", true);
    case 30: return status(canio_set_clock_offset(h, hs.pick(in)), "canio_set_clock_offset", true);
    case 31: return status(canio_set_timer_rate(h, word(in)), "canio_set_timer_rate", true);
    case 32: {
        // Sizes on both sides of 256. The buffer has exactly the size passed, so 256 bytes written
        // when 255 were offered change the first rear guard byte.
        const std::uint32_t size = in.pick<std::uint32_t>({0, 255, 256, 257, 1000});
        return status(canio_read_treflist(h, b.need(size), size), "canio_read_treflist");
    }
    // Events and notifications.
    case 33: return status(canio_set_notification_event(h, wide(in), word(in)), "canio_set_notification_event", true);
    case 34:
        return status(canio_set_ext_notification(h, wide(in), wide(in), wide(in), wide(in), wide(in), wide(in)),
                      "canio_set_ext_notification", true);
    case 35: return status(canio_set_exit_event(h, wide(in)), "canio_set_exit_event", true);
    case 36:
        return status(canio_device_messages_subscription(h, word(in), word(in)),
                      "canio_device_messages_subscription");
    case 37: return status(canio_request_statistic(h), "canio_request_statistic", true);
    // Device utilities.
    case 38: return status(canio_beep(h, word(in), word(in)), "canio_beep", true);
    case 39: return status(canio_control_leds(h, word(in), word(in)), "canio_control_leds", true);
    case 40: return status(canio_self_test(h, b.need<std::uint32_t>(4)), "canio_self_test", true);
    case 41: return status(canio_ping_request(h, b.maybe<std::uint32_t>(in, 4)), "canio_ping_request", true);
    case 42:
        return status(canio_ping_get_latest(h, b.maybe<std::uint32_t>(in, 4), b.maybe<std::uint32_t>(in, 4)),
                      "canio_ping_get_latest", true);
    case 43: return status(canio_set_usb_throttle(h, word(in)), "canio_set_usb_throttle", true);
    case 44: {
        const std::uint32_t mode = in.pick<std::uint32_t>({0, 1, 2, 3, 0xFFFFFFFF});
        // The value is required unless the mode is out of bounds.
        std::uint32_t* value = mode >= 3 && (in.byte() & 1) ? nullptr : b.need<std::uint32_t>(4);
        canio_status s = canio_usb_throttle_ex(h, value, mode);
        // An out-of-bounds mode must be reported as CANIO_ERR_RANGE before anything else is
        // judged, since the handle may be bad and the value null in the same call.
        FUZZ_CHECK(mode >= 3 ? s == CANIO_ERR_RANGE : plain_status(s), "canio_usb_throttle_ex");
        return "canio_usb_throttle_ex";
    }
    case 45: return status(canio_set_channel_index(h, word(in)), "canio_set_channel_index", true);
    case 46: {
        const char* name = nullptr;
        switch (in.below(3)) {
        case 0: break;
        case 1: name = b.text(in); break;
        // 63, 64 or 65 bytes of 0xEE, followed by guard bytes that are not zero either. The guards
        // notice writes only; a read that runs on leaves the block after 16 more bytes, where
        // AddressSanitizer can report it.
        default: name = reinterpret_cast<const char*>(b.need(63 + in.below(3)));  // no terminator in reach
        }
        return status(canio_set_app_name(h, name), "canio_set_app_name", true);
    }
    // Card and channel information.
    case 47: return status(canio_get_card_info_2(h, b.need<canio_card_info_2>(sizeof(canio_card_info_2))),
                           "canio_get_card_info_2", true);
    case 48: {
        const std::int32_t len = in.pick<std::int32_t>({-1, 0, 1, 2, 3, 4, 5, 31, 32, 64, 65, 200, in.byte()});
        // A length of 0 or -1 cannot size a buffer, so one byte stands in and the length is passed
        // unchanged.
        guarded& text = b.make(static_cast<std::size_t>(len > 0 ? len : 1));
        // Null one time in eight, when the low three bits of the byte are zero. The length stays
        // as drawn, so null also meets lengths above 0.
        canio_status s = canio_get_card_devdescr(h, in.byte() & 7 ? text.text() : nullptr, len);
        FUZZ_CHECK(known_status(s), "canio_get_card_devdescr");
        // Success demands a terminator inside the buffer. The fill holds no zero, so reporting
        // success after being given null, or without writing any text, fails here too.
        FUZZ_CHECK(s != CANIO_OK || text.terminated(), "canio_get_card_devdescr");
        return "canio_get_card_devdescr";
    }
    case 49: return status(canio_get_channel_status(h, b.need<std::uint32_t>(4)), "canio_get_channel_status", true);
    case 50:
        return status(canio_get_channel_quality(h, b.maybe<std::uint32_t>(in, 4), b.maybe<std::uint32_t>(in, 4),
                                                b.maybe<std::uint32_t>(in, 4), b.maybe<std::uint32_t>(in, 4),
                                                b.maybe<std::uint32_t>(in, 4)),
                      "canio_get_channel_quality");
    case 51: {
        const std::uint32_t len = size_of_buffer(in);
        // The pointer and the length vary separately: null may come with a length of 300, and a
        // real pointer with a length of 0.
        return status(canio_get_device_name(h, in.byte() & 7 ? b.make(len).text() : nullptr, len),
                      "canio_get_device_name", true);
    }
    case 52: return status(canio_get_fw_capabilities(h, b.need(128)), "canio_get_fw_capabilities", true);
    case 53: {
        const std::uint32_t size = size_of_buffer(in);
        return status(canio_get_misc_info(h, signed_word(in), in.byte() & 7 ? b.need(size) : nullptr, size),
                      "canio_get_misc_info");
    }
    case 54: {
        const std::uint32_t len = size_of_buffer(in);
        return status(canio_read_user_param(h, word(in), word(in), in.byte() & 7 ? b.need(len) : nullptr, len),
                      "canio_read_user_param");
    }
    case 55: {
        const std::uint32_t size = size_of_buffer(in);
        guarded& text = b.make(size);
        // Takes no handle and returns a number, not a status, hence its own checks below. A size
        // of 0 goes with a null pointer.
        const std::int32_t known = canio_get_hw_status_strings(word(in), size ? text.text() : nullptr, size);
        FUZZ_CHECK(known == 0 || known == 1, "canio_get_hw_status_strings");
        // Holds for both results, 0 and 1: with any room at all the text must be terminated. At
        // size 1 that means the one byte must be zero.
        FUZZ_CHECK(size == 0 || text.terminated(), "canio_get_hw_status_strings");
        return "canio_get_hw_status_strings";
    }
    // Extended and remote information.
    case 56: {
        // Up to past 500 pieces of 22 bytes.
        const std::uint32_t len = in.pick<std::uint32_t>({0, 3, 4, 5, 22, 23, 24, 30, 45, 64, 11000, 11001, 12000});
        const std::uint32_t type = in.pick<std::uint32_t>({0, 1, 2, 3, 4});
        guarded& text = b.make(len ? len : 1);
        canio_status s = canio_get_extinfo_str(h, type, in.byte() & 7 ? text.text() : nullptr, len);
        FUZZ_CHECK(known_status(s), "canio_get_extinfo_str");
        if (s == CANIO_OK) FUZZ_CHECK(text.terminated(), "canio_get_extinfo_str");
        return "canio_get_extinfo_str";
    }
    case 57: {
        const std::uint32_t size = in.pick<std::uint32_t>({0, 3, 4, 8});
        // The room is at least 4 bytes even when the size passed is 0 or 3, so for those sizes the
        // guards show only writes beyond the fourth byte. A size of 8 gets all 8.
        return status(canio_get_remote_info(h, in.pick<std::uint32_t>({1, 0, 2, word(in)}),
                                            in.byte() & 7 ? b.need<std::uint32_t>(size > 4 ? size : 4) : nullptr,
                                            size),
                      "canio_get_remote_info");
    }
    // Object buffers.
    case 58: (void)canio_objbuf_allocate(h, word(in)); return "canio_objbuf_allocate";
    case 59: return status(canio_objbuf_free(h, signed_word(in)), "canio_objbuf_free", true);
    case 60: return status(canio_objbuf_free_all(h), "canio_objbuf_free_all", true);
    case 61: return status(canio_objbuf_enable(h, signed_word(in)), "canio_objbuf_enable", true);
    case 62: return status(canio_objbuf_disable(h, signed_word(in)), "canio_objbuf_disable", true);
    case 63:
        return status(canio_objbuf_set_filter(h, signed_word(in), word(in), word(in)), "canio_objbuf_set_filter", true);
    case 64: return status(canio_objbuf_set_flags(h, signed_word(in), word(in)), "canio_objbuf_set_flags", true);
    case 65: return status(canio_objbuf_set_period(h, signed_word(in), word(in)), "canio_objbuf_set_period", true);
    case 66:
        return status(canio_objbuf_set_msg_count(h, signed_word(in), word(in)), "canio_objbuf_set_msg_count", true);
    case 67: return status(canio_objbuf_send_burst(h, signed_word(in), word(in)), "canio_objbuf_send_burst", true);
    case 68:
        // The room is 64 bytes whatever the words beside it say, so no such word may lead the
        // library to write past that.
        return status(canio_objbuf_write(h, signed_word(in), word(in), b.maybe(in, 64), word(in), word(in)),
                      "canio_objbuf_write", true);
    // Pins: the fixed readers take 4 bytes, the others a size or length.
    case 69: return status(canio_get_number_of_pins(h, b.maybe(in, 4)), "canio_get_number_of_pins");
    case 70: {
        const std::uint32_t size = size_of_buffer(in);
        return status(canio_get_pin_info(h, word(in), word(in), in.byte() & 7 ? b.need(size) : nullptr, size),
                      "canio_get_pin_info");
    }
    case 71: {
        const std::uint32_t length = size_of_buffer(in);
        // The bytes handed in are the 0xEE fill, not input: the input varies the words, the length
        // and whether there is a buffer.
        return status(canio_set_pin_info(h, word(in), word(in), in.byte() & 7 ? b.need(length) : nullptr, length),
                      "canio_set_pin_info");
    }
    case 72: return status(canio_pin_get_digital(h, word(in), b.maybe(in, 4)), "canio_pin_get_digital");
    case 73: return status(canio_pin_set_digital(h, word(in), word(in)), "canio_pin_set_digital");
    case 74: return status(canio_pin_get_analog(h, word(in), b.maybe(in, 4)), "canio_pin_get_analog");
    case 75: {
        const std::uint32_t bits = word(in);
        float value;
        // Copies the bits and does not convert the number: 0x7FFFFFFF becomes a NaN here, while a
        // cast to float would give 2147483648.0.
        std::memcpy(&value, &bits, sizeof value);  // any bit pattern, NaNs included
        return status(canio_pin_set_analog(h, word(in), value), "canio_pin_set_analog");
    }
    case 76: return status(canio_pin_set_relay(h, word(in), word(in)), "canio_pin_set_relay");
    case 77: return status(canio_confirm_config(h), "canio_confirm_config");
    case 78: return status(canio_pin_get_output_relay(h, word(in), b.maybe(in, 4)), "canio_pin_get_output_relay");
    case 79: return status(canio_pin_get_output_analog(h, word(in), b.maybe(in, 4)), "canio_pin_get_output_analog");
    case 80:
        return status(canio_pin_get_output_digital(h, word(in), b.maybe(in, 4)), "canio_pin_get_output_digital");
    case 81: {
        const std::uint32_t size = size_of_buffer(in);
        return status(canio_pin_get_module_ports(h, word(in), in.byte() & 7 ? b.need(size) : nullptr, size, word(in)),
                      "canio_pin_get_module_ports");
    }
    case 82: {
        const std::uint32_t length = size_of_buffer(in);
        return status(
            canio_pin_set_module_ports(h, word(in), in.byte() & 7 ? b.need(length) : nullptr, length, word(in)),
            "canio_pin_set_module_ports");
    }
    // Scripts and the disk.
    case 83: {
        const std::uint32_t sub = in.pick<std::uint32_t>({2, 4, 6, 0, 1, word(in)});
        const std::int32_t length = in.pick<std::int32_t>({-1, 0, 1, 2, 4, 5, 12, 13, signed_word(in)});
        // The data area holds `length` bytes, and at least the four the
        // answer of sub-command 6 takes.
        const std::size_t room = length > 4 && length < 4096 ? static_cast<std::size_t>(length) : 4;
        return status(canio_script_control(h, word(in), sub, word(in), word(in), word(in),
                                           in.byte() & 7 ? b.need(room) : nullptr, length,
                                           static_cast<std::uint8_t>(in.byte())),
                      "canio_script_control");
    }
    case 84: return status(canio_file_disk_format(h), "canio_file_disk_format");
    case 85: {
        const std::int32_t length = in.pick<std::int32_t>({-1, 0, 1, 4095, 4096, 4097, signed_word(in)});
        // The limit keeps a length such as 0x7FFFFFFF from asking malloc for 2 GB, whose failure
        // would abort the run. Beyond 8192 the length is passed with no room behind it; 4097 still
        // has all its bytes.
        const std::size_t room = length > 0 && length <= 8192 ? static_cast<std::size_t>(length) : 0;
        return status(canio_script_set_envvar(h, word(in), in.byte() & 7 ? b.need(room) : nullptr, length),
                      "canio_script_set_envvar");
    }
    case 86: {
        // Start and length are drawn separately so that their sum also meets the edge: 4092 + 4
        // ends exactly at 4096, while 8 + 4096 runs 8 past it.
        const std::int32_t start = in.pick<std::int32_t>({0, 8, -1, 4092, 4096, 4097, signed_word(in)});
        const std::int32_t length = in.pick<std::int32_t>({0, 4, -1, 4096, 4097, signed_word(in)});
        const std::size_t room = length > 0 && length <= 8192 ? static_cast<std::size_t>(length) : 0;
        return status(canio_script_get_envvar(h, word(in), in.byte() & 7 ? b.need(room) : nullptr, start, length),
                      "canio_script_get_envvar");
    }
    case 87: {
        const std::int32_t length = in.pick<std::int32_t>({0, 4, 10, 24, 25, -1, signed_word(in)});
        // Room is given up to 64 bytes, which covers the listed lengths. A larger one from
        // `signed_word` comes with an empty buffer, where the first byte written hits the guard.
        const std::size_t room = length > 0 && length <= 64 ? static_cast<std::size_t>(length) : 0;
        return status(canio_envvar_get_info(h, word(in), word(in), word(in), in.byte() & 7 ? b.need(room) : nullptr,
                                            length),
                      "canio_envvar_get_info");
    }
    // Reached by 88 alone. It takes no handle and reads no further input.
    default: return status(canio_get_last_error(), "canio_get_last_error");
    }
}

}  // namespace

// Called again and again in one process, so a run must not depend on what the previous one left:
// `fresh_state` puts the shared state back first.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    input in(data, size);
    // The driver holds a reference to the same input the calls are chosen from. Replies and
    // arguments therefore come from one stream, and a request made inside an export moves the
    // place where the next step starts reading.
    scripted_driver driver(in);
    // Has to be set before the opens below: they then succeed without using up input, so even a
    // short input reaches the exports with working handles.
    driver.open_all = true;
    // Taken before the opens, so the heap check in the loop would also show anything they left
    // allocated.
    const std::int64_t baseline = fresh_state(driver);

    handles hs{};
    hs.open[0] = platform::open_device("\\\\.\\fuzz0a.2");
    hs.open[1] = platform::open_device("\\\\.\\fuzz0b.2");
    hs.closed = platform::open_device("\\\\.\\fuzz0c.2");
    // All three handles were open together until here, so the closed value differs from the two
    // that stay open.
    platform::close_device(hs.closed);
    // Counted after the close. An export that opens a device for itself must have closed it again
    // by the time it returns, and one that closes the caller's handle shows up as well.
    const std::size_t open_handles = standin::open_handles();

    // At most 32 calls for one input. A step that begins with the last byte still completes, on
    // zeros; an empty input makes no call.
    for (int step = 0; step < 32 && !in.empty(); ++step) {
        // Declared inside the loop, so one step's buffers are freed before the next step makes its
        // own.
        buffers b;
        const char* where = call_one(in, hs, b);
        b.check(where);
        FUZZ_CHECK(standin::live_allocations() == baseline, where);
        FUZZ_CHECK(standin::open_handles() == open_handles, where);
        // Comes after the checks, so the setting takes effect from the next step's call. About one
        // step in sixteen changes it.
        if (in.below(16) == 0) standin::fail_allocation(in.below(3));
    }
    // The last step may have changed this process-wide setting; putting it back keeps it out of
    // the next input's run.
    standin::fail_allocation(0);
    return 0;
}
