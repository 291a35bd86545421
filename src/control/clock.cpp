// Clock and timers: reading and resetting the channel clock, the timer rate,
// the time reference list and the taking over of another instance's offset.
#include <cstdint>
#include <cstring>

#include "canio.h"
#include "control/word_requests.h"
#include "core/device.h"
#include "core/export_impl.h"

namespace canio {
namespace {

CANIO_LAYOUT_BEGIN

// IOCTL_CANIO_READ_CLOCK, 44 bytes sent with nothing set.
#define CANIO_FIELDS_read_clock_reply(F) \
    F(clock, u32, 0, 4)                  \
    F(not_read_4, bytes, 4, 40)
CANIO_LAYOUT(read_clock_reply, 44);

// IOCTL_CANIO_READ_TREFLIST reply, 256 bytes handed over whole.
#define CANIO_FIELDS_treflist_block(F) \
    F(bytes, bytes, 0, 256)
CANIO_LAYOUT(treflist_block, 256);

CANIO_LAYOUT_END

CANIO_REQUEST(IOCTL_CANIO_READ_CLOCK, 0x836, 0x800020d8, read_clock_reply, read_clock_reply);
CANIO_REQUEST(IOCTL_CANIO_RESET_CLOCK, 0x80f, 0x8000203c, none, none);
CANIO_REQUEST(IOCTL_CANIO_GET_CLOCK_OFFSET, 0x810, 0x80002040, opaque_request, opaque_request);
CANIO_REQUEST(IOCTL_CANIO_SET_CLOCK_OFFSET, 0x811, 0x80002044, opaque_request, opaque_request);
CANIO_REQUEST(IOCTL_CANIO_SET_TIMER_RATE, 0x816, 0x80002058, word_request, word_request);
CANIO_REQUEST(IOCTL_CANIO_READ_TREFLIST, 0xa43, 0x8000290c, none, treflist_block);

}  // namespace
}  // namespace canio

using namespace canio;

// The request is made before the pointer is looked at.
extern "C" canio_status CANIO_CALL CANIO_EXPORT_IMPL(canio_read_clock)(canio_handle h, std::uint32_t* clock) noexcept {
    read_clock_reply reply{};
    if (!exchange(h, IOCTL_CANIO_READ_CLOCK, reply) || !clock) return CANIO_FAIL;
    *clock = reply.clock;
    return CANIO_OK;
}

extern "C" canio_status CANIO_CALL CANIO_EXPORT_IMPL(canio_reset_clock)(canio_handle h) noexcept {
    return send_signal(h, IOCTL_CANIO_RESET_CLOCK);
}

// Asks the source once; the target is told the reply's 8 bytes unchanged.
extern "C" canio_status CANIO_CALL CANIO_EXPORT_IMPL(canio_set_clock_offset)(canio_handle target,
                                                                   canio_handle source) noexcept {
    opaque_request offset{};
    if (!exchange(source, IOCTL_CANIO_GET_CLOCK_OFFSET, offset)) return CANIO_FAIL;
    return plain(exchange(target, IOCTL_CANIO_SET_CLOCK_OFFSET, offset));
}

extern "C" canio_status CANIO_CALL CANIO_EXPORT_IMPL(canio_set_timer_rate)(canio_handle h, std::uint32_t rate) noexcept {
    return send_word(h, IOCTL_CANIO_SET_TIMER_RATE, rate);
}

// Received into a zeroed block of our own, so that the caller gets exactly
// 256 bytes on success and nothing on failure.
extern "C" canio_status CANIO_CALL CANIO_EXPORT_IMPL(canio_read_treflist)(canio_handle h, void* buffer,
                                                                std::uint32_t size) noexcept {
    treflist_block block;
    if (size < sizeof block) return CANIO_ERR_PARAM;
    clear(block);
    if (!receive(h, IOCTL_CANIO_READ_TREFLIST, block)) return translated(false);
    std::memcpy(buffer, block.bytes, sizeof block);
    return CANIO_OK;
}
