/*
 * Checks two channel queries that share one request code and a 128-byte buffer: a text fetched in
 * pieces, and a single remote value. For the text, the library sends a running position at offset
 * 48, the device replies with a count and a piece of up to 22 bytes, and the library repeats this
 * until a short piece, a full caller's buffer, an error or the request limit ends it. Scripted
 * handlers play the device, mostly by editing the request they received, so whatever they leave
 * alone goes back unchanged. The tests then compare the caller's buffer and the requests recorded.
 */
#include "support/card_list.h"
#include "support/bytes_assert.h"
#include "support/request_codes.h"

namespace canio::test {
namespace {

constexpr std::uint32_t query_info = IOCTL_CANIO_QUERY_INFO;

// Reads the low byte first. The offset and the byte after it must lie inside the buffer.
std::uint16_t half_at(const bytes& b, std::size_t offset) { return static_cast<std::uint16_t>(b[offset] | b[offset + 1] << 8); }

// A device serving `text` from the running position of each request, in
// pieces of at most 22 bytes, with the given device status.
standin::handler serving(const std::string& text, std::uint32_t status = 0) {
    // Both values are captured by copy because the handler is called after serving() has returned.
    return [text, status](const standin::request& r) {
        std::size_t position = half_at(r.in, 48);
        // substr throws when the position lies beyond the end, hence the test first. At or past
        // the end the piece is empty, which tells the library to stop.
        std::string piece = position < text.size() ? text.substr(position, 22) : "";
        buffer b(128);
        b.data = r.in;
        // The request still holds the previous reply. With 30 letters the second piece has 8, and
        // without this fill 14 letters of the first would stay behind them.
        std::fill(b.data.begin() + 12, b.data.begin() + 44, 0);
        // The count goes into the upper half of the word at 12, so a piece of 8 is stored as
        // 0x00080000.
        b.u32(4, status).u32(12, static_cast<std::uint32_t>(piece.size()) << 16).text(18, piece);
        return standin::reply{0, b};
    };
}

std::string letters(std::size_t n) {
    std::string s;
    // The alphabet repeats after 26 letters, and a shorter result is always the start of a longer
    // one. So letters(22) is what a cut text of 44 must equal.
    for (std::size_t i = 0; i < n; ++i) s += static_cast<char>('a' + i % 26);
    return s;
}

class ExtInfo : public OpenedChannel {};

TEST_F(ExtInfo, ArgumentChecksInTheirOrder) {
    char text[8];
    // Buffer and length are judged before the type: a null buffer with type 9 and a length of 3
    // with type 0 both give the parameter error. Types 0 and 4 are refused only once the length is
    // enough.
    struct {
        char* buffer;
        std::uint32_t len, type;
        canio_status expected;
    } cases[] = {{nullptr, 64, 1, CANIO_ERR_PARAM}, {nullptr, 64, 9, CANIO_ERR_PARAM}, {text, 3, 1, CANIO_ERR_PARAM},
                 {text, 3, 0, CANIO_ERR_PARAM},     {text, 8, 0, CANIO_ERR_NOT_IMPLEMENTED},
                 {text, 8, 4, CANIO_ERR_NOT_IMPLEMENTED}};
    for (const auto& c : cases)
        EXPECT_EQ(canio_get_extinfo_str(h, c.type, c.buffer, c.len), c.expected) << c.len << "/" << c.type;
    EXPECT_TRUE(requests().empty());
}

TEST_F(ExtInfo, TheFirstRequestAndTheNextCarryOnlyTheRunningPosition) {
    device().on(query_info, serving(letters(30)));
    char text[64];
    ASSERT_EQ(canio_get_extinfo_str(h, 3, text, sizeof text), CANIO_OK);
    EXPECT_EQ(std::string(text), letters(30));
    auto sent = requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(describe(sent[0]), "request \\\\.\\pdeva0a.2 0x800028a8 in 128 out 128 -> ok");
    bytes first = buffer(128).u32(0, 22).u32(8, 32).u32(44, 32).u32(52, 3);
    EXPECT_BYTES(first, sent[0].sent);
    // The buffer as the first reply left it, with the position moved on.
    bytes second = serving(letters(30))({"", query_info, first}).data;
    // One byte is enough, since the new position 22 is below 256.
    second[48] = 22;
    EXPECT_BYTES(second, sent[1].sent);
}

TEST_F(ExtInfo, TextLengthsAndRoom) {
    // One byte of len is kept for the terminator. With 44 letters and len 30 there is room for 29:
    // the first piece takes 22 and the second is cut to 7. With len 23 the first piece leaves no
    // room, so no second request is made.
    struct {
        std::size_t text;
        std::uint32_t len;
        std::size_t expected, requests;
    } cases[] = {
        {30, 4, 3, 1},     // room for three characters, one piece
        {22, 64, 22, 2},   // a full piece asks again; the empty one ends
        {44, 30, 29, 2},   // the second piece cut to the room left
        {44, 23, 22, 1},   // the room is used up exactly
        {0, 64, 0, 1},
    };
    for (const auto& c : cases) {
        standin::clear_transcript();
        device().on(query_info, serving(letters(c.text)));
        guarded text(c.len);
        ASSERT_EQ(canio_get_extinfo_str(h, 1, text.data(), c.len), CANIO_OK) << c.text << "/" << c.len;
        EXPECT_EQ(text.text(), letters(c.expected)) << c.text << "/" << c.len;
        EXPECT_EQ(requests().size(), c.requests) << c.text << "/" << c.len;
        EXPECT_TRUE(text.guards_intact());
    }
}

TEST_F(ExtInfo, AtMost500RequestsAreMade) {
    // This device answers with a full piece whatever the position, so the text never ends by
    // itself. 500 pieces are 11000 bytes, well within 20000, so it is the limit and not the room
    // that stops the loop.
    device().on(query_info, [](const standin::request& r) {
        buffer b(128);
        b.data = r.in;
        return standin::reply{0, b.u32(12, 22 << 16).text(18, std::string(22, 'q'))};
    });
    guarded text(20000);
    ASSERT_EQ(canio_get_extinfo_str(h, 2, text.data(), 20000), CANIO_OK);
    EXPECT_EQ(requests().size(), 500u);
    EXPECT_EQ(text.text(), std::string(500 * 22, 'q'));
    EXPECT_EQ(half_at(requests().back().sent, 48), 499 * 22);
}

TEST_F(ExtInfo, ACountBeyondThePieceIsTakenAsTwentyTwo) {
    // The first reply claims 0xFFFF bytes; the second a short piece.
    int asked = 0;
    device().on(query_info, [&asked](const standin::request& r) {
        buffer b(128);
        b.data = r.in;
        // The piece ends at 18 + 22 = 40, exactly where "tail" begins, so copying more than 22
        // bytes would show in the text. Taken as 22, the piece is full and a second request
        // follows.
        if (asked++ == 0) return standin::reply{0, b.u32(12, 0xFFFFu << 16).text(18, std::string(22, 'x')).text(40, "tail")};
        return standin::reply{0, b.u32(12, 3u << 16).text(18, "end")};
    });
    guarded text(300);
    ASSERT_EQ(canio_get_extinfo_str(h, 1, text.data(), 300), CANIO_OK);
    EXPECT_EQ(text.text(), std::string(22, 'x') + "end");
}

TEST_F(ExtInfo, TheCallersBufferIsWrittenAtTheLibrarysOwnPosition) {
    // A device that moves the running position in its reply.
    device().on(query_info, [](const standin::request& r) {
        buffer b(128);
        b.data = r.in;
        bool first = half_at(r.in, 48) == 0;
        // Position 60000 would lie far outside the 64 bytes if the library took it from the reply.
        // The second piece holds 22 letters but counts 2, so only "bb" is copied.
        return standin::reply{0, b.u32(12, (first ? 22u : 2u) << 16).text(18, std::string(22, first ? 'a' : 'b')).u32(48, 60000)};
    });
    guarded text(64);
    ASSERT_EQ(canio_get_extinfo_str(h, 1, text.data(), 64), CANIO_OK);
    EXPECT_EQ(text.text(), std::string(22, 'a') + "bb");
    EXPECT_TRUE(text.guards_intact());
    EXPECT_EQ(half_at(requests()[1].sent, 48), 22);
}

TEST_F(ExtInfo, DeviceStatusAndFailedRequests) {
    device().on(query_info, serving("", 15));
    char text[16] = "stale";
    EXPECT_EQ(canio_get_extinfo_str(h, 1, text, sizeof text), CANIO_ERR_NOT_IMPLEMENTED);
    // The old text is gone although the call failed.
    EXPECT_STREQ(text, "");

    device().on(query_info, standin::reply{31, {}});
    EXPECT_EQ(canio_get_extinfo_str(h, 1, text, sizeof text), CANIO_ERR_HARDWARE);

    // A failure after a full piece: the piece stays, terminated.
    int asked = 0;
    auto text_then_failure = serving(letters(40));
    device().on(query_info, [&asked, text_then_failure](const standin::request& r) {
        if (asked++ == 0) return text_then_failure(r);
        return standin::reply{170, {}};
    });
    guarded partial(64);
    EXPECT_EQ(canio_get_extinfo_str(h, 1, partial.data(), 64), CANIO_ERR_BUSY);
    // text() would run on into the 0xEE fill if the piece had no terminator.
    EXPECT_EQ(partial.text(), letters(22));
}

using RemoteInfo = OpenedChannel;

TEST_F(RemoteInfo, ArgumentChecksComeBeforeAnyRequest) {
    std::uint32_t value = 0xEE;
    EXPECT_EQ(canio_get_remote_info(h, 1, nullptr, 4), CANIO_ERR_PARAM);
    EXPECT_EQ(canio_get_remote_info(h, 2, nullptr, 4), CANIO_ERR_PARAM);
    EXPECT_EQ(canio_get_remote_info(h, 1, &value, 3), CANIO_ERR_PARAM);
    EXPECT_EQ(canio_get_remote_info(h, 2, &value, 4), CANIO_ERR_NOT_IMPLEMENTED);
    EXPECT_EQ(canio_get_remote_info(h, 0, &value, 4), CANIO_ERR_NOT_IMPLEMENTED);
    // A type refused by the library itself leaves the value alone, unlike a refusal by the device,
    // which sets it to 1.
    EXPECT_EQ(value, 0xEEu);
    EXPECT_TRUE(requests().empty());
}

TEST_F(RemoteInfo, ReplyStatusAndValue) {
    constexpr std::uint32_t untouched = 0xEE;
    // A success without has_value gives 1 instead of the reply's 5. Each form of "not
    // implemented", be it status 15 or request error 1 or 120, returns its error and still sets 1.
    // Other failures leave the value as it was. In the row with 120 and 7 the request error
    // decides, since status 7 alone would give the internal error.
    struct {
        std::uint32_t error, status, has_value, reply_value;
        canio_status expected;
        std::uint32_t value;
    } cases[] = {
        {0, 0, 1, 5, CANIO_OK, 5},
        {0, 0, 0, 5, CANIO_OK, 1},
        {0, 15, 1, 5, CANIO_ERR_NOT_IMPLEMENTED, 1},
        {0, 7, 1, 5, CANIO_ERR_INTERNAL, untouched},
        {1, 0, 1, 5, CANIO_ERR_NOT_IMPLEMENTED, 1},   // ERROR_INVALID_FUNCTION
        {120, 7, 1, 5, CANIO_ERR_NOT_IMPLEMENTED, 1}, // ERROR_CALL_NOT_IMPLEMENTED
        {31, 0, 1, 5, CANIO_ERR_HARDWARE, untouched},
    };
    for (const auto& c : cases) {
        standin::clear_transcript();
        device().on(query_info, standin::reply{c.error, buffer(128).u32(4, c.status).u32(12, c.has_value).u32(16, c.reply_value)});
        std::uint32_t value = untouched;
        EXPECT_EQ(canio_get_remote_info(h, 1, &value, 4), c.expected) << c.error << "/" << c.status;
        EXPECT_EQ(value, c.value) << c.error << "/" << c.status;
        ASSERT_EQ(requests().size(), 1u);
        bytes sent = buffer(128).u32(0, 20).u32(8, 32);
        EXPECT_BYTES(sent, requests()[0].sent);
    }
}

}  // namespace
}  // namespace canio::test
