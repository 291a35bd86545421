/*
 * Checks the script control call, whose sub-command decides how its data pointer and length are
 * used, and the disk format call. Most tests go through the fixture: reply_status() sets the
 * answer, control() makes the call with fixed arguments, and script_request() builds the bytes
 * that should have been sent. Request and reply share a 28-byte layout in which word 12 is the
 * status and the payload or answer begins at 16.
 */
#include <map>

#include "support/channel_test.h"
#include "support/bytes_assert.h"
#include "support/request_codes.h"

namespace canio::test {
namespace {

constexpr std::uint32_t script = IOCTL_CANIO_SCRIPT;
constexpr std::uint32_t format_disk = IOCTL_CANIO_FORMAT_DISK;

class ScriptControl : public OpenedChannel {
protected:
    // A reply with the script status at 12 and an answer word at 16.
    void reply_status(std::uint32_t status, std::uint32_t error = 0) {
        // The answer word reads 11 22 33 44 in memory, lowest byte first. The differing word after
        // it would show up if more than four bytes were copied out.
        answer(standin::reply{error, buffer(28).u32(12, status).u32(16, 0x44332211).u32(20, 0x55555555)});
    }
    // The request as the library builds it: words 1, the sub-command, 2, and
    // the payload area.
    static bytes script_request(std::uint32_t sub_command, const bytes& payload) {
        // Word 12 is not set, being the place of the reply's status. From offset 16 there is room
        // for 28 - 16 = 12 payload bytes, which is the limit the length tests rely on.
        return buffer(28).u32(0, 0x01010101).u32(4, sub_command).u32(8, 0x02020202).put(16, payload.data(),
                                                                                          payload.size());
    }
    // The fixed arguments all differ, so a word sent in the wrong place or under the wrong
    // sub-command shows in the request.
    canio_status control(std::uint32_t sub_command, void* data, std::int32_t length) {
        return canio_script_control(h, 0x01010101, sub_command, 0x02020202, 0xE1E1E1E1, 0xE2E2E2E2, data, length,
                                    0x5A);
    }
};

TEST_F(ScriptControl, StatusTranslation) {
    // Statuses with a translation of their own; one that is absent here must give
    // CANIO_ERR_SCRIPT_GENERIC.
    const std::map<std::uint32_t, canio_status> named = {
        {0, CANIO_OK},
        {1, CANIO_ERR_NO_MEMORY},
        {2, CANIO_ERR_SCRIPT_FAIL},
        {3, CANIO_ERR_SCRIPT_FAIL},
        {4, CANIO_ERR_NO_MEMORY},
        {5, CANIO_ERR_SCRIPT_FAIL},
        {6, CANIO_ERR_SCRIPT_FAIL},
        {7, CANIO_ERR_NO_MEMORY},
        {8, CANIO_ERR_SCRIPT_FAIL},
        {16, CANIO_ERR_BUSY},
        {20, CANIO_ERR_NOT_IMPLEMENTED},
        {22, CANIO_ERR_SCRIPT_REFUSED},
        {23, CANIO_ERR_PARAM},
        {43, CANIO_ERR_NOT_IMPLEMENTED},
    };
    std::vector<std::uint32_t> statuses;
    // The sweep runs one past the highest named status, 43, and so also covers the gaps such as 9
    // to 15. The large values added next check that the top bit does not upset the translation.
    for (std::uint32_t s = 0; s <= 44; ++s) statuses.push_back(s);
    statuses.insert(statuses.end(), {100, 0x80000000u, 0xFFFFFFFFu});
    for (std::uint32_t s : statuses) {
        SCOPED_TRACE(s);
        reply_status(s);
        auto it = named.find(s);
        EXPECT_EQ(control(9, nullptr, 0), it == named.end() ? CANIO_ERR_SCRIPT_GENERIC : it->second);
    }
}

TEST_F(ScriptControl, PayloadRules) {
    const bytes data = counting(16, 0x80);
    // Sub-command 2 sends one byte whatever the data, 4 puts two extra words before the data, and
    // 6 sends none. The others send the data as it is. A null pointer drops the payload even when
    // the length is not 0.
    const struct {
        const char* name;
        std::uint32_t sub_command;
        bool with_data;
        std::int32_t length;
        bytes payload;
    } cases[] = {
        {"2 sends value8 and ignores data", 2, true, 12, {0x5A}},
        {"2 without data", 2, false, 0, {0x5A}},
        {"4 with data: extra words, then the data", 4, true, 2,
         buffer(12).u32(0, 0xE1E1E1E1).u32(4, 0xE2E2E2E2).put(8, data.data(), 2)},
        {"4 without data drops the extra words", 4, false, 2, {}},
        {"6 with data and length 0", 6, true, 0, {}},
        {"other with twelve bytes", 9, true, 12, bytes(data.begin(), data.begin() + 12)},
        {"other without data", 9, false, 12, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        standin::clear_transcript();
        reply_status(0);
        // A fresh copy for each case, because sub-command 6 writes its answer into the area.
        bytes area = data;
        EXPECT_EQ(control(c.sub_command, c.with_data ? area.data() : nullptr, c.length), CANIO_OK);
        expect_sent(script, script_request(c.sub_command, c.payload));
        if (c.sub_command != 6) {
            EXPECT_EQ(area, data) << "the data area is only read";
        }
    }
}

TEST_F(ScriptControl, SubCommandSixWritesTheAnswerOnStatusZeroOnly) {
    bytes area(8, untouched);
    reply_status(0);
    // Length 0 does not hold back the answer: four bytes are written all the same.
    EXPECT_EQ(control(6, area.data(), 0), CANIO_OK);
    EXPECT_EQ(area, (bytes{0x11, 0x22, 0x33, 0x44, untouched, untouched, untouched, untouched}));

    area.assign(8, untouched);
    reply_status(5);
    EXPECT_EQ(control(6, area.data(), 0), CANIO_ERR_SCRIPT_FAIL);
    EXPECT_BYTES(bytes(8, untouched), area);

    // A failed request whose buffer the driver still wrote.
    reply_status(0, 121);
    EXPECT_EQ(control(6, area.data(), 4), CANIO_ERR_TIMEOUT);
    EXPECT_BYTES(bytes(8, untouched), area);

    // Without a place for the answer the call still goes out and its status is still translated.
    reply_status(22);
    EXPECT_EQ(control(6, nullptr, 0), CANIO_ERR_SCRIPT_REFUSED);
}

TEST_F(ScriptControl, LengthIsCheckedAgainstTheRoomOnlyWhereDataIsRead) {
    std::uint8_t area[16] = {};
    // With data, sub-command 4 has room for 12 - 8 = 4 bytes after its extra words, and 9 for the
    // full 12. Sub-command 6 refuses a negative length too. Sub-command 2 ignores the length, and
    // so does a call without data.
    const struct {
        std::uint32_t sub_command;
        bool with_data;
        std::int32_t length;
        bool sent;
    } cases[] = {
        {4, true, 4, true},   {4, true, 5, false},  {4, true, -1, false},
        {9, true, 12, true},  {9, true, 13, false}, {6, true, -1, false},
        {2, true, 100, true}, {2, true, -1, true},  {4, false, 99, true},
        {9, false, -5, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "sub-command " << c.sub_command << " length " << c.length
                                        << (c.with_data ? " with data" : " without data"));
        standin::clear_transcript();
        EXPECT_EQ(control(c.sub_command, c.with_data ? area : nullptr, c.length), c.sent ? CANIO_OK : CANIO_ERR_PARAM);
        EXPECT_EQ(requests().size(), c.sent ? 1u : 0u);
    }
}

TEST_F(ScriptControl, DiskFormatIsTranslatedAndIgnoresTheReply) {
    // A reply of all 0xFF would be a failing status if it were read; only the result of the
    // request counts.
    answer(standin::reply{0, bytes(28, 0xFF)});
    EXPECT_EQ(canio_file_disk_format(h), CANIO_OK);
    expect_sent(format_disk, bytes(28));

    answer(standin::reply{21, {}});
    EXPECT_EQ(canio_file_disk_format(h), CANIO_ERR_NOT_READY);
}

}  // namespace
}  // namespace canio::test
