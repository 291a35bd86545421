// Events and notifications: the library hands the caller's event handle
// values to the driver and never waits on, signals or closes them.
#include <cstdint>

#include "canio.h"
#include "control/word_requests.h"
#include "core/device.h"

namespace canio {
namespace {

CANIO_REQUEST(IOCTL_CANIO_SET_NOTIFICATION_EVENT, 0x821, 0x80002084);     // notification_event_request
CANIO_REQUEST(IOCTL_CANIO_SET_EXT_NOTIFICATION, 0xa01, 0x80002804);       // ext_notification_request
CANIO_REQUEST(IOCTL_CANIO_SET_EXIT_EVENT, 0xa39, 0x800028e4);             // exit_event_request
CANIO_REQUEST(IOCTL_CANIO_SUBSCRIBE_DEVICE_MESSAGES, 0xa34, 0x800028d0);  // subscription_request
CANIO_REQUEST(IOCTL_CANIO_REQUEST_STATISTIC, 0x80b, 0x8000202c);          // no buffers

CANIO_LAYOUT_BEGIN

// IOCTL_CANIO_SET_NOTIFICATION_EVENT, 12 bytes.
struct notification_event_request {
    std::uint64_t event;     // 0
    std::uint32_t selector;  // 8
};
CANIO_SIZE(notification_event_request, 12);
CANIO_AT(notification_event_request, event, 0);
CANIO_AT(notification_event_request, selector, 8);

// IOCTL_CANIO_SET_EXT_NOTIFICATION, 48 bytes: the first two arguments are
// stored exchanged.
struct ext_notification_request {
    std::uint64_t n2;  //  0
    std::uint64_t n1;  //  8
    std::uint64_t n3;  // 16
    std::uint64_t n4;  // 24
    std::uint64_t n5;  // 32
    std::uint64_t n6;  // 40
};
CANIO_SIZE(ext_notification_request, 48);
CANIO_AT(ext_notification_request, n2, 0);
CANIO_AT(ext_notification_request, n1, 8);
CANIO_AT(ext_notification_request, n3, 16);
CANIO_AT(ext_notification_request, n4, 24);
CANIO_AT(ext_notification_request, n5, 32);
CANIO_AT(ext_notification_request, n6, 40);

// IOCTL_CANIO_SET_EXIT_EVENT, 32 bytes, zero behind the handle.
struct exit_event_request {
    std::uint64_t event;      // 0
    std::uint8_t zero_8[24];  // 8
};
CANIO_SIZE(exit_event_request, 32);
CANIO_AT(exit_event_request, event, 0);
CANIO_AT(exit_event_request, zero_8, 8);

// IOCTL_CANIO_SUBSCRIBE_DEVICE_MESSAGES, 24 bytes.
struct subscription_request {
    std::uint32_t first;         // 0
    std::uint32_t second;        // 4
    std::uint8_t not_set_8[16];  // 8
};
CANIO_SIZE(subscription_request, 24);
CANIO_AT(subscription_request, first, 0);
CANIO_AT(subscription_request, second, 4);
CANIO_AT(subscription_request, not_set_8, 8);

CANIO_LAYOUT_END

}  // namespace
}  // namespace canio

using namespace canio;

extern "C" CANIO_API canio_status CANIO_CALL canio_set_notification_event(canio_handle h, std::uint64_t event,
                                                                         std::uint32_t selector) noexcept {
    notification_event_request request{event, selector};
    return plain(exchange(h, IOCTL_CANIO_SET_NOTIFICATION_EVENT, request));
}

extern "C" CANIO_API canio_status CANIO_CALL canio_set_ext_notification(canio_handle h, std::uint64_t n1,
                                                                       std::uint64_t n2, std::uint64_t n3,
                                                                       std::uint64_t n4, std::uint64_t n5,
                                                                       std::uint64_t n6) noexcept {
    ext_notification_request request{n2, n1, n3, n4, n5, n6};
    return plain(exchange(h, IOCTL_CANIO_SET_EXT_NOTIFICATION, request));
}

extern "C" CANIO_API canio_status CANIO_CALL canio_set_exit_event(canio_handle h, std::uint64_t event) noexcept {
    exit_event_request request{};
    request.event = event;
    return plain(exchange(h, IOCTL_CANIO_SET_EXIT_EVENT, request));
}

extern "C" CANIO_API canio_status CANIO_CALL canio_device_messages_subscription(canio_handle h, std::uint32_t first,
                                                                               std::uint32_t second) noexcept {
    subscription_request request{};
    request.first = first;
    request.second = second;
    return translated(exchange(h, IOCTL_CANIO_SUBSCRIBE_DEVICE_MESSAGES, request));
}

extern "C" CANIO_API canio_status CANIO_CALL canio_request_statistic(canio_handle h) noexcept {
    return send_signal(h, IOCTL_CANIO_REQUEST_STATISTIC);
}
