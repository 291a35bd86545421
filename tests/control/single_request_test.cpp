// Every channel-control export that makes one request, as a table: the
// request it sends (code, buffers, bytes), and what it returns and writes
// when the driver completes the request and when it fails it.
//
// The failing run fails the request with ERROR_GEN_FAILURE (31) after the
// device has still copied its reply bytes, as a driver's warning status
// does: so an out-argument written only on success shows `unset`, one
// written whatever the outcome shows the reply, and a translated result
// shows 203 where a plain one shows -1.
#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <iterator>
#include <tuple>

#include "control/control_test.h"
#include "support/bytes_assert.h"
#include "support/request_codes.h"

namespace canio::test {
namespace {

constexpr std::uint32_t failure = 31;  // ERROR_GEN_FAILURE
// The last-error table maps system error 31 to this status. A row that expects it after a failure
// proves that the export returned the translated error and not the plain CANIO_FAIL.
constexpr std::int64_t translated_failure = CANIO_ERR_HARDWARE;

// One row of the table. The rows are filled by position, so the order of these fields must match
// the order in which each row lists its values; a new field means touching the rows as well.
struct single_request {
    const char* name;
    // Hides the differing signatures of the exports behind one shape: it takes the open handle,
    // supplies fixed arguments and returns the result together with the words that the export left
    // in its out-arguments.
    std::function<outcome(canio_handle)> call;
    std::uint32_t code;
    const char* buffers;  // as describe() writes them
    // The input bytes as they were when the request was made. It stays empty where the input
    // buffer is null, even if the request has an output buffer, as for get_output_mode.
    bytes sent;
    // Copied into the output buffer in the completing and in the failing run alike. Left empty, it
    // stands for a driver that writes nothing, so what comes back is what the library itself had
    // put in the buffer.
    bytes reply;
    outcome completed;
    // Differs from `completed` in more than the status only where the export withholds its
    // out-arguments on failure: get_chip_param leaves `unset` in its words, while
    // get_transceiver_mode still hands over 0xB4 and 0xB8.
    outcome failed;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// row type. Without it a failing test would print the parameter as raw bytes, since the row has no
// stream operator.
void PrintTo(const single_request& row, std::ostream* os) { *os << row.name; }

const outcome ok{CANIO_OK, {}};
const outcome fail{CANIO_FAIL, {}};
// Expected text for a request that passes neither buffer: both pointers null and both lengths 0. A
// row with this text also has empty `sent` bytes.
constexpr const char* no_buffers = "in null/0 out null/0";

// For exports without out-arguments, and for calls that pass null pointers: the list of words
// stays empty, so only the result is compared.
outcome status(canio_status s) { return {s, {}}; }

// Calls an export whose arguments after the handle are N word pointers, each
// starting out `unset`, and returns the result with the words it left.
template <std::size_t N, class Export>
outcome with_outs(Export call, canio_handle h) {
    std::array<std::uint32_t, N> outs;
    outs.fill(unset);
    // std::apply turns the array into N separate references and the lambda passes the address of
    // each one. N must equal the number of pointers the export takes after the handle, or the call
    // does not compile; with_outs<2> calls call(h, &outs[0], &outs[1]).
    canio_status s = std::apply([&](auto&... out) { return call(h, &out...); }, outs);
    // Copies the words in argument order, so a row lists its expected values in the order of the
    // export's parameters, not by their offsets in the reply.
    return {s, {outs.begin(), outs.end()}};
}

// The caller's status buffer: word 0 for the library to clear, word 4 its own.
outcome check_queue_status(canio_handle h) {
    // Starting word 0 at `unset` makes the clearing visible. The request must carry 0 at offset 0
    // and 0x1234 at offset 4, and when the driver writes nothing the caller gets back {0, 0x1234},
    // whether the request completes or fails.
    std::uint32_t words[2] = {unset, 0x1234};
    canio_status s = canio_check_queue_status(h, words);
    return {s, {words[0], words[1]}};
}

// A buffer is written as its size followed by values at byte offsets: buffer(12).u32(4, 7).u32(8,
// 8) is twelve bytes with 7 at offset 4, 8 at offset 8 and the word at offset 0 left at zero.
// Where an export passes on only part of a reply, the row gives the other words distinct values
// too, so that a word taken from the wrong offset shows up.
const std::vector<single_request> rows = {
    // Bus activation and bit timing.
    {"activate_channel", [](canio_handle h) { return status(canio_activate_channel(h)); },
     IOCTL_CANIO_ACTIVATE_CHANNEL, no_buffers, {}, {}, ok, fail},
    {"deactivate_channel", [](canio_handle h) { return status(canio_deactivate_channel(h)); },
     IOCTL_CANIO_DEACTIVATE_CHANNEL, no_buffers, {}, {}, ok, fail},
    {"set_bitrate", [](canio_handle h) { return status(canio_set_bitrate(h, 0x11111111, 0x22222222)); },
     IOCTL_CANIO_SET_BITRATE, "in 8 out 8", buffer(8).u32(0, 0x11111111).u32(4, 0x22222222), {}, ok, fail},
    {"set_chip_param", [](canio_handle h) { return status(canio_set_chip_param(h, 1, 2, 3, 4, 5)); },
     IOCTL_CANIO_SET_CHIP_PARAM, "in 24 out 24", buffer(24).u32(0, 1).u32(4, 2).u32(8, 3).u32(12, 4).u32(16, 5), {}, ok, fail},
    {"get_chip_param", [](canio_handle h) { return with_outs<5>(canio_get_chip_param, h); },
     IOCTL_CANIO_GET_CHIP_PARAM, "in 24 out 24", buffer(24),
     buffer(24).u32(0, 0xA1).u32(4, 0xA2).u32(8, 0xA3).u32(12, 0xA4).u32(16, 0xA5).u32(20, 0xA6),
     {CANIO_OK, {0xA1, 0xA2, 0xA3, 0xA4, 0xA5}}, {CANIO_FAIL, {unset, unset, unset, unset, unset}}},
    {"set_output_mode", [](canio_handle h) { return status(canio_set_output_mode(h, 0x5A)); },
     IOCTL_CANIO_SET_OUTPUT_MODE, "in 4 out 4", buffer(4).u32(0, 0x5A), {}, ok, fail},
    {"get_output_mode", [](canio_handle h) { return with_outs<1>(canio_get_output_mode, h); },
     IOCTL_CANIO_GET_OUTPUT_MODE, "in null/0 out 4", {}, buffer(4).u32(0, 0x77), {CANIO_OK, {0x77}}, {CANIO_FAIL, {unset}}},
    {"set_channel_mode", [](canio_handle h) { return status(canio_set_channel_mode(h, 3, 4)); },
     IOCTL_CANIO_SET_CHANNEL_MODE, "in 8 out 8", buffer(8).u32(0, 3).u32(4, 4), {}, ok, fail},
    {"set_receive_mode", [](canio_handle h) { return status(canio_set_receive_mode(h, 5, 6)); },
     IOCTL_CANIO_SET_RECEIVE_MODE, "in 8 out 8", buffer(8).u32(0, 5).u32(4, 6), {}, ok, fail},
    {"set_txecho", [](canio_handle h) { return status(canio_set_txecho(h, 0xEC)); },
     IOCTL_CANIO_SET_TXECHO, "in 16 out 16", buffer(16).u32(0, 0xEC), {}, ok, fail},
    {"set_transceiver_mode", [](canio_handle h) { return status(canio_set_transceiver_mode(h, 7, 8)); },
     IOCTL_CANIO_SET_TRANSCEIVER_MODE, "in 12 out 12", buffer(12).u32(4, 7).u32(8, 8), {}, ok, fail},
    {"get_transceiver_mode", [](canio_handle h) { return with_outs<2>(canio_get_transceiver_mode, h); },
     IOCTL_CANIO_GET_TRANSCEIVER_MODE, "in 12 out 12", buffer(12), buffer(12).u32(0, 0xB0).u32(4, 0xB4).u32(8, 0xB8),
     {CANIO_OK, {0xB4, 0xB8}}, {CANIO_FAIL, {0xB4, 0xB8}}},
    {"get_transceiver_mode_without_out_arguments",
     [](canio_handle h) { return status(canio_get_transceiver_mode(h, nullptr, nullptr)); },
     IOCTL_CANIO_GET_TRANSCEIVER_MODE, "in 12 out 12", buffer(12), buffer(12).u32(4, 0xB4), ok, fail},
    {"get_transceiver_info", [](canio_handle h) { return with_outs<2>(canio_get_transceiver_info, h); },
     IOCTL_CANIO_GET_TRANSCEIVER_INFO, "in 32 out 32", buffer(32), buffer(32).u32(0, 0xC0).u32(4, 0xC4).u32(8, 0xC8),
     {CANIO_OK, {0xC0, 0xC4}}, {CANIO_FAIL, {0xC0, 0xC4}}},
    {"get_transceiver_info_second_only",
     [](canio_handle h) {
         // With the first pointer null, `b` must still receive the word at offset 4 (0xC4) and not
         // slide to the one at offset 0 (0xC0). It is written in the failing run as well, as in
         // the row above.
         std::uint32_t b = unset;
         canio_status s = canio_get_transceiver_info(h, nullptr, &b);
         return outcome{s, {b}};
     },
     IOCTL_CANIO_GET_TRANSCEIVER_INFO, "in 32 out 32", buffer(32), buffer(32).u32(0, 0xC0).u32(4, 0xC4),
     {CANIO_OK, {0xC4}}, {CANIO_FAIL, {0xC4}}},
    {"request_chip_state", [](canio_handle h) { return status(canio_request_chip_state(h)); },
     IOCTL_CANIO_REQUEST_CHIP_STATE, no_buffers, {}, {}, ok, fail},
    // The open mode reports only a refusal in the reply's word 12; a failed
    // request is not reported.
    {"set_open_mode_taken",
     [](canio_handle h) {
         // This export takes a channel record, not a bare handle, so the row wraps the handle in
         // an otherwise zeroed one. The flag 0x0F goes out at offset 0 with a 1 at offset 4, and a
         // reply whose word 12 is 0 counts as accepted.
         canio_channel_entry record{};
         record.handle = h;
         return status(canio_set_open_mode(&record, 0x0F));
     },
     IOCTL_CANIO_OPEN_MODE, "in 48 out 48", buffer(48).u32(0, 0x0F).u32(4, 1), buffer(48), ok, ok},
    {"set_open_mode_refused",
     [](canio_handle h) {
         // The same call, but word 12 of the reply is 3, which makes a completed request return
         // CANIO_FAIL. In the failing run the same 3 is copied back and the result is still
         // CANIO_OK, so the word counts only after a completed request.
         canio_channel_entry record{};
         record.handle = h;
         return status(canio_set_open_mode(&record, 0x0F));
     },
     IOCTL_CANIO_OPEN_MODE, "in 48 out 48", buffer(48).u32(0, 0x0F).u32(4, 1), buffer(48).u32(12, 3), fail, ok},

    // Acceptance filters.
    {"reset_acceptance_flag_clear", [](canio_handle h) { return status(canio_reset_acceptance(h, 0)); },
     IOCTL_CANIO_RESET_ACCEPTANCE, no_buffers, {}, {}, ok, fail},
    {"reset_acceptance_flag_set", [](canio_handle h) { return status(canio_reset_acceptance(h, 2)); },
     IOCTL_CANIO_RESET_ACCEPTANCE_FLAGGED, no_buffers, {}, {}, ok, fail},
    {"set_acceptance_range_bounds_in_argument_order",
     [](canio_handle h) { return status(canio_set_acceptance_range(h, 9, 3, 0)); },
     IOCTL_CANIO_SET_ACCEPTANCE_RANGE, "in 8 out 8", buffer(8).u32(0, 9).u32(4, 3), {}, ok, fail},
    {"set_acceptance_range_flagged",
     [](canio_handle h) { return status(canio_set_acceptance_range(h, 0, 0x7FFFFFFF, 1)); },
     IOCTL_CANIO_SET_ACCEPTANCE_RANGE_FLAGGED, "in 8 out 8", buffer(8).u32(0, 0).u32(4, 0x7FFFFFFF), {}, ok, fail},

    // Receive and transmit queues.
    {"flush_rx_queue", [](canio_handle h) { return status(canio_flush_rx_queue(h)); },
     IOCTL_CANIO_FLUSH_RX_QUEUE, no_buffers, {}, {}, ok, fail},
    {"flush_tx_queue", [](canio_handle h) { return status(canio_flush_tx_queue(h)); },
     IOCTL_CANIO_FLUSH_TX_QUEUE, no_buffers, {}, {}, ok, fail},
    {"set_rx_queue_size", [](canio_handle h) { return status(canio_set_rx_queue_size(h, 1000)); },
     IOCTL_CANIO_SET_RX_QUEUE_SIZE, "in 4 out 4", buffer(4).u32(0, 1000), {}, ok, fail},
    {"get_rx_queue_level", [](canio_handle h) { return outcome{canio_get_rx_queue_level(h), {}}; },
     IOCTL_CANIO_GET_RX_QUEUE_LEVEL, "in 4 out 4", buffer(4), buffer(4).u32(0, 42), {42, {}}, {-1, {}}},
    {"map_rx_queue",
     [](canio_handle h) {
         // The export returns a pointer. It goes through uintptr_t into the signed 64-bit result
         // so that it can be compared with the address in the reply, 0x00007FF612340000; a null
         // pointer after a failure becomes 0.
         auto address = reinterpret_cast<std::uintptr_t>(canio_map_rx_queue(h));
         return outcome{static_cast<std::int64_t>(address), {}};
     },
     IOCTL_CANIO_MAP_RX_QUEUE, "in 8 out 8", buffer(8), buffer(8).u64(0, 0x00007FF612340000), {0x00007FF612340000, {}},
     {0, {}}},
    {"lock_queue", [](canio_handle h) { return status(canio_lock_queue(h)); },
     IOCTL_CANIO_LOCK_QUEUE, no_buffers, {}, {}, ok, fail},
    {"unlock_queue", [](canio_handle h) { return status(canio_unlock_queue(h)); },
     IOCTL_CANIO_UNLOCK_QUEUE, no_buffers, {}, {}, ok, fail},
    {"check_queue_status", check_queue_status,
     IOCTL_CANIO_CHECK_QUEUE_STATUS, "in 8 out 8", buffer(8).u32(4, 0x1234), buffer(8).u32(0, 0xD0).u32(4, 0xD4),
     {CANIO_OK, {0xD0, 0xD4}}, {CANIO_FAIL, {0xD0, 0xD4}}},
    {"check_queue_status_without_reply", check_queue_status,
     IOCTL_CANIO_CHECK_QUEUE_STATUS, "in 8 out 8", buffer(8).u32(4, 0x1234), {}, {CANIO_OK, {0, 0x1234}}, {CANIO_FAIL, {0, 0x1234}}},
    {"tx_interval",
     [](canio_handle h) {
         // An in-out word: 0x100 goes out at offset 0, and 0x180 replaces it when the request
         // completes. On failure the caller keeps 0x100 although the reply was copied, so the
         // library must work on a buffer of its own. The second reply word, 5, is not handed to
         // the caller.
         std::uint32_t interval = 0x100;
         canio_status s = canio_tx_interval(h, &interval);
         return outcome{s, {interval}};
     },
     IOCTL_CANIO_TX_INTERVAL, "in 16 out 16", buffer(16).u32(0, 0x100), buffer(16).u32(0, 0x180).u32(4, 0x5),
     {CANIO_OK, {0x180}}, {CANIO_FAIL, {0x100}}},

    // Clock and timers.
    {"read_clock", [](canio_handle h) { return with_outs<1>(canio_read_clock, h); },
     IOCTL_CANIO_READ_CLOCK, "in 44 out 44", buffer(44), buffer(44).u32(0, 0x12345678).u32(4, 9),
     {CANIO_OK, {0x12345678}}, {CANIO_FAIL, {unset}}},
    // The request is made before the pointer is looked at.
    {"read_clock_without_out_argument", [](canio_handle h) { return status(canio_read_clock(h, nullptr)); },
     IOCTL_CANIO_READ_CLOCK, "in 44 out 44", buffer(44), buffer(44).u32(0, 0x12345678), fail, fail},
    {"reset_clock", [](canio_handle h) { return status(canio_reset_clock(h)); },
     IOCTL_CANIO_RESET_CLOCK, no_buffers, {}, {}, ok, fail},
    {"set_timer_rate", [](canio_handle h) { return status(canio_set_timer_rate(h, 0x3E8)); },
     IOCTL_CANIO_SET_TIMER_RATE, "in 4 out 4", buffer(4).u32(0, 0x3E8), {}, ok, fail},
    {"read_treflist",
     [](canio_handle h) {
         // 64 words of 4 bytes make the 256 bytes of the expected output buffer, so the last word,
         // list[63], lies at offset 252.
         std::uint32_t list[64];
         std::fill(std::begin(list), std::end(list), unset);
         // The size is given in bytes, 256, and not as the number of words.
         canio_status s = canio_read_treflist(h, list, sizeof list);
         // The first and last words show that the copy reaches both ends of the list. Both stay
         // `unset` in the failing run even though the driver wrote its reply, so the caller's list
         // is filled only after success.
         return outcome{s, {list[0], list[63]}};
     },
     IOCTL_CANIO_READ_TREFLIST, "in null/0 out 256", {}, buffer(256).u32(0, 0xE0).u32(252, 0xEFC),
     {CANIO_OK, {0xE0, 0xEFC}}, {translated_failure, {unset, unset}}},

    // Events and notifications.
    {"set_notification_event",
     [](canio_handle h) { return status(canio_set_notification_event(h, 0x1122334455667788, 7)); },
     IOCTL_CANIO_SET_NOTIFICATION_EVENT, "in 12 out 12", buffer(12).u64(0, 0x1122334455667788).u32(8, 7), {}, ok, fail},
    {"set_ext_notification_first_two_exchanged",
     [](canio_handle h) { return status(canio_set_ext_notification(h, 1, 2, 3, 4, 5, 0xF00000000000000F)); },
     IOCTL_CANIO_SET_EXT_NOTIFICATION, "in 48 out 48",
     buffer(48).u64(0, 2).u64(8, 1).u64(16, 3).u64(24, 4).u64(32, 5).u64(40, 0xF00000000000000F), {}, ok, fail},
    {"set_exit_event", [](canio_handle h) { return status(canio_set_exit_event(h, 0xAABBCCDD00112233)); },
     IOCTL_CANIO_SET_EXIT_EVENT, "in 32 out 32", buffer(32).u64(0, 0xAABBCCDD00112233), {}, ok, fail},
    {"device_messages_subscription_translated",
     [](canio_handle h) { return status(canio_device_messages_subscription(h, 0x10, 0x20)); },
     IOCTL_CANIO_SUBSCRIBE_DEVICE_MESSAGES, "in 24 out 24", buffer(24).u32(0, 0x10).u32(4, 0x20), {}, ok, status(CANIO_ERR_HARDWARE)},
    {"request_statistic", [](canio_handle h) { return status(canio_request_statistic(h)); },
     IOCTL_CANIO_REQUEST_STATISTIC, no_buffers, {}, {}, ok, fail},

    // Device utilities.
    {"beep", [](canio_handle h) { return status(canio_beep(h, 440, 100)); },
     IOCTL_CANIO_BEEP, "in 40 out 40", buffer(40).u32(0, 440).u32(4, 100), {}, ok, fail},
    {"control_leds", [](canio_handle h) { return status(canio_control_leds(h, 1, 2)); },
     IOCTL_CANIO_CONTROL_LEDS, "in 8 out 8", buffer(8).u32(0, 1).u32(4, 2), {}, ok, fail},
    {"self_test", [](canio_handle h) { return with_outs<1>(canio_self_test, h); },
     IOCTL_CANIO_SELF_TEST, "in 4 out 4", buffer(4), buffer(4).u32(0, 0x5E1F), {CANIO_OK, {0x5E1F}}, {CANIO_FAIL, {0x5E1F}}},
    // The request word is zeroed, so a driver that writes nothing gives 0.
    {"self_test_without_reply", [](canio_handle h) { return with_outs<1>(canio_self_test, h); },
     IOCTL_CANIO_SELF_TEST, "in 4 out 4", buffer(4), {}, {CANIO_OK, {0}}, {CANIO_FAIL, {0}}},
    {"ping_request", [](canio_handle h) { return with_outs<1>(canio_ping_request, h); },
     IOCTL_CANIO_PING_REQUEST, "in 8 out 8", buffer(8), buffer(8).u32(0, 0x91).u32(4, 0x92), {CANIO_OK, {0x91}},
     {CANIO_FAIL, {0x91}}},
    {"ping_request_without_out_argument", [](canio_handle h) { return status(canio_ping_request(h, nullptr)); },
     IOCTL_CANIO_PING_REQUEST, "in 8 out 8", buffer(8), buffer(8).u32(0, 0x91), ok, fail},
    {"ping_get_latest", [](canio_handle h) { return with_outs<2>(canio_ping_get_latest, h); },
     IOCTL_CANIO_PING_GET_LATEST, "in 8 out 8", buffer(8), buffer(8).u32(0, 0x93).u32(4, 0x94), {CANIO_OK, {0x93, 0x94}},
     {CANIO_FAIL, {0x93, 0x94}}},
    {"ping_get_latest_without_out_arguments",
     [](canio_handle h) { return status(canio_ping_get_latest(h, nullptr, nullptr)); },
     IOCTL_CANIO_PING_GET_LATEST, "in 8 out 8", buffer(8), buffer(8).u32(0, 0x93), ok, fail},
    {"set_usb_throttle", [](canio_handle h) { return status(canio_set_usb_throttle(h, 0x64)); },
     IOCTL_CANIO_USB_THROTTLE, "in 40 out 40", buffer(40).u32(0, 0x64), buffer(40).u32(0, 0x99), ok, fail},
    {"usb_throttle_ex_mode_1",
     [](canio_handle h) {
         // The value travels both ways and the mode, 1, goes out at offset 4. On success 0x64
         // becomes the 0x99 of the reply, and on failure it stays 0x64. The set_usb_throttle row
         // above uses the same request code with 0 at offset 4 and has no way to return the reply.
         std::uint32_t value = 0x64;
         canio_status s = canio_usb_throttle_ex(h, &value, 1);
         return outcome{s, {value}};
     },
     IOCTL_CANIO_USB_THROTTLE, "in 40 out 40", buffer(40).u32(0, 0x64).u32(4, 1), buffer(40).u32(0, 0x99),
     {CANIO_OK, {0x99}}, {CANIO_FAIL, {0x64}}},
    {"set_channel_index", [](canio_handle h) { return status(canio_set_channel_index(h, 3)); },
     IOCTL_CANIO_SET_CHANNEL_INDEX, "in 4 out 4", buffer(4).u32(0, 3), {}, ok, fail},
    {"set_app_name", [](canio_handle h) { return status(canio_set_app_name(h, "host app")); },
     IOCTL_CANIO_SET_APP_NAME, "in 65 out 65", buffer(65).text(0, "host app"), {}, ok, fail},
};

// Runs each row through both tests below, so adding a row to the table is enough to cover the
// completing and the failing case of an export.
class SingleRequest : public StandinTest, public ::testing::WithParamInterface<single_request> {
protected:
    // Runs the row's export against a device that answers its request with
    // the row's reply bytes and the given error.
    void run(std::uint32_t error) {
        const single_request& row = GetParam();
        standin::reset();
        // The device has to exist before the handle is opened on it. Only the row's own code is
        // set up here, with the error and the reply bytes together, which is what lets a failing
        // request still write its output buffer.
        standin::add_device(channel_path).on(row.code, standin::reply{error, row.reply});
        // The transcript is expected to hold a single call further down, so this open must not be
        // counted among the recorded calls.
        canio_handle h = open_instance(channel_path);

        // The result is kept and compared last, so that a wrong request is reported ahead of the
        // wrong result it may have caused.
        outcome got = row.call(h);

        // snprintf never writes past the array; a line too long for it would be cut and then fail
        // the comparison below.
        char expected_line[160];
        // The line ends in "ok" when the error is 0 and otherwise in the decimal error, so the
        // failing run expects "-> 31".
        std::snprintf(expected_line, sizeof expected_line, "request %s 0x%08x %s -> %s", channel_path.c_str(),
                      row.code, row.buffers, error ? std::to_string(error).c_str() : "ok");
        const auto& t = standin::transcript();
        // Has to be an ASSERT: it leaves the function before t[0] is read from an empty
        // transcript. It also catches an export that makes a second request, and the message lists
        // the requests that were made.
        ASSERT_EQ(t.size(), 1u) << ::testing::PrintToString(requests_made());
        EXPECT_EQ(describe(t[0]), expected_line);
        // The text line covers only the path, code, buffer lengths and result, so the contents are
        // compared separately. `sent` is the input as it was before the reply: get_chip_param
        // expects zeros here although its buffer later holds 0xA1 and up.
        EXPECT_BYTES(row.sent, t[0].sent);
        EXPECT_EQ(got, error ? row.failed : row.completed);
    }
};

TEST_P(SingleRequest, WhenTheDriverCompletesTheRequest) { run(0); }

TEST_P(SingleRequest, WhenTheDriverFailsTheRequest) { run(failure); }

// The row's name becomes the last part of the test name. GoogleTest accepts only letters, digits
// and underscores there and needs each name to be unique within the suite, so a new row has to
// follow both rules.
INSTANTIATE_TEST_SUITE_P(Exports, SingleRequest, ::testing::ValuesIn(rows),
                         [](const ::testing::TestParamInfo<single_request>& row) {
                             return std::string(row.param.name);
                         });

}  // namespace
}  // namespace canio::test
