// Events and notifications: the library hands the caller's event handle
// values to the driver and never waits on, signals or closes them.
#include <cstdint>

#include "canio.h"
#include "control/word_requests.h"
#include "core/device.h"
#include "core/export_impl.h"

namespace canio {
namespace {

// Passes event values and subscription words to the driver, one request per call, and returns the
// outcome as a canio_status. A function with arguments beyond the handle lays them out in a local
// block, runs exchange() on it and drops whatever comes back in it. The block lives only as long
// as the call and no event value is recorded here, so nothing here can later undo or repeat a
// registration.
CANIO_LAYOUT_BEGIN

// IOCTL_CANIO_SET_NOTIFICATION_EVENT, 12 bytes.
#define CANIO_FIELDS_notification_event_request(F) \
    F(event, u64, 0, 8)                            \
    F(selector, u32, 8, 4)
CANIO_LAYOUT(notification_event_request, 12);

// IOCTL_CANIO_SET_EXT_NOTIFICATION, 48 bytes: the first two arguments are
// stored exchanged.
#define CANIO_FIELDS_ext_notification_request(F) \
    F(n2, u64, 0, 8)                             \
    F(n1, u64, 8, 8)                             \
    F(n3, u64, 16, 8)                            \
    F(n4, u64, 24, 8)                            \
    F(n5, u64, 32, 8)                            \
    F(n6, u64, 40, 8)
// With n1 = 10 and n2 = 20 the block starts with 20 at offset 0 and 10 at offset 8; n3 to n6
// follow in argument order.
CANIO_LAYOUT(ext_notification_request, 48);

// IOCTL_CANIO_SET_EXIT_EVENT, 32 bytes, zero behind the handle.
#define CANIO_FIELDS_exit_event_request(F) \
    F(event, u64, 0, 8)                    \
    F(zero_8, bytes, 8, 24)
// The handle takes 8 bytes and the zero tail 24, which gives the 32 of the request.
CANIO_LAYOUT(exit_event_request, 32);

// IOCTL_CANIO_SUBSCRIBE_DEVICE_MESSAGES, 24 bytes.
#define CANIO_FIELDS_subscription_request(F) \
    F(first, u32, 0, 4)                      \
    F(second, u32, 4, 4)                     \
    F(not_set_8, bytes, 8, 16)
CANIO_LAYOUT(subscription_request, 24);

CANIO_LAYOUT_END

CANIO_REQUEST(IOCTL_CANIO_SET_NOTIFICATION_EVENT, 0x821, 0x80002084, notification_event_request, notification_event_request);
CANIO_REQUEST(IOCTL_CANIO_SET_EXT_NOTIFICATION, 0xa01, 0x80002804, ext_notification_request, ext_notification_request);
// Each code here is also the function number times four plus 0x80000000: 0xa39 * 4 is 0x28e4.
CANIO_REQUEST(IOCTL_CANIO_SET_EXIT_EVENT, 0xa39, 0x800028e4, exit_event_request, exit_event_request);
CANIO_REQUEST(IOCTL_CANIO_SUBSCRIBE_DEVICE_MESSAGES, 0xa34, 0x800028d0, subscription_request, subscription_request);
CANIO_REQUEST(IOCTL_CANIO_REQUEST_STATISTIC, 0x80b, 0x8000202c, none, none);

}  // namespace
}  // namespace canio

using namespace canio;

extern "C" canio_status CANIO_CALL CANIO_EXPORT_IMPL(canio_set_notification_event)(canio_handle h, std::uint64_t event,
                                                                         std::uint32_t selector) noexcept {
    // The event value is not tested here, so 0 is forwarded like any other.
    notification_event_request request{event, selector};
    return plain(exchange(h, IOCTL_CANIO_SET_NOTIFICATION_EVENT, request));
}

extern "C" canio_status CANIO_CALL CANIO_EXPORT_IMPL(canio_set_ext_notification)(canio_handle h, std::uint64_t n1,
                                                                       std::uint64_t n2, std::uint64_t n3,
                                                                       std::uint64_t n4, std::uint64_t n5,
                                                                       std::uint64_t n6) noexcept {
    // The exchange of n1 and n2 follows the field order of the layout, since values are matched by
    // position. Putting them in argument order here would swap what the driver receives.
    ext_notification_request request{n2, n1, n3, n4, n5, n6};
    return plain(exchange(h, IOCTL_CANIO_SET_EXT_NOTIFICATION, request));
}

extern "C" canio_status CANIO_CALL CANIO_EXPORT_IMPL(canio_set_exit_event)(canio_handle h, std::uint64_t event) noexcept {
    // Clears the 24 bytes behind the handle, which must go out as zero.
    exit_event_request request{};
    request.event = event;
    return plain(exchange(h, IOCTL_CANIO_SET_EXIT_EVENT, request));
}

extern "C" canio_status CANIO_CALL CANIO_EXPORT_IMPL(canio_device_messages_subscription)(canio_handle h, std::uint32_t first,
                                                                               std::uint32_t second) noexcept {
    // The 16 bytes behind the two words are not assigned below, so this zeroing decides what is
    // sent in them.
    subscription_request request{};
    request.first = first;
    request.second = second;
    // The outcome goes through translated() and not plain() as in the other exchanges here, so
    // keep that difference when changing the error handling.
    return translated(exchange(h, IOCTL_CANIO_SUBSCRIBE_DEVICE_MESSAGES, request));
}

// Only triggers the request; no statistic comes back through this call.
extern "C" canio_status CANIO_CALL CANIO_EXPORT_IMPL(canio_request_statistic)(canio_handle h) noexcept {
    return send_signal(h, IOCTL_CANIO_REQUEST_STATISTIC);
}
