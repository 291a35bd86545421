// Channel-control exports with rules of their own: the argument checks made
// before any request, the throttle modes, the application name's cut and
// the size of the time reference list.
#include <algorithm>
#include <functional>
#include <string>

#include "control/control_test.h"
#include "support/bytes_assert.h"

namespace canio::test {
namespace {

// Each test calls instance() for a scripted channel whose requests all succeed, so a failing
// result in these tests comes from the export's own rules.
class ControlRules : public StandinTest {
protected:
    // An instance that completes every request with the given reply.
    canio_handle instance(bytes reply = {}) {
        // The reply is captured by value because the handler runs after instance() has returned.
        standin::add_device(channel_path).otherwise([reply](const standin::request&) {
            return standin::reply{0, reply};
        });
        return open_instance(channel_path);
    }
};

// Wraps one export call with its arguments already chosen, so that exports with different
// signatures fit in one table.
struct argument_check {
    const char* what;
    std::function<canio_status(canio_handle)> call;
    canio_status expected;
};

// A rejected argument must leave three things untouched: the transcript stays empty, the last
// error keeps its planted value, and the caller's list keeps its fill. The result differs by
// export: CANIO_FAIL for the ranges, a specific code for the others.
TEST_F(ControlRules, ArgumentChecksComeBeforeAnyRequestAndLeaveTheLastError) {
    // Static storage lets the lambdas below use the list without capturing it.
    static std::uint8_t list[1000];
    const argument_check checks[] = {
        {"range with bit 31 in the first bound",
         [](canio_handle h) { return canio_set_acceptance_range(h, 0x80000000, 5, 0); }, CANIO_FAIL},
        {"flagged range with bit 31 in the second bound",
         [](canio_handle h) { return canio_set_acceptance_range(h, 5, 0xFFFFFFFF, 1); }, CANIO_FAIL},
        {"null interval", [](canio_handle h) { return canio_tx_interval(h, nullptr); }, CANIO_ERR_PARAM},
        {"list size 255", [](canio_handle h) { return canio_read_treflist(h, list, 255); }, CANIO_ERR_PARAM},
        {"list size 0", [](canio_handle h) { return canio_read_treflist(h, list, 0); }, CANIO_ERR_PARAM},
        // The value pointer is not used, so null is harmless here.
        {"throttle mode 3", [](canio_handle h) { return canio_usb_throttle_ex(h, nullptr, 3); }, CANIO_ERR_RANGE},
        {"throttle mode 0xFFFFFFFF",
         [](canio_handle h) { return canio_usb_throttle_ex(h, nullptr, 0xFFFFFFFF); }, CANIO_ERR_RANGE},
    };
    // The device would answer any request with success and a full 256-byte block, so a call that
    // slipped past its check would show up in the result and the transcript.
    canio_handle h = instance(buffer(256).u32(0, 1));
    std::fill(std::begin(list), std::end(list), 0xEE);
    for (const auto& check : checks) {
        SCOPED_TRACE(check.what);
        standin::clear_transcript();
        // Plants an error that none of the checks should produce; an export that cleared or
        // replaced it would be caught below.
        standin::set_last_error(1117);  // ERROR_IO_DEVICE
        EXPECT_EQ(check.call(h), check.expected);
        EXPECT_TRUE(standin::transcript().empty()) << ::testing::PrintToString(requests_made());
        EXPECT_EQ(platform::last_error(), 1117u);
    }
    EXPECT_TRUE(std::all_of(std::begin(list), std::end(list), [](std::uint8_t b) { return b == 0xEE; }));
}

// The device answers 0x99 in all three modes, so the differing results come from the export: only
// mode 1 copies the word back, while modes 0 and 2 leave the caller's 0x64 in place.
TEST_F(ControlRules, ThrottleReadsTheWordBackInMode1Only) {
    canio_handle h = instance(buffer(40).u32(0, 0x99));
    ASSERT_EQ(canio_set_usb_throttle(h, 0x64), CANIO_OK);
    // Taken as a copy, since the loop clears the transcript before it compares mode 0 with these
    // bytes.
    const bytes plain_set = standin::transcript().at(0).sent;

    for (std::uint32_t mode : {0u, 1u, 2u}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        standin::clear_transcript();
        std::uint32_t value = 0x64;
        EXPECT_EQ(canio_usb_throttle_ex(h, &value, mode), CANIO_OK);
        EXPECT_EQ(value, mode == 1 ? 0x99u : 0x64u);
        ASSERT_EQ(standin::transcript().size(), 1u);
        const bytes& sent = standin::transcript()[0].sent;
        // The value sits at offset 0 and the mode at offset 4 of a 40-byte block that is otherwise
        // zero.
        bytes expected = buffer(40).u32(0, 0x64).u32(4, mode);
        EXPECT_BYTES(expected, sent);
        if (mode == 0) {
            EXPECT_EQ(sent, plain_set) << "mode 0 is the plain throttle setting";
        }
    }
}

// The lengths lie around the limit: 63 characters pass whole, and at 64 the final X must be gone.
// A null name is accepted and sent as an empty one.
TEST_F(ControlRules, ApplicationNameIsCutTo63CharactersAndTerminated) {
    const std::string sixty_three(63, 'n');
    const std::string sixty_four = sixty_three + "X";
    const std::string long_name = sixty_three + "XYZ" + std::string(100, 'q');
    struct {
        const char* what;
        const char* name;
        std::string expected;
    } cases[] = {
        {"null", nullptr, ""},
        {"empty", "", ""},
        {"63 characters", sixty_three.c_str(), sixty_three},
        {"64 characters", sixty_four.c_str(), sixty_three},
        {"166 characters", long_name.c_str(), sixty_three},
    };
    canio_handle h = instance();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        standin::clear_transcript();
        EXPECT_EQ(canio_set_app_name(h, c.name), CANIO_OK);
        ASSERT_EQ(standin::transcript().size(), 1u);
        const bytes& sent = standin::transcript()[0].sent;
        // The block is 65 bytes long, so after a name of 63 characters the last two bytes must
        // both be zero.
        bytes expected = buffer(65).text(0, c.expected);  // zero from the terminator on
        EXPECT_BYTES(expected, sent);
    }
}

TEST_F(ControlRules, TimeReferenceListFillsExactly256BytesOfALargerBuffer) {
    // The driver writes only part of the block: the rest reaches the caller
    // as zeros, and nothing past 256 bytes is touched.
    canio_handle h = instance(buffer(16).u32(0, 0x11223344).u32(12, 0x55667788));
    // The 0xEE fill makes bytes the export wrote as zero differ from bytes it left alone.
    bytes caller(1000, 0xEE);
    EXPECT_EQ(canio_read_treflist(h, caller.data(), 1000), CANIO_OK);
    // The expected buffer starts out as zeros with the two reply words, and its tail from byte 256
    // is then set back to the fill. Bytes 16 to 255, which the 16-byte reply does not cover, must
    // therefore arrive as zeros.
    bytes expected = buffer(1000).u32(0, 0x11223344).u32(12, 0x55667788);
    std::fill(expected.begin() + 256, expected.end(), 0xEE);
    EXPECT_BYTES(expected, caller);
}

}  // namespace
}  // namespace canio::test
