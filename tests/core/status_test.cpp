#include "canio.h"

#include <cstdint>
#include <set>
#include <string>

#include "support/standin_test.h"

namespace canio::test {
namespace {

class LastError : public StandinTest {};

TEST_F(LastError, TranslatesEverySystemErrorByTheTable) {
    struct row {
        std::uint32_t error;
        canio_status status;
    } const rows[] = {
        {0, CANIO_OK},
        {1, CANIO_ERR_NOT_IMPLEMENTED},
        {120, CANIO_ERR_NOT_IMPLEMENTED},  // ERROR_CALL_NOT_IMPLEMENTED, not the status 120
        {2, CANIO_ERR_NO_DEVICE},
        {6, CANIO_ERR_NO_DEVICE},
        {317, CANIO_ERR_NO_DEVICE},
        {1058, CANIO_ERR_NO_DEVICE},
        {5, CANIO_ERR_ACCESS_DENIED},
        {8, CANIO_ERR_NO_MEMORY},
        {21, CANIO_ERR_NOT_READY},
        {31, CANIO_ERR_HARDWARE},
        {1117, CANIO_ERR_HARDWARE},
        {87, CANIO_ERR_PARAM},
        {121, CANIO_ERR_TIMEOUT},
        {170, CANIO_ERR_BUSY},
        {234, CANIO_ERR_MORE_DATA},
        // Not in the table.
        {3, CANIO_ERR_INTERNAL},
        {50, CANIO_ERR_INTERNAL},
        {995, CANIO_ERR_INTERNAL},
        {129, CANIO_ERR_INTERNAL},
        {0xFFFFFFFFu, CANIO_ERR_INTERNAL},
    };
    for (const auto& r : rows) {
        // canio_get_last_error takes no argument and reads the system error, so each row plants
        // its own value just before the call. An error outside the table, such as 129, must come
        // back as CANIO_ERR_INTERNAL and not pass through as a number.
        standin::set_last_error(r.error);
        EXPECT_EQ(canio_get_last_error(), r.status) << "system error " << r.error;
    }
}

TEST_F(LastError, StatusValuesAreThoseOfTheContract) {
    // Written as literals because a test against the constants alone would still pass if a value
    // in the header changed.
    EXPECT_EQ(CANIO_FAIL, -1);
    EXPECT_EQ(CANIO_ERR_RANGE, -2);
    EXPECT_EQ(CANIO_ERR_SCRIPT_FAIL, 204);
    EXPECT_EQ(CANIO_ERR_SCRIPT_GENERIC, 210);
    EXPECT_EQ(CANIO_ERR_SCRIPT_REFUSED, 211);
    EXPECT_EQ(CANIO_ERR_IO_FAULT, 213);
    EXPECT_EQ(CANIO_ERR_IO_FAIL, 214);
    EXPECT_EQ(CANIO_ERR_IO_INVALID, 215);
    EXPECT_EQ(CANIO_ERR_IO_REFUSED, 216);
}

// Each status's name is the spelling of its constant, and each has a text of
// its own; a value the header does not define has neither.
TEST(StatusNames, NameEveryConstantAndExplainIt) {
// The # operator keeps the argument's spelling, so the expected name cannot drift from the
// constant: STATUS_ROW(CANIO_OK) gives {CANIO_OK, "CANIO_OK"}.
#define STATUS_ROW(constant) {constant, #constant}
    struct row {
        canio_status status;
        const char* name;
    } const rows[] = {
        STATUS_ROW(CANIO_OK),
        STATUS_ROW(CANIO_FAIL),
        STATUS_ROW(CANIO_ERR_RANGE),
        STATUS_ROW(CANIO_ERR_MORE_DATA),
        STATUS_ROW(CANIO_ERR_NOT_IMPLEMENTED),
        STATUS_ROW(CANIO_ERR_PARAM),
        STATUS_ROW(CANIO_ERR_ACCESS_DENIED),
        STATUS_ROW(CANIO_ERR_NOT_READY),
        STATUS_ROW(CANIO_ERR_BUSY),
        STATUS_ROW(CANIO_ERR_TIMEOUT),
        STATUS_ROW(CANIO_ERR_NO_DEVICE),
        STATUS_ROW(CANIO_ERR_NO_MEMORY),
        STATUS_ROW(CANIO_ERR_HARDWARE),
        STATUS_ROW(CANIO_ERR_SCRIPT_FAIL),
        STATUS_ROW(CANIO_ERR_SCRIPT_GENERIC),
        STATUS_ROW(CANIO_ERR_SCRIPT_REFUSED),
        STATUS_ROW(CANIO_ERR_IO_FAULT),
        STATUS_ROW(CANIO_ERR_IO_FAIL),
        STATUS_ROW(CANIO_ERR_IO_INVALID),
        STATUS_ROW(CANIO_ERR_IO_REFUSED),
        STATUS_ROW(CANIO_ERR_INTERNAL),
    };
#undef STATUS_ROW
    // 1000 has no constant, so its text serves as the sample for undefined values.
    const std::string unknown_text = canio_status_text(1000);
    std::set<std::string> texts;
    for (const auto& r : rows) {
        EXPECT_STREQ(canio_status_name(r.status), r.name);
        const std::string text = canio_status_text(r.status);
        EXPECT_EQ(text.back(), '.') << r.name;
        EXPECT_NE(text, unknown_text) << r.name;
        // insert reports false in `second` when the text is already in the set, which exposes two
        // statuses that share one.
        EXPECT_TRUE(texts.insert(text).second) << r.name << " shares its text";
    }
    // Mixes values between the defined ones, -3 just below CANIO_ERR_RANGE (-2), and both ends of
    // the 32-bit range, so a lookup that indexes by the number without a bounds check would show
    // here.
    for (canio_status undefined : {1, 12, 100, 256, -3, INT32_MIN, INT32_MAX}) {
        EXPECT_STREQ(canio_status_name(undefined), "unknown status") << undefined;
        EXPECT_EQ(canio_status_text(undefined), unknown_text) << undefined;
    }
}

}  // namespace
}  // namespace canio::test
