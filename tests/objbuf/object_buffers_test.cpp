/*
 * Checks the object buffer calls on an opened channel: the bytes each one sends, and how it turns
 * the outcome into a return value. Calls that only report success or failure stand in one table,
 * which is run once against a good reply and once against a failing one. Allocation is tested
 * apart because it returns a number taken from the reply.
 */
#include <functional>
#include <limits>

#include "support/channel_test.h"
#include "support/bytes_assert.h"
#include "support/request_codes.h"

namespace canio::test {
namespace {

class ObjectBuffers : public OpenedChannel {};

// A block longer than the 64 bytes the write export may read.
const bytes block = [] {
    // The 16 bytes of 0xEE after the first 64 would appear in the request if the write call read
    // too far.
    bytes b = counting(64, 0x40);
    b.resize(80, 0xEE);
    return b;
}();

struct plain_case {
    const char* name;
    // The handle is a parameter because the table is built before any test has opened a channel.
    std::function<canio_status(canio_handle)> call;
    std::uint32_t code;
    bytes sent;  // empty: no buffer at all
};

// The last entry copies from block while the table is being built, so block must stay defined
// above it. The -3 passed to disable goes out as its two's complement, 0xFFFFFFFD. Period, message
// count and burst share the word at offset 20 and differ only in the request code.
const std::vector<plain_case> plain_exports = {
    {"free", [](canio_handle h) { return canio_objbuf_free(h, 7); }, IOCTL_CANIO_FREE_OBJBUF, buffer(88).u32(0, 7)},
    {"free_all", [](canio_handle h) { return canio_objbuf_free_all(h); }, IOCTL_CANIO_FREE_ALL_OBJBUFS, {}},
    {"enable", [](canio_handle h) { return canio_objbuf_enable(h, 7); }, IOCTL_CANIO_ENABLE_OBJBUF, buffer(88).u32(0, 7)},
    {"disable", [](canio_handle h) { return canio_objbuf_disable(h, -3); }, IOCTL_CANIO_DISABLE_OBJBUF,
     buffer(88).u32(0, 0xFFFFFFFD)},
    {"set_filter", [](canio_handle h) { return canio_objbuf_set_filter(h, 7, 0x11111111, 0x22222222); },
     IOCTL_CANIO_SET_OBJBUF_FILTER, buffer(88).u32(0, 7).u32(4, 0x11111111).u32(8, 0x22222222)},
    {"set_flags", [](canio_handle h) { return canio_objbuf_set_flags(h, 7, 0x33333333); }, IOCTL_CANIO_SET_OBJBUF_FLAGS,
     buffer(88).u32(0, 7).u32(12, 0x33333333)},
    {"set_period", [](canio_handle h) { return canio_objbuf_set_period(h, 7, 100); }, IOCTL_CANIO_SET_OBJBUF_PERIOD,
     buffer(88).u32(0, 7).u32(20, 100)},
    {"set_msg_count", [](canio_handle h) { return canio_objbuf_set_msg_count(h, 7, 200); }, IOCTL_CANIO_SET_OBJBUF_MSG_COUNT,
     buffer(88).u32(0, 7).u32(20, 200)},
    {"send_burst", [](canio_handle h) { return canio_objbuf_send_burst(h, 7, 300); }, IOCTL_CANIO_SEND_OBJBUF_BURST,
     buffer(88).u32(0, 7).u32(20, 300)},
    {"write without data", [](canio_handle h) { return canio_objbuf_write(h, 7, 1, nullptr, 2, 3); }, IOCTL_CANIO_WRITE_OBJBUF,
     buffer(256).u32(0, 7).u32(4, 1).u32(8, 2).u32(12, 3)},
    {"write with data", [](canio_handle h) { return canio_objbuf_write(h, 7, 1, block.data(), 2, 3); },
     IOCTL_CANIO_WRITE_OBJBUF, buffer(256).u32(0, 7).u32(4, 1).u32(8, 2).u32(12, 3).put(16, block.data(), 64)},
};

TEST_F(ObjectBuffers, EachExportSendsItsRequestAndIgnoresTheReply) {
    // 256 bytes of 0xFF fill even the largest reply buffer, so a call that took a result from it
    // would not return CANIO_OK.
    answer(standin::reply{0, bytes(256, 0xFF)});
    for (const auto& c : plain_exports) {
        SCOPED_TRACE(c.name);
        standin::clear_transcript();
        EXPECT_EQ(c.call(h), CANIO_OK);
        standin::call sent = only_request();
        EXPECT_EQ(sent.code, c.code) << std::hex << sent.code;
        EXPECT_EQ(sent.has_in, !c.sent.empty());
        EXPECT_EQ(sent.has_out, !c.sent.empty());
        EXPECT_EQ(sent.in_len, c.sent.size());
        // The reply has the same size as the request, 88 or 256 bytes, and free_all passes no
        // buffer either way.
        EXPECT_EQ(sent.out_len, c.sent.size());
        EXPECT_BYTES(c.sent, sent.sent);
    }
}

TEST_F(ObjectBuffers, AFailedRequestIsPlainFailureWithTheReasonKept) {
    answer(standin::reply{31, {}});
    for (const auto& c : plain_exports) {
        SCOPED_TRACE(c.name);
        // Zeroed in each round, so that every call has to store the error itself and cannot pass
        // on that of the one before.
        standin::set_last_error(0);
        EXPECT_EQ(c.call(h), CANIO_FAIL);
        EXPECT_EQ(canio_get_last_error(), CANIO_ERR_HARDWARE);
    }
}

TEST_F(ObjectBuffers, AllocateReturnsTheReplyWordUncheckedOrMinusOne) {
    const std::int32_t replies[] = {0, 5, -1, std::numeric_limits<std::int32_t>::min(),
                                    std::numeric_limits<std::int32_t>::max()};
    for (std::int32_t number : replies) {
        SCOPED_TRACE(number);
        standin::clear_transcript();
        // The 9 at offset 20 shows that the number comes from offset 0. Negative numbers pass
        // through as well, so a returned -1 does not by itself prove a failure.
        answer(standin::reply{0, buffer(88).u32(0, static_cast<std::uint32_t>(number)).u32(20, 9)});
        EXPECT_EQ(canio_objbuf_allocate(h, 0x44), number);
        expect_sent(IOCTL_CANIO_ALLOCATE_OBJBUF, buffer(88).u32(16, 0x44));
    }

    // The driver's bytes in the buffer of a failed request are not taken.
    answer(standin::reply{8, buffer(88).u32(0, 12)});
    // The reply's 12 is dropped, and request error 8 becomes the no-memory code.
    EXPECT_EQ(canio_objbuf_allocate(h, 0x44), -1);
    EXPECT_EQ(canio_get_last_error(), CANIO_ERR_NO_MEMORY);
}

}  // namespace
}  // namespace canio::test
