// Receive and transmit queues: flushing, sizing, fill level, mapping,
// locking, status, transmit interval and the sharing of a receive queue.
#include <cstdint>
#include <cstring>

#include "canio.h"
#include "control/word_requests.h"
#include "core/device.h"
#include "core/export_impl.h"

namespace canio {
namespace {

constexpr std::uint32_t queue_status_size = 8;

CANIO_LAYOUT_BEGIN

// IOCTL_CANIO_TX_INTERVAL, 16 bytes.
#define CANIO_FIELDS_tx_interval_request(F)                            \
    F(interval, u32, 0, 4)  /* sent, and the reply's word read back */ \
    F(not_set_4, bytes, 4, 12)
CANIO_LAYOUT(tx_interval_request, 16);

CANIO_LAYOUT_END

CANIO_REQUEST(IOCTL_CANIO_FLUSH_RX_QUEUE, 0x81d, 0x80002074, none, none);
CANIO_REQUEST(IOCTL_CANIO_FLUSH_TX_QUEUE, 0x81e, 0x80002078, none, none);
CANIO_REQUEST(IOCTL_CANIO_LOCK_QUEUE, 0x82a, 0x800020a8, none, none);
CANIO_REQUEST(IOCTL_CANIO_UNLOCK_QUEUE, 0x82b, 0x800020ac, none, none);
CANIO_REQUEST(IOCTL_CANIO_SET_RX_QUEUE_SIZE, 0x81c, 0x80002070, word_request, word_request);
CANIO_REQUEST(IOCTL_CANIO_GET_RX_QUEUE_LEVEL, 0x81f, 0x8000207c, word_request, word_request);
CANIO_REQUEST(IOCTL_CANIO_MAP_RX_QUEUE, 0x818, 0x80002060, opaque_request, opaque_request);
CANIO_REQUEST(IOCTL_CANIO_GET_RX_QUEUE_REF, 0x81a, 0x80002068, opaque_request, opaque_request);
CANIO_REQUEST(IOCTL_CANIO_REUSE_RX_QUEUE, 0x81b, 0x8000206c, opaque_request, opaque_request);
CANIO_REQUEST(IOCTL_CANIO_CHECK_QUEUE_STATUS, 0xa1d, 0x80002874, raw, raw);                           // the caller's 8 bytes
CANIO_REQUEST(IOCTL_CANIO_TX_INTERVAL, 0xa44, 0x80002910, tx_interval_request, tx_interval_request);

}  // namespace
}  // namespace canio

using namespace canio;

extern "C" canio_status CANIO_CALL CANIO_EXPORT_IMPL(canio_flush_rx_queue)(canio_handle h) noexcept {
    return send_signal(h, IOCTL_CANIO_FLUSH_RX_QUEUE);
}

extern "C" canio_status CANIO_CALL CANIO_EXPORT_IMPL(canio_flush_tx_queue)(canio_handle h) noexcept {
    return send_signal(h, IOCTL_CANIO_FLUSH_TX_QUEUE);
}

extern "C" canio_status CANIO_CALL CANIO_EXPORT_IMPL(canio_set_rx_queue_size)(canio_handle h, std::uint32_t size) noexcept {
    return send_word(h, IOCTL_CANIO_SET_RX_QUEUE_SIZE, size);
}

extern "C" std::int32_t CANIO_CALL CANIO_EXPORT_IMPL(canio_get_rx_queue_level)(canio_handle h) noexcept {
    word_request reply{};
    if (!exchange(h, IOCTL_CANIO_GET_RX_QUEUE_LEVEL, reply)) return -1;
    return static_cast<std::int32_t>(reply.word);
}

// The library only hands the driver's value over; it never touches the
// memory it names.
extern "C" void* CANIO_CALL CANIO_EXPORT_IMPL(canio_map_rx_queue)(canio_handle h) noexcept {
    opaque_request reply{};
    if (!exchange(h, IOCTL_CANIO_MAP_RX_QUEUE, reply)) return nullptr;
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(reply.value));
}

extern "C" canio_status CANIO_CALL CANIO_EXPORT_IMPL(canio_lock_queue)(canio_handle h) noexcept {
    return send_signal(h, IOCTL_CANIO_LOCK_QUEUE);
}

extern "C" canio_status CANIO_CALL CANIO_EXPORT_IMPL(canio_unlock_queue)(canio_handle h) noexcept {
    return send_signal(h, IOCTL_CANIO_UNLOCK_QUEUE);
}

// The source is asked for its queue reference at most twice, each time with
// a zeroed buffer; the target is told once, with the reply's bytes unchanged.
extern "C" canio_status CANIO_CALL CANIO_EXPORT_IMPL(canio_reuse_rx_queue)(canio_handle target, canio_handle source) noexcept {
    opaque_request reference{};
    if (!exchange(source, IOCTL_CANIO_GET_RX_QUEUE_REF, reference)) {
        reference = {};
        if (!exchange(source, IOCTL_CANIO_GET_RX_QUEUE_REF, reference)) return CANIO_FAIL;
    }
    return plain(exchange(target, IOCTL_CANIO_REUSE_RX_QUEUE, reference));
}

// The caller's buffer is the request: word 0 is cleared before sending, word
// 4 goes as the caller left it, and the reply lands in the same 8 bytes.
extern "C" canio_status CANIO_CALL CANIO_EXPORT_IMPL(canio_check_queue_status)(canio_handle h, void* status) noexcept {
    const std::uint32_t zero = 0;
    std::memcpy(status, &zero, sizeof zero);
    return plain(platform::device_control(h, IOCTL_CANIO_CHECK_QUEUE_STATUS, status, queue_status_size, status,
                                          queue_status_size));
}

extern "C" canio_status CANIO_CALL CANIO_EXPORT_IMPL(canio_tx_interval)(canio_handle h, std::uint32_t* interval) noexcept {
    if (!interval) return CANIO_ERR_PARAM;
    tx_interval_request request{};
    request.interval = *interval;
    if (!exchange(h, IOCTL_CANIO_TX_INTERVAL, request)) return CANIO_FAIL;
    *interval = request.interval;
    return CANIO_OK;
}
