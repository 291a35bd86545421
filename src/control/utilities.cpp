// Device utilities: beeper, LEDs, self test, ping, USB throttle, channel
// index and the name of the application using the channel.
#include <cstdint>
#include <cstring>

#include "canio.h"
#include "control/word_requests.h"
#include "core/device.h"
#include "core/export_impl.h"
#include "core/text.h"

namespace canio {
namespace {

CANIO_LAYOUT_BEGIN

// IOCTL_CANIO_BEEP, 40 bytes, zero behind the two words.
#define CANIO_FIELDS_beep_request(F) \
    F(first, u32, 0, 4)              \
    F(second, u32, 4, 4)             \
    F(zero_8, bytes, 8, 32)
CANIO_LAYOUT(beep_request, 40);

// IOCTL_CANIO_USB_THROTTLE, 40 bytes, zero behind the two words.
#define CANIO_FIELDS_throttle_request(F)                 \
    F(value, u32, 0, 4)  /* sent; read back in mode 1 */ \
    F(mode, u32, 4, 4)  /* 0, 1 or 2 */                  \
    F(zero_8, bytes, 8, 32)
CANIO_LAYOUT(throttle_request, 40);

// IOCTL_CANIO_SET_APP_NAME, 65 bytes: a terminated name of at most 63
// characters; byte 64 carries nothing.
#define CANIO_FIELDS_app_name_request(F) \
    F(name, text, 0, 64)                 \
    F(not_set_64, u8, 64, 1)
CANIO_LAYOUT(app_name_request, 65);

CANIO_LAYOUT_END

CANIO_REQUEST(IOCTL_CANIO_BEEP, 0xa1b, 0x8000286c, beep_request, beep_request);
CANIO_REQUEST(IOCTL_CANIO_CONTROL_LEDS, 0xa18, 0x80002860, word_pair_request, word_pair_request);
CANIO_REQUEST(IOCTL_CANIO_SELF_TEST, 0xa1c, 0x80002870, word_request, word_request);
CANIO_REQUEST(IOCTL_CANIO_PING_REQUEST, 0xa3c, 0x800028f0, word_pair_request, word_pair_request);
CANIO_REQUEST(IOCTL_CANIO_PING_GET_LATEST, 0xa3d, 0x800028f4, word_pair_request, word_pair_request);
CANIO_REQUEST(IOCTL_CANIO_USB_THROTTLE, 0xa1a, 0x80002868, throttle_request, throttle_request);
CANIO_REQUEST(IOCTL_CANIO_SET_CHANNEL_INDEX, 0x824, 0x80002090, word_request, word_request);
CANIO_REQUEST(IOCTL_CANIO_SET_APP_NAME, 0x825, 0x80002094, app_name_request, app_name_request);

constexpr std::uint32_t throttle_set = 0;
constexpr std::uint32_t throttle_read_back = 1;
constexpr std::uint32_t throttle_modes = 3;

}  // namespace
}  // namespace canio

using namespace canio;

extern "C" canio_status CANIO_CALL CANIO_EXPORT_IMPL(canio_beep)(canio_handle h, std::uint32_t first,
                                                       std::uint32_t second) noexcept {
    beep_request request{};
    request.first = first;
    request.second = second;
    return plain(exchange(h, IOCTL_CANIO_BEEP, request));
}

extern "C" canio_status CANIO_CALL CANIO_EXPORT_IMPL(canio_control_leds)(canio_handle h, std::uint32_t first,
                                                               std::uint32_t second) noexcept {
    return send_pair(h, IOCTL_CANIO_CONTROL_LEDS, first, second);
}

// The result word is written whatever the outcome: 0 unless the driver wrote.
extern "C" canio_status CANIO_CALL CANIO_EXPORT_IMPL(canio_self_test)(canio_handle h, std::uint32_t* result) noexcept {
    word_request request{0};
    bool ok = exchange(h, IOCTL_CANIO_SELF_TEST, request);
    *result = request.word;
    return plain(ok);
}

extern "C" canio_status CANIO_CALL CANIO_EXPORT_IMPL(canio_ping_request)(canio_handle h, std::uint32_t* ping) noexcept {
    word_pair_request reply{};
    bool ok = exchange(h, IOCTL_CANIO_PING_REQUEST, reply);
    put_optional(ping, reply.first);
    return plain(ok);
}

extern "C" canio_status CANIO_CALL CANIO_EXPORT_IMPL(canio_ping_get_latest)(canio_handle h, std::uint32_t* first,
                                                                  std::uint32_t* second) noexcept {
    word_pair_request reply{};
    bool ok = exchange(h, IOCTL_CANIO_PING_GET_LATEST, reply);
    put_optional(first, reply.first);
    put_optional(second, reply.second);
    return plain(ok);
}

extern "C" canio_status CANIO_CALL CANIO_EXPORT_IMPL(canio_set_usb_throttle)(canio_handle h, std::uint32_t value) noexcept {
    throttle_request request{};
    request.value = value;
    request.mode = throttle_set;
    return plain(exchange(h, IOCTL_CANIO_USB_THROTTLE, request));
}

// The mode is checked before the value pointer is used at all.
extern "C" canio_status CANIO_CALL CANIO_EXPORT_IMPL(canio_usb_throttle_ex)(canio_handle h, std::uint32_t* value,
                                                                  std::uint32_t mode) noexcept {
    if (mode >= throttle_modes) return CANIO_ERR_RANGE;
    throttle_request request{};
    request.value = *value;
    request.mode = mode;
    if (!exchange(h, IOCTL_CANIO_USB_THROTTLE, request)) return CANIO_FAIL;
    if (mode == throttle_read_back) *value = request.value;
    return CANIO_OK;
}

extern "C" canio_status CANIO_CALL CANIO_EXPORT_IMPL(canio_set_channel_index)(canio_handle h, std::uint32_t index) noexcept {
    return send_word(h, IOCTL_CANIO_SET_CHANNEL_INDEX, index);
}

// A null name is the empty name; a longer one is cut to 63 characters. The
// caller's string is read no further than that.
extern "C" canio_status CANIO_CALL CANIO_EXPORT_IMPL(canio_set_app_name)(canio_handle h, const char* name) noexcept {
    app_name_request request;
    clear(request);
    if (name) copy_bytes<sizeof request.name - 1>(request.name, name, bounded_length(name, sizeof request.name - 1));
    return plain(exchange(h, IOCTL_CANIO_SET_APP_NAME, request));
}
