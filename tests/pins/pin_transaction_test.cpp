/*
 * Calls the three pin helpers directly: one reads into an area, one writes a block of bytes and
 * one sends a single word. The tests fix the order of their decisions: bad arguments end the call
 * before a request is made, a failed request is reported by its own error, and only a completed
 * one has its device status translated. The helpers take the pin before the sub-command, whereas
 * pin_request takes the sub-command first, so read_pins(h, 5, 2, 9) matches pin_request(2, 5, 9).
 */
#include <algorithm>

#include "pins/pin_transaction.h"

#include "support/channel_test.h"
#include "support/bytes_assert.h"
#include "support/request_codes.h"

namespace canio::test {
namespace {

constexpr std::uint32_t io_pin = IOCTL_CANIO_IO_PIN;

class PinTransaction : public OpenedChannel {
protected:
    // A reply with the device status and a payload counting 1 to 20.
    static bytes pin_reply(std::int32_t status) {
        const bytes payload = counting(20);
        // Word 0 holds a non-zero filler, so a helper that took its status from there instead of
        // from offset 4 would fail the status 0 case.
        return buffer(36).u32(0, 0xEEEEEEEE).u32(4, static_cast<std::uint32_t>(status)).put(16, payload.data(), 20);
    }
    // The request the library builds, with `payload` at 16.
    static bytes pin_request(std::uint32_t sub_command, std::uint32_t pin, std::uint32_t item, const bytes& payload = {}) {
        return buffer(36).u32(0, sub_command).u32(8, pin).u32(12, item).put(16, payload.data(), payload.size());
    }
};

TEST_F(PinTransaction, StatusTranslation) {
    // Statuses -1 to -16 have translations of their own; anything else non-zero becomes
    // CANIO_ERR_INTERNAL. The cases 1 and -17 sit just outside that range, and 0x80000000 has no
    // positive 32-bit counterpart, which would catch a lookup that negates the status first.
    const struct {
        std::int32_t device;
        canio_status expected;
    } cases[] = {
        {1, CANIO_ERR_INTERNAL},        {0, CANIO_OK},
        {-1, CANIO_ERR_IO_FAIL},        {-2, CANIO_ERR_IO_REFUSED},
        {-3, CANIO_ERR_PARAM},          {-4, CANIO_ERR_PARAM},
        {-5, CANIO_ERR_PARAM},          {-6, CANIO_ERR_PARAM},
        {-7, CANIO_ERR_IO_INVALID},     {-8, CANIO_ERR_PARAM},
        {-9, CANIO_ERR_NOT_IMPLEMENTED}, {-10, CANIO_ERR_HARDWARE},
        {-11, CANIO_ERR_IO_FAULT},      {-12, CANIO_ERR_HARDWARE},
        {-13, CANIO_ERR_HARDWARE},      {-14, CANIO_ERR_HARDWARE},
        {-15, CANIO_ERR_HARDWARE},      {-16, CANIO_ERR_PARAM},
        {-17, CANIO_ERR_INTERNAL},      {100, CANIO_ERR_INTERNAL},
        {static_cast<std::int32_t>(0x80000000u), CANIO_ERR_INTERNAL},
        {0x7FFFFFFF, CANIO_ERR_INTERNAL},
    };
    // The read comes first and clears these bytes on a completed request whatever the device
    // status, so the write after it sends defined data.
    std::uint8_t out[4];
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device);
        answer(standin::reply{0, pin_reply(c.device)});
        // Through each form, since each reads the status itself.
        EXPECT_EQ(pins::read_pins(h, 0, 1, 0, out, sizeof out), c.expected);
        EXPECT_EQ(pins::write_pins(h, 0, 3, 0, out, sizeof out), c.expected);
        EXPECT_EQ(pins::send_pin_value(h, 0, 11, 0), c.expected);
    }
}

TEST_F(PinTransaction, ReadingClearsTheWholeAreaAndCopiesAtMostTwentyBytesOnStatusZero) {
    // Below, equal to and above the twenty payload bytes.
    const std::uint32_t sizes[] = {3, 20, 32};
    const bytes payload = counting(20);
    for (std::int32_t status : {0, -1}) {
        for (std::uint32_t size : sizes) {
            SCOPED_TRACE(testing::Message() << "status " << status << " size " << size);
            standin::clear_transcript();
            answer(standin::reply{0, pin_reply(status)});
            bytes out(40, untouched);
            EXPECT_EQ(pins::read_pins(h, 5, 2, 9, out.data(), size), status == 0 ? CANIO_OK : CANIO_ERR_IO_FAIL);
            expect_sent(io_pin, pin_request(2, 5, 9));

            bytes expected(40, untouched);
            // Size 32 with status 0 gives payload 1 to 20, 12 zeros and 8 untouched bytes; with
            // status -1 it gives 32 zeros and 8 untouched.
            std::fill_n(expected.begin(), size, 0);
            if (status == 0) std::copy_n(payload.begin(), std::min<std::uint32_t>(size, 20), expected.begin());
            EXPECT_BYTES(expected, out);
        }
    }
}

TEST_F(PinTransaction, ReadingRejectsANullAreaOrSizeZeroWithoutARequest) {
    std::uint8_t out[4] = {untouched, untouched, untouched, untouched};
    EXPECT_EQ(pins::read_pins(h, 5, 2, 9, out, 0), CANIO_ERR_PARAM);
    EXPECT_EQ(pins::read_pins(h, 5, 2, 9, nullptr, 4), CANIO_ERR_PARAM);
    EXPECT_TRUE(requests().empty());
    // The arguments are checked before the area is cleared.
    EXPECT_EQ(out[0], untouched);
}

TEST_F(PinTransaction, AFailedRequestIsTranslatedAndLeavesTheAreaAlone) {
    // The driver fails the request but still writes a status 0 reply.
    answer(standin::reply{21, pin_reply(0)});
    // Unlike a bad device status, which leaves zeros, a failed request must leave the caller's
    // bytes as they were. The status 0 in the reply would turn into CANIO_OK if a helper looked at
    // it despite the error.
    bytes out(8, untouched);
    EXPECT_EQ(pins::read_pins(h, 5, 2, 9, out.data(), 8), CANIO_ERR_NOT_READY);
    EXPECT_BYTES(bytes(8, untouched), out);
    EXPECT_EQ(pins::write_pins(h, 5, 3, 9, out.data(), 8), CANIO_ERR_NOT_READY);
    EXPECT_EQ(pins::send_pin_value(h, 5, 11, 1), CANIO_ERR_NOT_READY);
}

TEST_F(PinTransaction, WritingSendsOneToTwentyBytes) {
    const bytes data = counting(32, 0x80);
    const struct {
        const void* data;
        std::uint32_t length;
        // Decides both the expected result and whether a request must appear; the null row has a
        // valid length, so only its pointer can be refused.
        bool sent;
    } cases[] = {
        {data.data(), 0, false}, {data.data(), 5, true},  {data.data(), 20, true},
        {data.data(), 21, false}, {nullptr, 5, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "length " << c.length << (c.data ? "" : " null"));
        standin::clear_transcript();
        EXPECT_EQ(pins::write_pins(h, 5, 3, 9, c.data, c.length), c.sent ? CANIO_OK : CANIO_ERR_PARAM);
        if (c.sent)
            expect_sent(io_pin, pin_request(3, 5, 9, bytes(data.begin(), data.begin() + c.length)));
        else
            EXPECT_TRUE(requests().empty());
    }
}

// This form has no item argument, so the item word must go out as 0, and the value takes the first
// four payload bytes.
TEST_F(PinTransaction, ValueRequestSendsTheFourBytesWithItemZero) {
    EXPECT_EQ(pins::send_pin_value(h, 5, 16, 0x11223344), CANIO_OK);
    expect_sent(io_pin, pin_request(16, 5, 0, buffer(4).u32(0, 0x11223344)));
}

}  // namespace
}  // namespace canio::test
