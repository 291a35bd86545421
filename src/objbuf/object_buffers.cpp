// Object buffers kept by the device behind an opened channel: one request
// per export, every value passed through unchanged. The library keeps no
// record of the buffers.
#include <cstdint>
#include <cstring>

#include "core/device.h"
#include "core/export_impl.h"

namespace canio {
namespace {

// Turns a channel handle and a few plain numbers into a fixed-size request on the stack, sends it
// to the device and hands back the outcome. Allocation comes first: it is the one export that
// reads a value out of the reply, and the number it returns is what the caller passes to the
// others. The exports that act on one buffer share on_buffer, except the data write, which builds
// a larger request of its own. Numbers are not checked here, so a wrong one is for the device to
// judge. Nothing is kept between calls.
constexpr std::size_t objbuf_data_size = 64;

CANIO_LAYOUT_BEGIN

// The object-buffer request, 88 bytes; each export sets only its own fields.
#define CANIO_FIELDS_objbuf_request(F)                                             \
    F(number, i32, 0, 4)  /* buffer number; the new one in the allocation reply */ \
    F(filter_1, u32, 4, 4)                                                         \
    F(filter_2, u32, 8, 4)                                                         \
    F(flags, u32, 12, 4)                                                           \
    F(allocation, u32, 16, 4)                                                      \
    F(count, u32, 20, 4)  /* burst word, period or message count */                \
    F(not_set_24, bytes, 24, 64)
CANIO_LAYOUT(objbuf_request, 88);

// IOCTL_CANIO_WRITE_OBJBUF, 256 bytes, all of it defined when sent.
#define CANIO_FIELDS_objbuf_write_request(F)                                \
    F(number, i32, 0, 4)                                                    \
    F(word_1, u32, 4, 4)                                                    \
    F(word_2, u32, 8, 4)                                                    \
    F(word_3, u32, 12, 4)                                                   \
    F(data, bytes, 16, objbuf_data_size)  /* the caller's block, or zero */ \
    F(zero_80, bytes, 80, 176)
// The offsets are literal: 16 + 64 = 80 for the start of the tail, and 80 + 176 = 256 for the
// whole. A change to objbuf_data_size therefore means changing the tail's offset and size too.
CANIO_LAYOUT(objbuf_write_request, 256);

CANIO_LAYOUT_END

CANIO_REQUEST(IOCTL_CANIO_FREE_ALL_OBJBUFS, 0xA06, 0x80002818, none, none);
// The second number is the first shifted left by two bits, plus 0x80000000: 0xA07 gives 0x281c,
// hence 0x8000281c. The last two arguments are the types sent and received, here the same struct,
// so the reply lands on top of the request.
CANIO_REQUEST(IOCTL_CANIO_ALLOCATE_OBJBUF, 0xA07, 0x8000281c, objbuf_request, objbuf_request);
CANIO_REQUEST(IOCTL_CANIO_FREE_OBJBUF, 0xA08, 0x80002820, objbuf_request, objbuf_request);
CANIO_REQUEST(IOCTL_CANIO_SET_OBJBUF_FILTER, 0xA0A, 0x80002828, objbuf_request, objbuf_request);
CANIO_REQUEST(IOCTL_CANIO_SET_OBJBUF_FLAGS, 0xA0B, 0x8000282c, objbuf_request, objbuf_request);
CANIO_REQUEST(IOCTL_CANIO_ENABLE_OBJBUF, 0xA0C, 0x80002830, objbuf_request, objbuf_request);
CANIO_REQUEST(IOCTL_CANIO_DISABLE_OBJBUF, 0xA0D, 0x80002834, objbuf_request, objbuf_request);
CANIO_REQUEST(IOCTL_CANIO_SET_OBJBUF_PERIOD, 0xA16, 0x80002858, objbuf_request, objbuf_request);
CANIO_REQUEST(IOCTL_CANIO_SEND_OBJBUF_BURST, 0xA17, 0x8000285c, objbuf_request, objbuf_request);
CANIO_REQUEST(IOCTL_CANIO_SET_OBJBUF_MSG_COUNT, 0xA22, 0x80002888, objbuf_request, objbuf_request);
CANIO_REQUEST(IOCTL_CANIO_WRITE_OBJBUF, 0xA48, 0x80002920, objbuf_write_request, objbuf_write_request);

// Sends a request naming one buffer, with the fields `fill` sets.
template <class Fill>
canio_status on_buffer(canio_handle h, std::uint32_t code, std::int32_t number, Fill fill) noexcept {
    objbuf_request request;
    // Fields that an export does not set go out as zero; without this, stale stack bytes would
    // reach the driver.
    clear(request);
    request.number = number;
    // Runs after the number is stored and before the request is sent, so a fill must leave number
    // alone.
    fill(request);
    return plain(exchange(h, code, request));
}

// For requests that need nothing beyond the buffer number, such as free, enable and disable; the
// empty fill leaves the other fields zero.
canio_status on_buffer(canio_handle h, std::uint32_t code, std::int32_t number) noexcept {
    return on_buffer(h, code, number, [](objbuf_request&) {});
}

}  // namespace
}  // namespace canio

using canio::objbuf_request;
using canio::on_buffer;

extern "C" std::int32_t CANIO_CALL CANIO_EXPORT_IMPL(canio_objbuf_allocate)(canio_handle h, std::uint32_t allocation) noexcept {
    objbuf_request request;
    canio::clear(request);
    request.allocation = allocation;
    // Failure has to be caught before number is read: the field was sent as 0 and could otherwise
    // be taken for the number of a new buffer.
    if (!canio::exchange(h, canio::IOCTL_CANIO_ALLOCATE_OBJBUF, request)) return -1;
    return request.number;
}

extern "C" canio_status CANIO_CALL CANIO_EXPORT_IMPL(canio_objbuf_free)(canio_handle h, std::int32_t number) noexcept {
    return on_buffer(h, canio::IOCTL_CANIO_FREE_OBJBUF, number);
}

extern "C" canio_status CANIO_CALL CANIO_EXPORT_IMPL(canio_objbuf_free_all)(canio_handle h) noexcept {
    // This code is declared with neither request nor reply, so it goes through signal instead of
    // exchange, and no buffer number is involved.
    return canio::plain(canio::signal(h, canio::IOCTL_CANIO_FREE_ALL_OBJBUFS));
}

extern "C" canio_status CANIO_CALL CANIO_EXPORT_IMPL(canio_objbuf_enable)(canio_handle h, std::int32_t number) noexcept {
    return on_buffer(h, canio::IOCTL_CANIO_ENABLE_OBJBUF, number);
}

extern "C" canio_status CANIO_CALL CANIO_EXPORT_IMPL(canio_objbuf_disable)(canio_handle h, std::int32_t number) noexcept {
    return on_buffer(h, canio::IOCTL_CANIO_DISABLE_OBJBUF, number);
}

extern "C" canio_status CANIO_CALL CANIO_EXPORT_IMPL(canio_objbuf_set_filter)(canio_handle h, std::int32_t number,
                                                                      std::uint32_t filter_1,
                                                                      std::uint32_t filter_2) noexcept {
    // Capturing by reference is sound because on_buffer calls the fill before it returns. Both
    // words travel together, so a caller changing one must pass the other as well.
    return on_buffer(h, canio::IOCTL_CANIO_SET_OBJBUF_FILTER, number, [&](objbuf_request& r) {
        r.filter_1 = filter_1;
        r.filter_2 = filter_2;
    });
}

extern "C" canio_status CANIO_CALL CANIO_EXPORT_IMPL(canio_objbuf_set_flags)(canio_handle h, std::int32_t number,
                                                                     std::uint32_t flags) noexcept {
    // The whole word is sent as given. No earlier flags are held here to merge with, so the caller
    // supplies the full set of bits.
    return on_buffer(h, canio::IOCTL_CANIO_SET_OBJBUF_FLAGS, number, [&](objbuf_request& r) { r.flags = flags; });
}

extern "C" canio_status CANIO_CALL CANIO_EXPORT_IMPL(canio_objbuf_set_period)(canio_handle h, std::int32_t number,
                                                                      std::uint32_t period) noexcept {
    // The period travels in count, the same word at offset 20 that carries the message count and
    // the burst word; only the control code tells the device which one it is.
    return on_buffer(h, canio::IOCTL_CANIO_SET_OBJBUF_PERIOD, number, [&](objbuf_request& r) { r.count = period; });
}

extern "C" canio_status CANIO_CALL CANIO_EXPORT_IMPL(canio_objbuf_set_msg_count)(canio_handle h, std::int32_t number,
                                                                         std::uint32_t count) noexcept {
    return on_buffer(h, canio::IOCTL_CANIO_SET_OBJBUF_MSG_COUNT, number, [&](objbuf_request& r) { r.count = count; });
}

extern "C" canio_status CANIO_CALL CANIO_EXPORT_IMPL(canio_objbuf_send_burst)(canio_handle h, std::int32_t number,
                                                                      std::uint32_t burst) noexcept {
    return on_buffer(h, canio::IOCTL_CANIO_SEND_OBJBUF_BURST, number, [&](objbuf_request& r) { r.count = burst; });
}

// The data block is the fourth argument although it follows the three write
// words in the request. Exactly 64 bytes are read from it when given.
extern "C" canio_status CANIO_CALL CANIO_EXPORT_IMPL(canio_objbuf_write)(canio_handle h, std::int32_t number,
                                                                 std::uint32_t word_1, const void* data,
                                                                 std::uint32_t word_2,
                                                                 std::uint32_t word_3) noexcept {
    // The shared objbuf_request does not fit here: its allocation field sits at offset 16, where
    // this request's data begins.
    canio::objbuf_write_request request;
    canio::clear(request);
    request.number = number;
    request.word_1 = word_1;
    request.word_2 = word_2;
    request.word_3 = word_3;
    // The size is that of the field, 64 bytes, so a shorter block must be padded by the caller.
    // With a null pointer the zeros from clear are sent, which the request does not distinguish
    // from a block of 64 zero bytes.
    if (data) std::memcpy(request.data, data, sizeof request.data);
    return canio::plain(canio::exchange(h, canio::IOCTL_CANIO_WRITE_OBJBUF, request));
}
