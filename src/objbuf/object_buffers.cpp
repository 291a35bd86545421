// Object buffers kept by the device behind an opened channel: one request
// per export, every value passed through unchanged. The library keeps no
// record of the buffers.
#include <cstdint>
#include <cstring>

#include "core/device.h"

namespace canio {
namespace {

CANIO_REQUEST(IOCTL_CANIO_FREE_ALL_OBJBUFS, 0xA06, 0x80002818);
CANIO_REQUEST(IOCTL_CANIO_ALLOCATE_OBJBUF, 0xA07, 0x8000281c);
CANIO_REQUEST(IOCTL_CANIO_FREE_OBJBUF, 0xA08, 0x80002820);
CANIO_REQUEST(IOCTL_CANIO_SET_OBJBUF_FILTER, 0xA0A, 0x80002828);
CANIO_REQUEST(IOCTL_CANIO_SET_OBJBUF_FLAGS, 0xA0B, 0x8000282c);
CANIO_REQUEST(IOCTL_CANIO_ENABLE_OBJBUF, 0xA0C, 0x80002830);
CANIO_REQUEST(IOCTL_CANIO_DISABLE_OBJBUF, 0xA0D, 0x80002834);
CANIO_REQUEST(IOCTL_CANIO_SET_OBJBUF_PERIOD, 0xA16, 0x80002858);
CANIO_REQUEST(IOCTL_CANIO_SEND_OBJBUF_BURST, 0xA17, 0x8000285c);
CANIO_REQUEST(IOCTL_CANIO_SET_OBJBUF_MSG_COUNT, 0xA22, 0x80002888);
CANIO_REQUEST(IOCTL_CANIO_WRITE_OBJBUF, 0xA48, 0x80002920);

constexpr std::size_t objbuf_data_size = 64;

CANIO_LAYOUT_BEGIN

// The object-buffer request, 88 bytes; each export sets only its own fields.
struct objbuf_request {
    std::int32_t number;           //  0 buffer number; the new one in the allocation reply
    std::uint32_t filter_1;        //  4
    std::uint32_t filter_2;        //  8
    std::uint32_t flags;           // 12
    std::uint32_t allocation;      // 16
    std::uint32_t count;           // 20 burst word, period or message count
    std::uint8_t not_set_24[64];   // 24
};
CANIO_SIZE(objbuf_request, 88);
CANIO_AT(objbuf_request, number, 0);
CANIO_AT(objbuf_request, filter_1, 4);
CANIO_AT(objbuf_request, filter_2, 8);
CANIO_AT(objbuf_request, flags, 12);
CANIO_AT(objbuf_request, allocation, 16);
CANIO_AT(objbuf_request, count, 20);
CANIO_AT(objbuf_request, not_set_24, 24);

// IOCTL_CANIO_WRITE_OBJBUF, 256 bytes, all of it defined when sent.
struct objbuf_write_request {
    std::int32_t number;                    //   0
    std::uint32_t word_1;                   //   4
    std::uint32_t word_2;                   //   8
    std::uint32_t word_3;                   //  12
    std::uint8_t data[objbuf_data_size];    //  16 the caller's block, or zero
    std::uint8_t zero_80[176];              //  80
};
CANIO_SIZE(objbuf_write_request, 256);
CANIO_AT(objbuf_write_request, number, 0);
CANIO_AT(objbuf_write_request, word_1, 4);
CANIO_AT(objbuf_write_request, word_2, 8);
CANIO_AT(objbuf_write_request, word_3, 12);
CANIO_AT(objbuf_write_request, data, 16);
CANIO_AT(objbuf_write_request, zero_80, 80);

CANIO_LAYOUT_END

// Sends a request naming one buffer, with the fields `fill` sets.
template <class Fill>
canio_status on_buffer(canio_handle h, std::uint32_t code, std::int32_t number, Fill fill) noexcept {
    objbuf_request request;
    clear(request);
    request.number = number;
    fill(request);
    return plain(exchange(h, code, request));
}

canio_status on_buffer(canio_handle h, std::uint32_t code, std::int32_t number) noexcept {
    return on_buffer(h, code, number, [](objbuf_request&) {});
}

}  // namespace
}  // namespace canio

using canio::objbuf_request;
using canio::on_buffer;

extern "C" CANIO_API std::int32_t CANIO_CALL canio_objbuf_allocate(canio_handle h, std::uint32_t allocation) noexcept {
    objbuf_request request;
    canio::clear(request);
    request.allocation = allocation;
    if (!canio::exchange(h, canio::IOCTL_CANIO_ALLOCATE_OBJBUF, request)) return -1;
    return request.number;
}

extern "C" CANIO_API canio_status CANIO_CALL canio_objbuf_free(canio_handle h, std::int32_t number) noexcept {
    return on_buffer(h, canio::IOCTL_CANIO_FREE_OBJBUF, number);
}

extern "C" CANIO_API canio_status CANIO_CALL canio_objbuf_free_all(canio_handle h) noexcept {
    return canio::plain(canio::signal(h, canio::IOCTL_CANIO_FREE_ALL_OBJBUFS));
}

extern "C" CANIO_API canio_status CANIO_CALL canio_objbuf_enable(canio_handle h, std::int32_t number) noexcept {
    return on_buffer(h, canio::IOCTL_CANIO_ENABLE_OBJBUF, number);
}

extern "C" CANIO_API canio_status CANIO_CALL canio_objbuf_disable(canio_handle h, std::int32_t number) noexcept {
    return on_buffer(h, canio::IOCTL_CANIO_DISABLE_OBJBUF, number);
}

extern "C" CANIO_API canio_status CANIO_CALL canio_objbuf_set_filter(canio_handle h, std::int32_t number,
                                                                      std::uint32_t filter_1,
                                                                      std::uint32_t filter_2) noexcept {
    return on_buffer(h, canio::IOCTL_CANIO_SET_OBJBUF_FILTER, number, [&](objbuf_request& r) {
        r.filter_1 = filter_1;
        r.filter_2 = filter_2;
    });
}

extern "C" CANIO_API canio_status CANIO_CALL canio_objbuf_set_flags(canio_handle h, std::int32_t number,
                                                                     std::uint32_t flags) noexcept {
    return on_buffer(h, canio::IOCTL_CANIO_SET_OBJBUF_FLAGS, number, [&](objbuf_request& r) { r.flags = flags; });
}

extern "C" CANIO_API canio_status CANIO_CALL canio_objbuf_set_period(canio_handle h, std::int32_t number,
                                                                      std::uint32_t period) noexcept {
    return on_buffer(h, canio::IOCTL_CANIO_SET_OBJBUF_PERIOD, number, [&](objbuf_request& r) { r.count = period; });
}

extern "C" CANIO_API canio_status CANIO_CALL canio_objbuf_set_msg_count(canio_handle h, std::int32_t number,
                                                                         std::uint32_t count) noexcept {
    return on_buffer(h, canio::IOCTL_CANIO_SET_OBJBUF_MSG_COUNT, number, [&](objbuf_request& r) { r.count = count; });
}

extern "C" CANIO_API canio_status CANIO_CALL canio_objbuf_send_burst(canio_handle h, std::int32_t number,
                                                                      std::uint32_t burst) noexcept {
    return on_buffer(h, canio::IOCTL_CANIO_SEND_OBJBUF_BURST, number, [&](objbuf_request& r) { r.count = burst; });
}

// The data block is the fourth argument although it follows the three write
// words in the request. Exactly 64 bytes are read from it when given.
extern "C" CANIO_API canio_status CANIO_CALL canio_objbuf_write(canio_handle h, std::int32_t number,
                                                                 std::uint32_t word_1, const void* data,
                                                                 std::uint32_t word_2,
                                                                 std::uint32_t word_3) noexcept {
    canio::objbuf_write_request request;
    canio::clear(request);
    request.number = number;
    request.word_1 = word_1;
    request.word_2 = word_2;
    request.word_3 = word_3;
    if (data) std::memcpy(request.data, data, sizeof request.data);
    return canio::plain(canio::exchange(h, canio::IOCTL_CANIO_WRITE_OBJBUF, request));
}
