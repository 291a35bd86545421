/*
 * Builds one fixed-size request, exchanges it for a reply held in the same object, and turns the
 * outcome into a library status. Two kinds of failure stay apart: an exchange that fails is
 * reported through translated(false), while a completed one is judged by the status word in the
 * reply. Readers copy the payload out after the exchange, writers fill it before. Null buffers and
 * unusable lengths are refused before any request is sent.
 */
#include "pins/pin_transaction.h"

#include <algorithm>
#include <cstring>

#include "core/device.h"

namespace canio::pins {
namespace {

CANIO_LAYOUT_BEGIN

// IOCTL_CANIO_IO_PIN, 36 bytes, every byte defined when sent. The status is
// sent as 0, so a driver that leaves it alone reports success.
#define CANIO_FIELDS_pin_request(F)                        \
    F(sub_command, u32, 0, 4)                              \
    F(status, i32, 4, 4)  /* device status in the reply */ \
    F(pin, u32, 8, 4)                                      \
    F(item, u32, 12, 4)                                    \
    F(payload, bytes, 16, payload_size)
CANIO_LAYOUT(pin_request, 36);

CANIO_LAYOUT_END

CANIO_REQUEST(IOCTL_CANIO_IO_PIN, 0xA53, 0x8000294c, pin_request, pin_request);

pin_request make_request(std::uint32_t pin, std::uint32_t sub_command, std::uint32_t item) noexcept {
    // The braces zero the status and the whole payload, so a write of 3 bytes sends 17 zero bytes
    // after them rather than leftover stack contents.
    pin_request request{};
    request.sub_command = sub_command;
    request.pin = pin;
    request.item = item;
    return request;
}

// Device statuses -16 to 0, indexed by status + 16.
constexpr canio_status pin_statuses[17] = {
    CANIO_ERR_PARAM,            // -16
    CANIO_ERR_HARDWARE,         // -15
    CANIO_ERR_HARDWARE,         // -14
    CANIO_ERR_HARDWARE,         // -13
    CANIO_ERR_HARDWARE,         // -12
    CANIO_ERR_IO_FAULT,         // -11
    CANIO_ERR_HARDWARE,         // -10
    CANIO_ERR_NOT_IMPLEMENTED,  // -9
    CANIO_ERR_PARAM,            // -8
    CANIO_ERR_IO_INVALID,       // -7
    CANIO_ERR_PARAM,            // -6
    CANIO_ERR_PARAM,            // -5
    CANIO_ERR_PARAM,            // -4
    CANIO_ERR_PARAM,            // -3
    CANIO_ERR_IO_REFUSED,       // -2
    CANIO_ERR_IO_FAIL,          // -1
    CANIO_OK,                   //  0
};

// Sends a request whose reply payload is not read.
canio_status send_and_translate(canio_handle h, pin_request& request) noexcept {
    // Checked before the status word, which may still hold the 0 it was sent with and would
    // translate to CANIO_OK.
    if (!exchange(h, IOCTL_CANIO_IO_PIN, request)) return translated(false);
    return translate_pin_status(request.status);
}

}  // namespace

canio_status translate_pin_status(std::int32_t device_status) noexcept {
    // Keeps the table index within 0 to 16: a status of -17 or 1 has no entry.
    if (device_status < -16 || device_status > 0) return CANIO_ERR_INTERNAL;
    // Status -11 gives index 5, CANIO_ERR_IO_FAULT; status 0 gives index 16, CANIO_OK.
    return pin_statuses[device_status + 16];
}

namespace {

// The reading transaction; inlined into both readers, so that the one of a
// fixed 4-byte output clears and copies with single moves instead of calls.
inline canio_status read_into(canio_handle h, std::uint32_t pin, std::uint32_t sub_command, std::uint32_t item,
                              void* out, std::uint32_t size) noexcept {
    if (!out || size == 0) return CANIO_ERR_PARAM;
    pin_request request = make_request(pin, sub_command, item);
    if (!exchange(h, IOCTL_CANIO_IO_PIN, request)) return translated(false);
    // Comes after the exchange so that a failed one leaves the caller's bytes alone. Clearing all
    // of `size` also zeroes what lies past the payload, and leaves only zeros when the device
    // status is not 0.
    std::memset(out, 0, size);
    if (request.status == 0) std::memcpy(out, request.payload, std::min(size, payload_size));
    return translate_pin_status(request.status);
}

}  // namespace

canio_status read_pins(canio_handle h, std::uint32_t pin, std::uint32_t sub_command, std::uint32_t item,
                       void* out, std::uint32_t size) noexcept {
    return read_into(h, pin, sub_command, item, out, size);
}

canio_status read_pin_word(canio_handle h, std::uint32_t pin, std::uint32_t sub_command, void* out) noexcept {
    return read_into(h, pin, sub_command, 0, out, pin_word_size);
}

canio_status write_pins(canio_handle h, std::uint32_t pin, std::uint32_t sub_command, std::uint32_t item,
                        const void* data, std::uint32_t length) noexcept {
    // The upper bound keeps the copy below inside the 20-byte payload; readers clip a larger size
    // instead.
    if (!data || length == 0 || length > payload_size) return CANIO_ERR_PARAM;
    pin_request request = make_request(pin, sub_command, item);
    std::memcpy(request.payload, data, length);
    return send_and_translate(h, request);
}

canio_status send_pin_value(canio_handle h, std::uint32_t pin, std::uint32_t sub_command,
                            std::uint32_t value) noexcept {
    pin_request request = make_request(pin, sub_command, 0);
    // Fills the first 4 payload bytes in the machine's byte order; the other 16 stay 0.
    std::memcpy(request.payload, &value, sizeof value);
    return send_and_translate(h, request);
}

}  // namespace canio::pins
