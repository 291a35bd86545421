/*
 * Runs a table of the exported pin calls against one prepared reply and checks both the request
 * that leaves and the caller's buffer afterwards. Request and reply share a 36-byte layout:
 * sub-command at 0, device status at 4, pin at 8, item at 12 and twenty payload bytes at 16. The
 * table also drives the null check, where its cleared-byte count tells readers from senders. Two
 * further tests cover a failing device status and the writers' length limits.
 */
#include <algorithm>
#include <functional>

#include "support/channel_test.h"
#include "support/bytes_assert.h"
#include "support/request_codes.h"

namespace canio::test {
namespace {

constexpr std::uint32_t io_pin = IOCTL_CANIO_IO_PIN;
// Pin and item differ, so a request with the two words swapped would not match its row.
constexpr std::uint32_t pin = 0x03030303;
constexpr std::uint32_t item = 0x09090909;

class PinOperations : public OpenedChannel {};

// Longer than the 20-byte payload, so the rejected length of 21 still lies within real bytes.
const bytes data = counting(24, 0x80);

struct pin_case {
    const char* name;
    std::function<canio_status(canio_handle, void* out)> call;
    std::uint32_t sub_command, pin, item;
    bytes payload;            // sent at offset 16
    std::uint32_t out_size;   // bytes cleared at out; 0 for the senders
};

// A zero pin or item means the export takes no such argument and the word must go out as 0. For
// pin_set_analog the payload is the float's own bits: 1.5f is 0x3FC00000, lowest byte first 00 00
// C0 3F.
const std::vector<pin_case> pin_exports = {
    {"get_number_of_pins", [](canio_handle h, void* out) { return canio_get_number_of_pins(h, out); }, 1, 0, 0, {}, 4},
    {"get_pin_info", [](canio_handle h, void* out) { return canio_get_pin_info(h, pin, item, out, 64); }, 2, pin,
     item, {}, 64},
    {"set_pin_info", [](canio_handle h, void*) { return canio_set_pin_info(h, pin, item, data.data(), 7); }, 3, pin,
     item, bytes(data.begin(), data.begin() + 7), 0},
    {"pin_get_digital", [](canio_handle h, void* out) { return canio_pin_get_digital(h, pin, out); }, 10, pin, 0, {},
     4},
    {"pin_set_digital", [](canio_handle h, void*) { return canio_pin_set_digital(h, pin, 0x11223344); }, 11, pin, 0,
     buffer(4).u32(0, 0x11223344), 0},
    {"pin_get_analog", [](canio_handle h, void* out) { return canio_pin_get_analog(h, pin, out); }, 12, pin, 0, {}, 4},
    {"pin_set_analog", [](canio_handle h, void*) { return canio_pin_set_analog(h, pin, 1.5f); }, 13, pin, 0,
     {0x00, 0x00, 0xC0, 0x3F}, 0},
    {"pin_set_relay", [](canio_handle h, void*) { return canio_pin_set_relay(h, pin, 0x55667788); }, 16, pin, 0,
     buffer(4).u32(0, 0x55667788), 0},
    {"confirm_config", [](canio_handle h, void*) { return canio_confirm_config(h); }, 22, 0, 0, {}, 0},
    {"pin_get_output_relay", [](canio_handle h, void* out) { return canio_pin_get_output_relay(h, pin, out); }, 23,
     pin, 0, {}, 4},
    {"pin_get_output_analog", [](canio_handle h, void* out) { return canio_pin_get_output_analog(h, pin, out); }, 24,
     pin, 0, {}, 4},
    {"pin_get_output_digital", [](canio_handle h, void* out) { return canio_pin_get_output_digital(h, pin, out); },
     25, pin, 0, {}, 4},
    {"pin_get_module_ports", [](canio_handle h, void* out) { return canio_pin_get_module_ports(h, pin, out, 6, item); },
     26, pin, item, {}, 6},
    {"pin_set_module_ports",
     [](canio_handle h, void*) { return canio_pin_set_module_ports(h, pin, data.data(), 20, item); }, 27, pin, item,
     bytes(data.begin(), data.begin() + 20), 0},
};

TEST_F(PinOperations, EachExportSendsItsRowAndTakesTheReadersBytes) {
    const bytes payload = counting(20);
    // One reply serves the whole table: a sender must ignore its payload, a reader takes as much
    // as fits.
    answer(standin::reply{0, buffer(36).put(16, payload.data(), 20)});
    for (const auto& c : pin_exports) {
        SCOPED_TRACE(c.name);
        standin::clear_transcript();
        bytes out(80, untouched);
        EXPECT_EQ(c.call(h, out.data()), CANIO_OK);
        expect_sent(io_pin, buffer(36).u32(0, c.sub_command).u32(8, c.pin).u32(12, c.item)
                                .put(16, c.payload.data(), c.payload.size()));

        // With 64 bytes cleared, the result is payload 1 to 20, 44 zeros and 16 untouched bytes;
        // with 6 it is payload 1 to 6 and 74 untouched.
        bytes expected(80, untouched);
        std::fill_n(expected.begin(), c.out_size, 0);
        std::copy_n(payload.begin(), std::min<std::uint32_t>(c.out_size, 20), expected.begin());
        EXPECT_BYTES(expected, out);
    }
}

TEST_F(PinOperations, ReadersRejectANullOutWithoutARequest) {
    for (const auto& c : pin_exports) {
        if (c.out_size == 0) continue;
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(h, nullptr), CANIO_ERR_PARAM);
    }
    EXPECT_TRUE(requests().empty());
}

TEST_F(PinOperations, ANonZeroDeviceStatusLeavesTheFourBytesZero) {
    // The payload word is non-zero and out starts as 0xAAAAAAAA, so a zero afterwards shows that
    // the area was cleared and the payload withheld.
    answer(standin::reply{0, buffer(36).u32(4, static_cast<std::uint32_t>(-9)).u32(16, 0x12345678)});
    std::uint32_t out = 0xAAAAAAAA;
    EXPECT_EQ(canio_pin_get_digital(h, 1, &out), CANIO_ERR_NOT_IMPLEMENTED);
    EXPECT_EQ(out, 0u);
    EXPECT_EQ(canio_confirm_config(h), CANIO_ERR_NOT_IMPLEMENTED);
}

TEST_F(PinOperations, WritersRejectLengthsOutsideOneToTwenty) {
    EXPECT_EQ(canio_pin_set_module_ports(h, pin, data.data(), 21, item), CANIO_ERR_PARAM);
    EXPECT_EQ(canio_set_pin_info(h, pin, item, data.data(), 0), CANIO_ERR_PARAM);
    // The length is valid here, so the null pointer alone causes the rejection.
    EXPECT_EQ(canio_set_pin_info(h, pin, item, nullptr, 4), CANIO_ERR_PARAM);
    EXPECT_TRUE(requests().empty());
}

}  // namespace
}  // namespace canio::test
