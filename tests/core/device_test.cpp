#include "core/device.h"

#include "core/text.h"
#include "support/standin_test.h"
#include "support/bytes_assert.h"
#include "support/request_codes.h"

namespace canio::test {
namespace {

class DeviceLayer : public StandinTest {
protected:
    handle open(const char* path) { return platform::open_device(path); }
};

// Without packing, the 8-byte `b` would be aligned to offset 8 and the struct would take 16 bytes.
// The checks after it pin the size at 12 and `b` at offset 4.
CANIO_LAYOUT_BEGIN
struct probe_layout {
    std::uint32_t a;  // 0
    std::uint64_t b;  // 4
};
CANIO_LAYOUT_END
CANIO_SIZE(probe_layout, 12);
CANIO_AT(probe_layout, b, 4);

TEST_F(DeviceLayer, RequestCodeScheme) {
    // Checked while compiling, so a wrong code stops the build; SUCCEED only gives the test
    // something to report.
    static_assert(ioctl_code(0x803) == IOCTL_CANIO_SET_BITRATE);
    static_assert(ioctl_code(0xA01) == IOCTL_CANIO_SET_EXT_NOTIFICATION);
    static_assert(ioctl_code(0xA55) == IOCTL_CANIO_FORMAT_DISK);
    SUCCEED();
}

TEST_F(DeviceLayer, ExchangeSendsOneBufferInPlaceAndTakesTheReply) {
    standin::add_device("\\\\.\\x.2").on(IOCTL_CANIO_SET_CHIP_PARAM, standin::reply{0, buffer(12).u32(0, 7).u64(4, 0x1122334455667788)});
    handle h = open("\\\\.\\x.2");
    probe_layout layout{1, 2};
    ASSERT_TRUE(exchange(h, IOCTL_CANIO_SET_CHIP_PARAM, layout));
    // Copied out first because EXPECT_EQ binds references, and a packed member such as `b` at
    // offset 4 may be misaligned for one.
    std::uint32_t a = layout.a;
    std::uint64_t b = layout.b;
    EXPECT_EQ(a, 7u);
    EXPECT_EQ(b, 0x1122334455667788u);
    const auto& t = standin::transcript();
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(describe(t[1]), "request \\\\.\\x.2 0x80002010 in 12 out 12 -> ok");
    // The layout holds the reply by now, yet the transcript still has the 1 and 2 that were sent.
    bytes expected = buffer(12).u32(0, 1).u64(4, 2);
    EXPECT_BYTES(expected, t[1].sent);
}

TEST_F(DeviceLayer, BufferPresenceOfEachForm) {
    standin::add_device("\\\\.\\x.2").otherwise([](const standin::request&) { return standin::reply{}; });
    handle h = open("\\\\.\\x.2");
    probe_layout out{};
    ASSERT_TRUE(receive(h, 0x80002000, out));
    ASSERT_TRUE(signal(h, 0x80002004));
    auto lines = describe(standin::transcript());
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], "request \\\\.\\x.2 0x80002000 in null/0 out 12 -> ok");
    EXPECT_EQ(lines[2], "request \\\\.\\x.2 0x80002004 in null/0 out null/0 -> ok");
}

TEST_F(DeviceLayer, ResultConventions) {
    standin::add_device("\\\\.\\x.2").on(0x80002000, standin::reply{170, {}});
    handle h = open("\\\\.\\x.2");
    // The plain form returns -1 and leaves the reason to canio_get_last_error; the translated form
    // returns the reason itself, here 170 as CANIO_ERR_BUSY.
    EXPECT_EQ(plain(signal(h, 0x80002000)), CANIO_FAIL);
    EXPECT_EQ(canio_get_last_error(), CANIO_ERR_BUSY);
    EXPECT_EQ(translated(signal(h, 0x80002000)), CANIO_ERR_BUSY);
    EXPECT_EQ(translated(signal(h, 0x80002008)), CANIO_ERR_NOT_IMPLEMENTED);  // unknown request
    EXPECT_EQ(plain(true), CANIO_OK);
    EXPECT_EQ(translated(true), CANIO_OK);
}

TEST_F(DeviceLayer, AFailedRequestMayStillHaveWrittenItsBuffer) {
    // A driver's warning status fails the request and copies its bytes.
    standin::add_device("\\\\.\\x.2").on(0x80002000, standin::reply{234, buffer(12).u32(0, 9)});
    handle h = open("\\\\.\\x.2");
    probe_layout layout{1, 2};
    EXPECT_FALSE(exchange(h, 0x80002000, layout));
    std::uint32_t a = layout.a;
    EXPECT_EQ(a, 9u);
}

TEST(Text, CopyCutsToTheDestinationAndTerminates) {
    const char unterminated[4] = {'a', 'b', 'c', 'd'};
    char small[3];
    // The result counts characters without the terminator: three bytes hold "ab" and a null. The
    // source size bounds the read, since this source has no terminator.
    EXPECT_EQ(copy_text(small, sizeof small, unterminated, sizeof unterminated), 2u);
    EXPECT_STREQ(small, "ab");
    char big[8];
    EXPECT_EQ(copy_text(big, sizeof big, unterminated, sizeof unterminated), 4u);
    EXPECT_STREQ(big, "abcd");
    char one[1] = {'x'};
    // A one-byte destination has room for the terminator alone, so nothing is copied and 'x'
    // becomes 0.
    EXPECT_EQ(copy_text(one, 1, "abc", 4), 0u);
    EXPECT_EQ(one[0], 0);
}

}  // namespace
}  // namespace canio::test
