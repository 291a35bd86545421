/*
 * Drives the per-channel query functions through an opened handle and checks three things: the
 * status returned, the bytes given to the caller and the bytes sent to the device. Each test
 * installs a scripted reply with device().on, makes the call, then reads the traffic back through
 * requests(). Buffers are filled with a marker beforehand, so bytes left alone can be told from
 * bytes set to zero, and guarded buffers also reveal writes past either end. Reply words often
 * hold their own offset, which makes a wrongly mapped field show up as a wrong number.
 */
#include <cstring>

#include "discovery/requests.h"
#include "support/card_list.h"
#include "support/bytes_assert.h"
#include "support/request_codes.h"

namespace canio::test {
namespace {

constexpr std::uint32_t card_info_2 = IOCTL_CANIO_GET_CARD_INFO_2;
constexpr std::uint32_t devdescr = IOCTL_CANIO_GET_CARD_DEVDESCR;
constexpr std::uint32_t quality = IOCTL_CANIO_GET_CHANNEL_QUALITY;
constexpr std::uint32_t device_name = IOCTL_CANIO_GET_DEVICE_NAME;
constexpr std::uint32_t fw_capabilities = IOCTL_CANIO_GET_FW_CAPABILITIES;
constexpr std::uint32_t misc_info = IOCTL_CANIO_GET_MISC_INFO;
constexpr std::uint32_t user_param = IOCTL_CANIO_READ_USER_PARAM;

// Comparing the raw bytes covers the reserved area as well as the named fields.
bytes record_bytes(const canio_card_info_2& info) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(&info);
    return bytes(p, p + sizeof info);
}

using CardInfo = OpenedChannel;

// The reply's words move: offset 16 lands at record offset 0, offset 80 at 20, and the 64-bit
// value from offset 0 at 72. The 0xBAD words sit at reply offsets that have no place in the record
// and must not turn up in it.
TEST_F(CardInfo, IdentityRecordMapsEveryReplyField) {
    device().on(card_info_2, standin::reply{0, buffer(128)
                                                   .u64(0, 0x1122334455667788)
                                                   .u32(8, 0xBAD0).u32(12, 0xBAD1)
                                                   .u32(16, 16).u32(20, 20).u32(24, 24).u32(28, 28).u32(32, 32)
                                                   .u32(36, 36).u32(40, 40).text(44, "card text")
                                                   .u32(76, 76).u32(80, 80).u32(84, 84)
                                                   .u32(88, 0xBAD2).u32(124, 0xBAD3)});
    canio_card_info_2 info;
    // The marker makes sure that zeros found later were written by the call and were not there by
    // chance.
    std::memset(&info, 0xEE, sizeof info);
    ASSERT_EQ(canio_get_card_info_2(h, &info), CANIO_OK);
    bytes expected = buffer(240)
                         .u32(0, 16).u32(4, 20).u32(8, 24).u32(12, 28).u32(16, 32).u32(20, 80)
                         .u32(24, 36).u32(28, 40).text(32, "card text").u32(64, 76).u32(68, 84)
                         .u64(72, 0x1122334455667788);
    EXPECT_BYTES(expected, record_bytes(info));

    auto sent = requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(describe(sent[0]), "request \\\\.\\pdeva0a.2 0x80002810 in 128 out 128 -> ok");
    EXPECT_BYTES(bytes(128), sent[0].sent);
}

// With the word at 20 zero, the nonzero words at 24, 28 and 32 are given as zero, while those at
// 16 and 36 are still copied.
TEST_F(CardInfo, IdentityWordsAfterAZeroValidityWordAreNotTaken) {
    device().on(card_info_2, standin::reply{0, buffer(128).u32(16, 16).u32(20, 0).u32(24, 24).u32(28, 28).u32(32, 32)
                                                   .u32(36, 36)});
    canio_card_info_2 info;
    std::memset(&info, 0xEE, sizeof info);
    ASSERT_EQ(canio_get_card_info_2(h, &info), CANIO_OK);
    EXPECT_EQ(info.word_16, 16u);
    EXPECT_EQ(info.word_20, 0u);
    EXPECT_EQ(info.word_24, 0u);
    EXPECT_EQ(info.word_28, 0u);
    EXPECT_EQ(info.word_32, 0u);
    EXPECT_EQ(info.word_36, 36u);
    // The reserved area fills the record from offset 80 to its end at 240, and must be cleared
    // too.
    EXPECT_BYTES(bytes(160), bytes(info.reserved_80, info.reserved_80 + 160));
}

// The failing reply still carries 0x77 bytes. None may reach the record, and the 0xEE marker must
// be gone as well.
TEST_F(CardInfo, AFailedIdentityRequestLeavesTheRecordAllZero) {
    device().on(card_info_2, standin::reply{31, bytes(128, 0x77)});
    canio_card_info_2 info;
    std::memset(&info, 0xEE, sizeof info);
    EXPECT_EQ(canio_get_card_info_2(h, &info), CANIO_FAIL);
    EXPECT_BYTES(bytes(240), record_bytes(info));
}

TEST_F(CardInfo, AnUnterminatedIdentityTextIsCutInsideItsField) {
    // The text fills all 32 bytes of its field, and the word right after it has no zero byte, so a
    // copy that looked for a terminator would run on into that word.
    device().on(card_info_2, standin::reply{0, buffer(128).text(44, std::string(32, 'x')).u32(76, 0x01010101)});
    canio_card_info_2 info;
    ASSERT_EQ(canio_get_card_info_2(h, &info), CANIO_OK);
    EXPECT_EQ(std::string(info.text, 31), std::string(31, 'x'));
    EXPECT_EQ(info.text[31], 0);
    EXPECT_EQ(info.word_76, 0x01010101u);
}

// A UTF-16 description of the given characters, padded with zeros.
bytes utf16(const std::string& s, std::size_t units) {
    // Only the low byte of each unit is written, which is enough for the ASCII texts used here.
    bytes b(units * 2);
    for (std::size_t i = 0; i < s.size() && i < units; ++i) b[2 * i] = static_cast<std::uint8_t>(s[i]);
    return b;
}

// The request asks for twice len bytes, but the caller gets at most len / 2 - 1 characters: 4 and
// 5 give one, 64 gives 31, and 2 or 3 give an empty string. At 200 the limit is 99, so all forty
// characters fit.
TEST_F(CardInfo, DescriptionTakesHalfTheBufferSizeInCharacters) {
    const std::string forty = "0123456789abcdefghijABCDEFGHIJ0123456789";
    struct {
        std::int32_t len;
        std::string expected;
    } cases[] = {{2, ""}, {3, ""}, {4, "0"}, {5, "0"}, {64, forty.substr(0, 31)}, {200, forty}};
    for (const auto& c : cases) {
        standin::clear_transcript();
        device().on(devdescr, standin::reply{0, utf16(forty, 100)});
        guarded text(static_cast<std::size_t>(c.len));
        ASSERT_EQ(canio_get_card_devdescr(h, text.data(), c.len), CANIO_OK) << c.len;
        EXPECT_EQ(text.text(), c.expected) << c.len;
        // For 64 the text ends after 31 characters, yet the very last byte must also be zero and
        // no longer the marker.
        EXPECT_EQ(text.inside().back(), 0) << c.len;
        EXPECT_TRUE(text.guards_intact()) << c.len;
        auto sent = requests();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(describe(sent[0]), "request \\\\.\\pdeva0a.2 0x80002850 in null/0 out " +
                                         std::to_string(2 * c.len) + " -> ok");
        // The temporary buffer for the wide characters must be freed before the call returns.
        EXPECT_EQ(standin::live_allocations(), 0) << c.len;
    }
}

TEST_F(CardInfo, DescriptionShorterThanTheBufferLeavesNoStaleBytes) {
    // The driver writes two characters and no terminator.
    device().on(devdescr, standin::reply{0, bytes{'A', 0, 'B', 0}});
    // The reply fills only 4 of the 128 bytes asked for. The text ends after "AB" only if the
    // remainder of the receiving buffer reads as zero.
    guarded text(64);
    ASSERT_EQ(canio_get_card_devdescr(h, text.data(), 64), CANIO_OK);
    EXPECT_EQ(text.text(), "AB");
}

TEST_F(CardInfo, DescriptionArgumentChecksFailuresAndMemory) {
    char text[8];
    // Sizes below 2 and a null buffer are refused before anything is sent.
    EXPECT_EQ(canio_get_card_devdescr(h, text, 1), CANIO_FAIL);
    EXPECT_EQ(canio_get_card_devdescr(h, text, -5), CANIO_FAIL);
    EXPECT_EQ(canio_get_card_devdescr(h, nullptr, 8), CANIO_FAIL);
    EXPECT_TRUE(requests().empty());

    // The temporary buffer is allocated ahead of the request, so running out of memory leaves the
    // device unasked.
    standin::fail_allocation(1);
    EXPECT_EQ(canio_get_card_devdescr(h, text, 8), CANIO_ERR_NO_MEMORY);
    EXPECT_TRUE(requests().empty());

    // Error 170 is reported as busy here, and the text in the failing reply must not reach the
    // caller.
    device().on(devdescr, standin::reply{170, utf16("zz", 8)});
    guarded untouched(8);
    EXPECT_EQ(canio_get_card_devdescr(h, untouched.data(), 8), CANIO_ERR_BUSY);
    EXPECT_BYTES(bytes(8, 0xEE), untouched.inside());
    EXPECT_EQ(standin::live_allocations(), 0);
}

TEST_F(CardInfo, ChannelStatusIsTheFlagWordOfTheStatusReply) {
    // The neighbours at 52 and 60 hold other values, so reading the wrong offset would be noticed.
    device().on(IOCTL_CANIO_GET_CHANNEL_STATUS, standin::reply{0, buffer(320).u32(52, 1).u32(56, 0x8000000Bu).u32(60, 2)});
    std::uint32_t flags = 0;
    ASSERT_EQ(canio_get_channel_status(h, &flags), CANIO_OK);
    EXPECT_EQ(flags, 0x8000000Bu);
    EXPECT_BYTES(bytes(320), requests()[0].sent);

    // On failure the caller's value stays as it was, even though the reply has a 7 in the flag
    // word.
    device().on(IOCTL_CANIO_GET_CHANNEL_STATUS, standin::reply{31, buffer(320).u32(56, 7)});
    flags = 0xEEEE;
    EXPECT_EQ(canio_get_channel_status(h, &flags), CANIO_FAIL);
    EXPECT_EQ(flags, 0xEEEEu);
}

// Every word holds its own offset, so an output's value tells which reply word it came from.
const bytes quality_reply_values = buffer(32).u32(4, 4).u32(8, 8).u32(12, 12).u32(16, 16).u32(20, 20).u32(24, 24);

bytes quality_reply(std::uint32_t flags) {
    buffer b(32);
    b.data = quality_reply_values;
    return b.u32(28, flags);
}

TEST_F(CardInfo, QualityOutputsFollowTheArgumentOrderAndTheirOwnFlagBits) {
    // 0x76 is the sum of the five output bits 0x02, 0x04, 0x10, 0x20 and 0x40. The outputs take
    // words 4, 16, 8, 20 and 24 in argument order; word 12 goes to none of them.
    device().on(quality, standin::reply{0, quality_reply(0x76)});
    std::uint32_t v[5] = {};
    ASSERT_EQ(canio_get_channel_quality(h, &v[0], &v[1], &v[2], &v[3], &v[4]), CANIO_OK);
    EXPECT_EQ(std::vector<std::uint32_t>(v, v + 5), (std::vector<std::uint32_t>{4, 16, 8, 20, 24}));
    // The request goes out with words 4 to 16 set to all ones and the others zero.
    bytes expected = buffer(32).u32(4, ~0u).u32(8, ~0u).u32(12, ~0u).u32(16, ~0u);
    EXPECT_BYTES(expected, requests()[0].sent);

    // Each flag bit clear in turn: only its own output is left alone.
    const std::uint32_t bits[5] = {0x02, 0x10, 0x04, 0x20, 0x40};
    for (int missing = 0; missing < 5; ++missing) {
        // Clearing 0x10, for example, leaves 0x6F: the second output keeps 0xE1, the other four
        // are still written, and the call reports not implemented.
        device().on(quality, standin::reply{0, quality_reply(0x7F & ~bits[missing])});
        std::uint32_t w[5] = {0xE0, 0xE1, 0xE2, 0xE3, 0xE4};
        EXPECT_EQ(canio_get_channel_quality(h, &w[0], &w[1], &w[2], &w[3], &w[4]), CANIO_ERR_NOT_IMPLEMENTED);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(w[i], i == missing ? 0xE0u + i : v[i]) << "bit " << bits[missing] << " output " << i;
    }
}

TEST_F(CardInfo, QualityNullOutputsAndAFailedRequest) {
    // A clear flag counts as an error only for an output the caller asked for, so no flags and no
    // outputs together are a success.
    device().on(quality, standin::reply{0, quality_reply(0)});
    EXPECT_EQ(canio_get_channel_quality(h, nullptr, nullptr, nullptr, nullptr, nullptr), CANIO_OK);

    device().on(quality, standin::reply{0, quality_reply(0x02)});
    std::uint32_t second = 0, third = 0xE1;
    EXPECT_EQ(canio_get_channel_quality(h, &second, &third, nullptr, nullptr, nullptr), CANIO_ERR_NOT_IMPLEMENTED);
    EXPECT_EQ(second, 4u);
    EXPECT_EQ(third, 0xE1u);

    // The flags are all set, but the request itself failed, so no output is written. Unlike the
    // description call, this one turns error 170 into an internal error.
    device().on(quality, standin::reply{170, quality_reply(0x7F)});
    std::uint32_t w = 0xEE;
    EXPECT_EQ(canio_get_channel_quality(h, &w, &w, &w, &w, &w), CANIO_ERR_INTERNAL);
    EXPECT_EQ(w, 0xEEu);
}

// Exactly 32 bytes are copied and no terminator is added, so a caller must not treat the result as
// a C string. In the 40-byte buffer the last 8 bytes keep their marker.
TEST_F(CardInfo, DeviceNameIsThe32RawReplyBytesAndTheSizeIsTestedAfterTheRequest) {
    bytes name(32);
    for (int i = 0; i < 32; ++i) name[i] = static_cast<std::uint8_t>('A' + i);  // no terminator
    device().on(device_name, standin::reply{0, name});

    guarded big(40);
    ASSERT_EQ(canio_get_device_name(h, big.data(), 40), CANIO_OK);
    bytes expected = name;
    expected.resize(40, 0xEE);
    EXPECT_BYTES(expected, big.inside());
    EXPECT_BYTES(bytes(32), requests()[0].sent);

    guarded small(31);
    // One byte short fails and writes nothing; the name is not cut to fit.
    EXPECT_EQ(canio_get_device_name(h, small.data(), 31), CANIO_FAIL);
    EXPECT_BYTES(bytes(31, 0xEE), small.inside());
    EXPECT_TRUE(small.guards_intact());
    // A null buffer gives success without a copy, so the call then tells only whether the device
    // answers. A failing request is still reported below.
    EXPECT_EQ(canio_get_device_name(h, nullptr, 32), CANIO_OK);
    EXPECT_EQ(requests().size(), 3u);  // the short size and the null buffer still ask

    device().on(device_name, standin::reply{31, name});
    EXPECT_EQ(canio_get_device_name(h, nullptr, 32), CANIO_FAIL);
    EXPECT_EQ(canio_get_device_name(h, big.data(), 32), CANIO_FAIL);
}

TEST_F(CardInfo, FirmwareCapabilitiesAreCopiedWholeOrLeftAllZero) {
    bytes block(128);
    // The bytes run from 1 to 128 and none is zero, so a byte that was not copied cannot pass for
    // a copied one.
    for (int i = 0; i < 128; ++i) block[i] = static_cast<std::uint8_t>(i + 1);
    device().on(fw_capabilities, standin::reply{0, block});
    guarded caps(128);
    ASSERT_EQ(canio_get_fw_capabilities(h, caps.data()), CANIO_OK);
    EXPECT_BYTES(block, caps.inside());
    EXPECT_TRUE(caps.guards_intact());
    EXPECT_BYTES(bytes(128), requests()[0].sent);

    device().on(fw_capabilities, standin::reply{31, block});
    guarded failed(128);
    EXPECT_EQ(canio_get_fw_capabilities(h, failed.data()), CANIO_FAIL);
    // The buffer ends up zero, holding neither its marker nor the data of the failing reply.
    EXPECT_BYTES(bytes(128), failed.inside());
}

TEST_F(CardInfo, MiscInfoSendsTheCallersRequestWithTheStatusWordCleared) {
    bytes request(128);
    // The pattern stays within 0x80 to 0xBF, so the four zero bytes expected at offset 4 can only
    // come from the call clearing them.
    for (int i = 0; i < 128; ++i) request[i] = static_cast<std::uint8_t>(0x80 + i % 64);
    bytes reply = buffer(128).u32(0, 0xAB).u32(4, 2).u32(124, 0xCD);
    device().on(misc_info, standin::reply{0, reply});
    bytes caller = request;
    // The reply's status word is 2, which gives a timeout when the request fails. On a successful
    // request it is simply handed back with the rest. The 99 does not appear in the bytes sent.
    ASSERT_EQ(canio_get_misc_info(h, 99, caller.data(), caller.size()), CANIO_OK);  // status word not examined
    EXPECT_EQ(caller, reply);
    bytes expected = request;
    std::memset(expected.data() + 4, 0, 4);
    auto sent = requests();
    EXPECT_EQ(describe(sent[0]), "request \\\\.\\pdeva0a.2 0x80002928 in 128 out 128 -> ok");
    EXPECT_BYTES(expected, sent[0].sent);

    std::uint8_t b[128] = {};
    // Three bytes are too few and a null buffer is refused; the request count stays at 1 because
    // neither reaches the device.
    EXPECT_EQ(canio_get_misc_info(h, 0, b, 3), CANIO_ERR_PARAM);
    EXPECT_EQ(canio_get_misc_info(h, 0, nullptr, 128), CANIO_ERR_PARAM);
    EXPECT_EQ(requests().size(), 1u);
}

// The reply is read even though the request failed: with the same error 31, status 2 gives a
// timeout, 1 not implemented and 0 a hardware error.
TEST_F(CardInfo, MiscInfoFailureIsDecidedByTheDeviceStatusWord) {
    struct {
        std::uint32_t error, status;
        canio_status expected;
    } cases[] = {{31, 2, CANIO_ERR_TIMEOUT}, {31, 1, CANIO_ERR_NOT_IMPLEMENTED}, {31, 0, CANIO_ERR_HARDWARE},
                 {170, 3, CANIO_ERR_BUSY}};
    for (const auto& c : cases) {
        device().on(misc_info, standin::reply{c.error, buffer(128).u32(4, c.status)});
        std::uint8_t b[128] = {};
        EXPECT_EQ(canio_get_misc_info(h, 0, b, sizeof b), c.expected) << c.error << "/" << c.status;
    }
}

TEST_F(CardInfo, MiscInfoWithASmallBufferTouchesOnlyItsDeclaredSize) {
    bytes reply(128, 0x77);
    device().on(misc_info, standin::reply{0, reply});
    guarded small(10, 0x11);
    ASSERT_EQ(canio_get_misc_info(h, 0, small.data(), 10), CANIO_OK);
    EXPECT_BYTES(bytes(10, 0x77), small.inside());
    EXPECT_TRUE(small.guards_intact());
    // Of the ten caller bytes, 0 to 3 and 8 to 9 are sent, 4 to 7 are cleared as the status word,
    // and the rest of the 128-byte block is zero.
    bytes expected = buffer(128).u32(0, 0x11111111).text(8, "\x11\x11");
    EXPECT_BYTES(expected, requests()[0].sent);

    // Size 4 holds no status word, and the device's still counts.
    device().on(misc_info, standin::reply{31, buffer(128).u32(4, 2)});
    // The timeout must be read from the device's full reply, since the caller's four bytes end
    // just before the status word.
    guarded tiny(4, 0x11);
    EXPECT_EQ(canio_get_misc_info(h, 0, tiny.data(), 4), CANIO_ERR_TIMEOUT);
    EXPECT_TRUE(tiny.guards_intact());
}

// The 144-byte block has the two numbers at 0 and 4, the status at 8, the length at 12 and 128
// bytes of data from 16. With a length of 20, only 8 bytes go out, but 20 come back.
TEST_F(CardInfo, UserParamSendsAtMostEightBytesAndCopiesBackOnSuccess) {
    bytes reply = buffer(144).u32(8, 0);
    for (int i = 16; i < 144; ++i) reply[i] = static_cast<std::uint8_t>(i);
    device().on(user_param, standin::reply{0, reply});

    guarded value(20, 0x33);
    ASSERT_EQ(canio_read_user_param(h, 0x1111, 0x2222, value.data(), 20), CANIO_OK);
    EXPECT_BYTES(bytes(reply.begin() + 16, reply.begin() + 36), value.inside());
    bytes expected = buffer(144).u32(0, 0x1111).u32(4, 0x2222).u32(12, 8).text(16, std::string(8, '\x33'));
    EXPECT_BYTES(expected, requests()[0].sent);

    // A length of zero is valid: the length word and data area are sent as zero, and the caller's
    // buffer is left alone.
    guarded none(4, 0x33);
    ASSERT_EQ(canio_read_user_param(h, 1, 2, none.data(), 0), CANIO_OK);
    EXPECT_BYTES(bytes(4, 0x33), none.inside());
    EXPECT_EQ(word_at(requests()[1].sent, 12), 0u);
    EXPECT_BYTES(buffer(144).u32(0, 1).u32(4, 2).data, requests()[1].sent);

    // A size beyond the reply's 128-byte data area takes only that area.
    guarded large(200, 0x33);
    ASSERT_EQ(canio_read_user_param(h, 1, 2, large.data(), 200), CANIO_OK);
    bytes expected_large(reply.begin() + 16, reply.end());
    // Bytes 128 to 199 lie beyond what the reply can supply and keep the caller's values.
    expected_large.resize(200, 0x33);
    EXPECT_BYTES(expected_large, large.inside());
    EXPECT_TRUE(large.guards_intact());
}

TEST_F(CardInfo, UserParamLengthSentIsTheSmallerOfEightAndLenCutTo32Bits) {
    device().on(user_param, standin::reply{0, buffer(144)});
    // Where size_t has 64 bits, the last two lengths are 2^32 + 3 and 2^32 + 8, which cut to 3 and
    // 8. With a 32-bit size_t wide is 0 and they are plain 3 and 8.
    const std::uint64_t wide = sizeof(std::size_t) > 4 ? std::uint64_t{1} << 32 : 0;
    struct {
        std::uint64_t len;
        std::uint32_t sent;
    } cases[] = {{0, 0}, {7, 7}, {8, 8}, {9, 8}, {0xFFFFFFFF, 8}, {wide + 3, 3}, {wide + 8, 8}};
    for (const auto& c : cases) {
        standin::clear_transcript();
        // Some lengths claim far more than these 128 bytes. The guards stay intact because at most
        // 8 bytes are read from the buffer and at most 128 written to it.
        guarded value(128, 0x33);  // the reply's whole data area fits
        ASSERT_EQ(canio_read_user_param(h, 0, 0, value.data(), static_cast<std::size_t>(c.len)), CANIO_OK) << c.len;
        const bytes sent = requests().at(0).sent;
        EXPECT_EQ(word_at(sent, 12), c.sent) << c.len;
        bytes data(sent.begin() + 16, sent.begin() + 24);
        // Data bytes past the length sent must be zero: for a length of 3, three 0x33 bytes and
        // then five zeros.
        bytes expected(8, 0);
        std::fill_n(expected.begin(), c.sent, 0x33);
        EXPECT_EQ(data, expected) << c.len;
        EXPECT_TRUE(value.guards_intact()) << c.len;
    }
}

// A successful request can still fail through its status word: 4 and 10 mean a bad parameter, 1
// and 3 not implemented. A failed request gives not implemented too, even for error 170 with
// status 0. In every row the 0x99 in the reply's data must stay out of the caller's buffer.
TEST_F(CardInfo, UserParamStatusMapping) {
    struct {
        std::uint32_t error, status;
        canio_status expected;
    } cases[] = {{0, 4, CANIO_ERR_PARAM}, {0, 10, CANIO_ERR_PARAM}, {0, 3, CANIO_ERR_NOT_IMPLEMENTED},
                 {0, 1, CANIO_ERR_NOT_IMPLEMENTED}, {170, 0, CANIO_ERR_NOT_IMPLEMENTED}};
    for (const auto& c : cases) {
        device().on(user_param, standin::reply{c.error, buffer(144).u32(8, c.status).u32(16, 0x99)});
        guarded value(8, 0x33);
        EXPECT_EQ(canio_read_user_param(h, 0, 0, value.data(), 8), c.expected) << c.error << "/" << c.status;
        EXPECT_BYTES(bytes(8, 0x33), value.inside());
    }
    // The rows above left requests in the transcript, so it is emptied to show that the null
    // buffer causes none.
    standin::clear_transcript();
    EXPECT_EQ(canio_read_user_param(h, 0, 0, nullptr, 8), CANIO_ERR_PARAM);
    EXPECT_TRUE(requests().empty());
}

// The return value says whether the code is known, separately from the text. 65535 is known
// although it shares its text with unknown codes, and 0x1FFFF is unknown although its low 16 bits
// are 65535, so the code is compared at full width. Short buffers cut the text and keep the
// terminator: size 5 gives "Hard" and size 1 an empty string.
TEST_F(CardInfo, HardwareStatusTexts) {
    struct {
        std::uint32_t code;
        std::size_t size;
        std::string text;
        std::int32_t known;
    } cases[] = {
        {0, 64, "Hardware OK", 1},
        {1, 64, "Radio Malfunction", 1},
        {2, 64, "Battery problem", 1},
        {3, 64, "Undefined hardware problem", 0},
        {65535, 64, "Undefined hardware problem", 1},
        {0x1FFFF, 64, "Undefined hardware problem", 0},
        {0, 5, "Hard", 1},
        {2, 1, "", 1},
    };
    for (const auto& c : cases) {
        guarded text(c.size);
        EXPECT_EQ(canio_get_hw_status_strings(c.code, text.data(), c.size), c.known) << c.code;
        EXPECT_EQ(text.text(), c.text) << c.code;
        EXPECT_TRUE(text.guards_intact()) << c.code;
    }
    // With no room, not even a terminator is written, but the lookup still answers. The same holds
    // for a null buffer, where 7 is reported as unknown.
    guarded zero(0);
    EXPECT_EQ(canio_get_hw_status_strings(1, zero.data(), 0), 1);
    EXPECT_TRUE(zero.guards_intact());
    EXPECT_EQ(canio_get_hw_status_strings(7, nullptr, 64), 0);
    EXPECT_TRUE(standin::transcript().empty());
}

}  // namespace
}  // namespace canio::test
