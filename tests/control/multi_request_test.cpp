// The channel-control exports that make several requests: their order, the
// request whose outcome counts, and the retry rules.
#include <cstdio>
#include <functional>

#include "control/control_test.h"
#include "support/bytes_assert.h"
#include "support/request_codes.h"

namespace canio::test {
namespace {

// Builds one expected transcript line for comparison with requests_made(), so the format has to
// agree with describe() to the character. The code is printed as eight hex digits, and error 0
// becomes "ok" while 31 stays "31".
std::string line(const std::string& path, std::uint32_t code, const char* buffers, std::uint32_t error) {
    char text[160];
    std::snprintf(text, sizeof text, "request %s 0x%08x %s -> %s", path.c_str(), code, buffers,
                  error ? std::to_string(error).c_str() : "ok");
    return text;
}

using strings = std::vector<std::string>;

// An empty fixture that gives these tests their own suite name on top of StandinTest.
class MultiRequest : public StandinTest {};

// canio_set_acceptance

constexpr std::uint32_t reset_plain = IOCTL_CANIO_RESET_ACCEPTANCE;
constexpr std::uint32_t reset_flagged = IOCTL_CANIO_RESET_ACCEPTANCE_FLAGGED;
constexpr std::uint32_t set_acceptance = IOCTL_CANIO_SET_ACCEPTANCE;

// Bit 31 in either word selects the flagged reset: the third case has it only in the second word,
// the fourth only in the first. The second case sets all the bits below it and still gets the
// plain reset.
TEST_F(MultiRequest, SetAcceptanceResetsTheKindBit31ChoosesThenSendsTheWordsReversed) {
    struct {
        std::uint32_t first, second, reset;
    } cases[] = {
        {0x7FF, 0, reset_plain},
        {0x7FFFFFFF, 0x7FFFFFFF, reset_plain},
        {0, 0x80000000, reset_flagged},
        {0x80000001, 0x10, reset_flagged},
    };
    standin::add_device(channel_path).otherwise([](const standin::request&) { return standin::reply{}; });
    canio_handle h = open_instance(channel_path);
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << "first 0x" << c.first << ", second 0x" << c.second);
        // The handle serves all the cases, so the transcript is emptied to make index 1 this
        // case's setting request.
        standin::clear_transcript();
        EXPECT_EQ(canio_set_acceptance(h, c.first, c.second), CANIO_OK);
        EXPECT_EQ(requests_made(), (strings{line(channel_path, c.reset, "in null/0 out null/0", 0),
                                            line(channel_path, set_acceptance, "in 8 out 8", 0)}));
        // Stops the test here when a request is missing, because the next lines read the second
        // entry.
        ASSERT_EQ(standin::transcript().size(), 2u);
        // The second argument goes at offset 0 and the first at offset 4; for the last case that
        // is 0x10 followed by 0x80000001.
        bytes expected = buffer(8).u32(0, c.second).u32(4, c.first);
        EXPECT_BYTES(expected, standin::transcript()[1].sent);
    }
}

// Runs all four combinations of the two outcomes. A failed reset neither stops the setting request
// nor changes the result, but its error can still be seen as the last error when the setting
// succeeds.
TEST_F(MultiRequest, SetAcceptanceReportsTheSettingRequestOnly) {
    for (std::uint32_t reset_error : {0u, 31u}) {
        for (std::uint32_t set_error : {0u, 170u}) {
            SCOPED_TRACE(::testing::Message() << "reset error " << reset_error << ", set error " << set_error);
            standin::reset();
            standin::add_device(channel_path)
                .on(reset_plain, standin::reply{reset_error, {}})
                .on(set_acceptance, standin::reply{set_error, {}});
            canio_handle h = open_instance(channel_path);
            EXPECT_EQ(canio_set_acceptance(h, 1, 2), set_error ? CANIO_FAIL : CANIO_OK);
            EXPECT_EQ(standin::transcript().size(), 2u);
            // A completed request leaves the last error as the failed reset left it.
            EXPECT_EQ(canio_get_last_error(),
                      set_error ? CANIO_ERR_BUSY : reset_error ? CANIO_ERR_HARDWARE : CANIO_OK);
        }
    }
}

// canio_reuse_rx_queue and canio_set_clock_offset: the source is asked for an
// opaque 64-bit value and the target is handed its 8 bytes.

struct ask_and_tell_case {
    // One scripted exchange and what should come of it. When target_told is false no request to
    // the target is expected, and told is not looked at.
    const char* what;
    std::vector<standin::reply> source_replies;
    std::uint32_t target_error;
    canio_status result;
    std::vector<std::uint32_t> ask_errors;  // one per ask made
    bool target_told;
    bytes told;
    canio_status last_error;
};

// Three different values show which reply reached the target. The leftover accompanies failed asks
// only, so seeing it in the tell would mean that a failed ask's data had been used.
const bytes reference = buffer(8).u64(0, 0x0102030405060708);
const bytes second_reference = buffer(8).u64(0, 0x1112131415161718);
const bytes leftover = buffer(8).u64(0, 0xBADBADBADBADBAD0);  // copied by a failed ask

// Runs a table of cases against an export that reads a value from one handle and hands it to
// another. The request codes and the call are parameters, so both exports share the same checks on
// result, last error, order of requests and bytes sent.
void ask_and_tell(const char* export_name, const std::function<canio_status(canio_handle, canio_handle)>& call,
                  std::uint32_t ask, std::uint32_t tell, const std::vector<ask_and_tell_case>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(export_name) + ": " + c.what);
        standin::reset();
        standin::add_device(source_path).on(ask, sequence(c.source_replies));
        standin::add_device(channel_path).on(tell, standin::reply{c.target_error, {}});
        // The target is opened first because open_instance clears the transcript after opening the
        // source, which drops both opens. In the other order the target's open would not be
        // cleared.
        canio_handle target = platform::open_device(channel_path.c_str());
        canio_handle source = open_instance(source_path);

        EXPECT_EQ(call(target, source), c.result);
        EXPECT_EQ(canio_get_last_error(), c.last_error);

        strings expected;
        // The asks come first, in order and each with its own error, and the tell follows them if
        // one is due.
        for (std::uint32_t error : c.ask_errors) expected.push_back(line(source_path, ask, "in 8 out 8", error));
        if (c.target_told) expected.push_back(line(channel_path, tell, "in 8 out 8", c.target_error));
        EXPECT_EQ(requests_made(), expected);

        const auto& t = standin::transcript();
        // The comparison above does not end the test on failure, so the loop also stops at the
        // transcript's real size.
        for (std::size_t i = 0; i < c.ask_errors.size() && i < t.size(); ++i) {
            EXPECT_EQ(t[i].sent, bytes(8)) << "ask " << i + 1 << " is sent zeroed";
        }
        // Only when the number of requests is right is the last entry sure to be the tell.
        if (c.target_told && t.size() == expected.size()) {
            EXPECT_BYTES(c.told, t.back().sent);
        }
    }
}

// A failed ask is repeated once. If the second succeeds, its value is the one passed on; if it
// fails as well, the target gets no request and the last error is that of the second ask, 170
// here, not 31.
TEST_F(MultiRequest, ReuseRxQueueAsksTheSourceAtMostTwiceAndTellsTheTargetOnce) {
    ask_and_tell("canio_reuse_rx_queue", canio_reuse_rx_queue, IOCTL_CANIO_GET_RX_QUEUE_REF, IOCTL_CANIO_REUSE_RX_QUEUE,
                 {
                     {"first ask answers", {{0, reference}}, 0, CANIO_OK, {0}, true, reference, CANIO_OK},
                     {"second ask answers", {{31, leftover}, {0, second_reference}}, 0, CANIO_OK, {31, 0}, true,
                      second_reference, CANIO_ERR_HARDWARE},  // left by the failed first ask
                     {"both asks fail", {{31, leftover}, {170, leftover}}, 0, CANIO_FAIL, {31, 170}, false, {},
                      CANIO_ERR_BUSY},
                     {"target refuses", {{0, reference}}, 87, CANIO_FAIL, {0}, true, reference, CANIO_ERR_PARAM},
                 });
}

// Unlike the queue reference, the clock offset is asked for without a retry, so error 170 from the
// single ask ends the call and the target gets no request.
TEST_F(MultiRequest, SetClockOffsetAsksTheSourceOnceAndTellsTheTarget) {
    ask_and_tell("canio_set_clock_offset", canio_set_clock_offset, IOCTL_CANIO_GET_CLOCK_OFFSET, IOCTL_CANIO_SET_CLOCK_OFFSET,
                 {
                     {"ask answers", {{0, reference}}, 0, CANIO_OK, {0}, true, reference, CANIO_OK},
                     // A second ask would succeed: there is none.
                     {"ask fails", {{170, leftover}, {0, second_reference}}, 0, CANIO_FAIL, {170}, false, {},
                      CANIO_ERR_BUSY},
                     {"target refuses", {{0, reference}}, 87, CANIO_FAIL, {0}, true, reference, CANIO_ERR_PARAM},
                 });
}

}  // namespace
}  // namespace canio::test
