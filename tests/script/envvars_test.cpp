/*
 * Checks the environment variable calls set, get and info through the requests they send and the
 * replies they take. Each test queues a reply with answer(), makes the call on the handle h, then
 * compares the request bytes, the returned status and the caller's buffer. All three replies end
 * in a status word, which counts only when the request itself succeeded. The transcript of
 * requests builds up over calls, so tests that make several clear it before each one they check.
 */
#include <cstring>
#include <functional>

#include "support/channel_test.h"
#include "support/bytes_assert.h"
#include "support/request_codes.h"

namespace canio::test {
namespace {

constexpr std::uint32_t set_envvar = IOCTL_CANIO_SET_ENVVAR;
constexpr std::uint32_t get_envvar = IOCTL_CANIO_GET_ENVVAR;
constexpr std::uint32_t envvar_info = IOCTL_CANIO_GET_ENVVAR_INFO;

class EnvVars : public OpenedChannel {};

// A get reply whose data area counts up from offset 4, with `status` at 4108.
bytes get_reply(std::int32_t status) {
    // The pattern is the low byte of the offset, so it repeats every 256 bytes. A copied byte thus
    // tells where it came from: data index 8 lies at offset 4 + 8 and reads 12, and data index
    // 4092 lies at offset 4096 and reads 0.
    bytes reply = buffer(4112).u32(4108, static_cast<std::uint32_t>(status));
    for (std::size_t i = 4; i < 4100; ++i) reply[i] = static_cast<std::uint8_t>(i);
    return reply;
}

// An info reply: bytes 12 to 35 counting from 0x60, the returned length and status.
bytes info_reply(std::int32_t returned_length, std::int32_t status = 0) {
    // The 24 bytes fill the area exactly, since the length word follows at 12 + 24 = 36.
    const bytes area = counting(24, 0x60);
    return buffer(44).put(12, area.data(), 24).u32(36, static_cast<std::uint32_t>(returned_length))
        .u32(40, static_cast<std::uint32_t>(status));
}

TEST_F(EnvVars, StatusTranslationOfEachReply) {
    // Only 0 and 3 have a translation of their own; the other values, -1 among them, must fall to
    // the generic script error.
    const struct {
        std::int32_t device;
        canio_status expected;
    } statuses[] = {{0, CANIO_OK},
                    {1, CANIO_ERR_SCRIPT_GENERIC},
                    {2, CANIO_ERR_SCRIPT_GENERIC},
                    {3, CANIO_ERR_NO_MEMORY},
                    {4, CANIO_ERR_SCRIPT_GENERIC},
                    {-1, CANIO_ERR_SCRIPT_GENERIC}};
    // The exports differ only in reply size and in where the status word lies, which is the last
    // four bytes of each. Every call passes length 4, to match the area in the loop below.
    const struct {
        const char* name;
        std::size_t size, status_offset;
        std::function<canio_status(std::uint8_t*)> call;
    } exports[] = {
        {"set", 4108, 4104, [this](std::uint8_t* p) { return canio_script_set_envvar(h, 1, p, 4); }},
        {"get", 4112, 4108, [this](std::uint8_t* p) { return canio_script_get_envvar(h, 1, p, 0, 4); }},
        {"info", 44, 40, [this](std::uint8_t* p) { return canio_envvar_get_info(h, 1, 2, 3, p, 4); }},
    };
    for (const auto& e : exports) {
        for (const auto& s : statuses) {
            SCOPED_TRACE(testing::Message() << e.name << " status " << s.device);
            // Every other byte of the reply is non-zero, so only the status word decides.
            bytes reply(e.size, 0x01);
            std::memcpy(reply.data() + e.status_offset, &s.device, 4);
            answer(standin::reply{0, reply});
            // In the info reply the filler makes the returned length 0x01010101, far more than
            // these four bytes. The call must therefore bound its copy by the length passed in, or
            // it would write past the array.
            std::uint8_t area[4] = {untouched, untouched, untouched, untouched};
            EXPECT_EQ(e.call(area), s.expected);
            // A failing status must leave the caller's bytes alone, although the reply carries
            // data that could be copied.
            if (s.device != 0) {
                EXPECT_EQ(area[0], untouched);
            }
        }
    }
}

TEST_F(EnvVars, SetSendsTheVariableTheBytesAndTheLength) {
    const bytes data = counting(6, 0x80);
    EXPECT_EQ(canio_script_set_envvar(h, 0x0F0F0F0F, data.data(), 6), CANIO_OK);
    expect_sent(set_envvar, buffer(4108).u32(0, 0x0F0F0F0F).put(4, data.data(), 6).u32(4100, 6));

    standin::clear_transcript();
    // A null pointer is accepted with length 0; the request then carries just the variable.
    EXPECT_EQ(canio_script_set_envvar(h, 0x0F0F0F0F, nullptr, 0), CANIO_OK);
    expect_sent(set_envvar, buffer(4108).u32(0, 0x0F0F0F0F));
}

TEST_F(EnvVars, GetSendsOnlyTheLengthAndCopiesFromStart) {
    answer(standin::reply{0, get_reply(0)});
    bytes out(8, untouched);
    EXPECT_EQ(canio_script_get_envvar(h, 0x0F0F0F0F, out.data(), 8, 4), CANIO_OK);
    // The start, 8, appears nowhere in the request. The library applies it to the reply, so the
    // four bytes come from offsets 12 to 15, and the rest of the output stays as it was.
    expect_sent(get_envvar, buffer(4112).u32(0, 0x0F0F0F0F).u32(4100, 4));
    EXPECT_EQ(out, (bytes{12, 13, 14, 15, untouched, untouched, untouched, untouched}));

    // The last bytes of the data area, up to offset 4099.
    EXPECT_EQ(canio_script_get_envvar(h, 1, out.data(), 4092, 4), CANIO_OK);
    EXPECT_EQ(out, (bytes{0x00, 0x01, 0x02, 0x03, untouched, untouched, untouched, untouched}));

    // Filled afresh because the calls above wrote to it; both failures below must leave it
    // untouched.
    out.assign(8, untouched);
    answer(standin::reply{0, get_reply(2)});
    EXPECT_EQ(canio_script_get_envvar(h, 1, out.data(), 8, 4), CANIO_ERR_SCRIPT_GENERIC);
    EXPECT_BYTES(bytes(8, untouched), out);

    // Here the status word says success but the request failed, so the request's error decides the
    // result.
    answer(standin::reply{1117, get_reply(0)});
    EXPECT_EQ(canio_script_get_envvar(h, 1, out.data(), 8, 4), CANIO_ERR_HARDWARE);
    EXPECT_BYTES(bytes(8, untouched), out);
}

TEST_F(EnvVars, InfoSendsTheWordsInTheirPlacesAndCopiesTheSmallerLength) {
    const bytes data = counting(10, 0x80);
    // The count copied is the smaller of the two lengths, and a negative returned length copies
    // nothing: 10 and 30 give 10, 10 and -3 give 0.
    const struct {
        std::int32_t length, returned;
        std::size_t copied;
    } cases[] = {{10, 4, 4}, {10, 30, 10}, {10, -3, 0}, {24, 24, 24}, {24, 1000, 24}, {0, 5, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "length " << c.length << " returned " << c.returned);
        standin::clear_transcript();
        answer(standin::reply{0, info_reply(c.returned)});
        bytes area(32, untouched);
        std::copy(data.begin(), data.end(), area.begin());
        // The same area is sent and then overwritten by the answer, so its contents are kept for
        // both comparisons below.
        const bytes before = area;
        EXPECT_EQ(canio_envvar_get_info(h, 0x0C0C0C0C, 0x0A0A0A0A, 0x0B0B0B0B, area.data(), c.length), CANIO_OK);
        // The arguments don't go out in call order: the first lands at offset 8, the second at 0
        // and the third at 4. Distinct values make a swap visible.
        expect_sent(envvar_info, buffer(44).u32(0, 0x0A0A0A0A).u32(4, 0x0B0B0B0B).u32(8, 0x0C0C0C0C)
                                     .put(12, before.data(), static_cast<std::size_t>(c.length))
                                     .u32(36, static_cast<std::uint32_t>(c.length)));
        // Bytes beyond the copied count keep what the caller had. For length 10 and returned 4,
        // the first four bytes come from the reply and the next six are still the caller's data.
        bytes expected = before;
        const bytes returned = counting(24, 0x60);
        std::copy_n(returned.begin(), c.copied, expected.begin());
        EXPECT_BYTES(expected, area);
    }

    answer(standin::reply{87, info_reply(4)});
    bytes area(24, untouched);
    EXPECT_EQ(canio_envvar_get_info(h, 1, 2, 3, area.data(), 10), CANIO_ERR_PARAM);
    EXPECT_BYTES(bytes(24, untouched), area);
}

TEST_F(EnvVars, LengthsAndStartOutOfBoundOrANullPointerAreRejectedWithoutARequest) {
    std::uint8_t area[4096] = {};
    // The data area holds 4096 bytes, and start plus length may reach that but not pass it: 4000 +
    // 97 = 4097 is refused, 4096 + 0 is sent. Info has room for 24. A null pointer passes only
    // with length 0.
    const struct {
        const char* name;
        std::function<canio_status()> call;
        bool sent;
    } cases[] = {
        {"set length -1", [&] { return canio_script_set_envvar(h, 1, area, -1); }, false},
        {"set length 4097", [&] { return canio_script_set_envvar(h, 1, area, 4097); }, false},
        {"set length 4096", [&] { return canio_script_set_envvar(h, 1, area, 4096); }, true},
        {"set null data", [&] { return canio_script_set_envvar(h, 1, nullptr, 1); }, false},
        {"get start -1", [&] { return canio_script_get_envvar(h, 1, area, -1, 4); }, false},
        {"get length -1", [&] { return canio_script_get_envvar(h, 1, area, 0, -1); }, false},
        {"get start 4097", [&] { return canio_script_get_envvar(h, 1, area, 4097, 0); }, false},
        {"get past the end", [&] { return canio_script_get_envvar(h, 1, area, 4000, 97); }, false},
        {"get start 4096 length 0", [&] { return canio_script_get_envvar(h, 1, area, 4096, 0); }, true},
        {"get whole area", [&] { return canio_script_get_envvar(h, 1, area, 0, 4096); }, true},
        {"get null out", [&] { return canio_script_get_envvar(h, 1, nullptr, 0, 4); }, false},
        {"get null out length 0", [&] { return canio_script_get_envvar(h, 1, nullptr, 8, 0); }, true},
        {"info length 25", [&] { return canio_envvar_get_info(h, 1, 2, 3, area, 25); }, false},
        {"info length -1", [&] { return canio_envvar_get_info(h, 1, 2, 3, area, -1); }, false},
        {"info null data", [&] { return canio_envvar_get_info(h, 1, 2, 3, nullptr, 4); }, false},
        {"info null data length 0", [&] { return canio_envvar_get_info(h, 1, 2, 3, nullptr, 0); },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        standin::clear_transcript();
        EXPECT_EQ(c.call(), c.sent ? CANIO_OK : CANIO_ERR_PARAM);
        // The status alone can't tell a local refusal from one by the driver, as a failed request
        // may also give CANIO_ERR_PARAM. The number of requests does.
        EXPECT_EQ(requests().size(), c.sent ? 1u : 0u);
    }
}

}  // namespace
}  // namespace canio::test
