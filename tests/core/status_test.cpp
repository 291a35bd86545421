#include "canio.h"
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
        standin::set_last_error(r.error);
        EXPECT_EQ(canio_get_last_error(), r.status) << "system error " << r.error;
    }
}

TEST_F(LastError, StatusValuesAreThoseOfTheContract) {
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

}  // namespace
}  // namespace canio::test
