// Every request the library sends, with its buffer size and which side of
// it carries something to the virtual cards, as the tests expect them.
#pragma once

#include <cstdint>

namespace canio::test::vrequest {

// The values are bits that the tests check with a mask, so `shape & input` is true for input and
// both alike. A new value needs a bit of its own.
enum shape : std::uint8_t {
    none = 0,        // no buffers
    input = 1,       // the card reads `size` bytes of input
    output = 2,      // the card writes a `size`-byte reply
    // Equal to input | output, so a request of this shape goes through the checks for either side.
    both = 3,        // in place: input read, reply written
    // Used as output | at_least, which is 6, so a mask with output still matches. Here `size` is
    // the smallest buffer accepted and not the exact length of the reply.
    at_least = 4,    // with output: a reply as long as the buffer, `size` at least
};

// One row drives the model tests, which build their buffers from size and shape and report
// failures under name.
struct entry {
    const char* name;
    std::uint32_t code;
    // In bytes, and the same for both directions when the shape is both. Zero goes with requests
    // that carry no buffers; the short-buffer test skips those, since size - 1 would wrap around
    // to a huge unsigned value.
    std::uint32_t size;
    // Kept as an integer and not as the enum because output | at_least yields an int, which does
    // not convert back to the enum by itself.
    std::uint8_t shape;
};

// The codes are written out as numbers and not taken from the library's IOCTL_CANIO constants, so
// a code that changes on one side shows up as a disagreement in the tests. Requests without a
// constant here have their code directly in the table.
inline constexpr std::uint32_t ACTIVATE_CHANNEL = 0x80002048, DEACTIVATE_CHANNEL = 0x8000204c;
inline constexpr std::uint32_t SET_BITRATE = 0x8000200c, SET_CHIP_PARAM = 0x80002010, GET_CHIP_PARAM = 0x80002014;
inline constexpr std::uint32_t GET_CHIP_PARAM_2 = 0x800020e8;
inline constexpr std::uint32_t SET_OUTPUT_MODE = 0x800020bc, GET_OUTPUT_MODE = 0x800020c0;
inline constexpr std::uint32_t SET_TRANSCEIVER_MODE = 0x80002050, GET_TRANSCEIVER_MODE = 0x80002054;
inline constexpr std::uint32_t SET_TXECHO = 0x800028e0;
inline constexpr std::uint32_t SET_RX_QUEUE_SIZE = 0x80002070, GET_RX_QUEUE_LEVEL = 0x8000207c;
// MAP_RX_QUEUE is the exception among the requests: the model test expects the card to answer it
// with invalid_function, and every other one with anything but that.
inline constexpr std::uint32_t FLUSH_RX_QUEUE = 0x80002074, MAP_RX_QUEUE = 0x80002060;
inline constexpr std::uint32_t GET_RX_QUEUE_REF = 0x80002068, REUSE_RX_QUEUE = 0x8000206c;
inline constexpr std::uint32_t CHECK_QUEUE_STATUS = 0x80002874;
inline constexpr std::uint32_t READ_CLOCK = 0x800020d8, RESET_CLOCK = 0x8000203c;
inline constexpr std::uint32_t GET_CLOCK_OFFSET = 0x80002040, SET_CLOCK_OFFSET = 0x80002044;
inline constexpr std::uint32_t SET_TIMER_RATE = 0x80002058;
inline constexpr std::uint32_t SET_APP_NAME = 0x80002094;
inline constexpr std::uint32_t GET_CARD_INFO = 0x8000209c, GET_CHANNEL_STATUS = 0x800020a0;
// The reply is UTF-16 text cut to the buffer, so the minimum of 2 bytes is room for the terminator
// alone. A 3-byte buffer gets 2 bytes back and its last byte stays untouched.
inline constexpr std::uint32_t GET_CARD_DEVDESCR = 0x80002850;
// GET_DEBUG_STRING has a fixed 81-byte reply, while GET_DEBUG_STRINGS fills whatever it is given,
// down to 1 byte that holds just the terminating zero.
inline constexpr std::uint32_t GET_DEBUG_STRING = 0x800020b8, GET_DEBUG_STRINGS = 0x800020dc;
inline constexpr std::uint32_t PING_REQUEST = 0x800028f0, PING_GET_LATEST = 0x800028f4;
inline constexpr std::uint32_t CLEAR_DEBUG_STRINGS = 0x800020e0;
// QUERY_INFO is sent in place, and the card copies the request bytes it does not answer into the
// reply, so a caller with separate buffers finds them there as well.
inline constexpr std::uint32_t GET_APP_INFO = 0x80002098, QUERY_INFO = 0x800028a8;
// Both take the same 88-byte record, but allocation also has a result to return, so it is listed
// as both and freeing as input.
inline constexpr std::uint32_t ALLOCATE_OBJBUF = 0x8000281c, FREE_OBJBUF = 0x80002820;
inline constexpr std::uint32_t SEND_OBJBUF_BURST = 0x8000285c;
inline constexpr std::uint32_t IO_PIN = 0x8000294c;
inline constexpr std::uint32_t SET_ENVVAR = 0x800028c4, GET_ENVVAR = 0x800028c8, GET_ENVVAR_INFO = 0x800028c0;

// A new row is picked up by both model tests that loop over the table. Each of them opens one
// instance and sends the rows in this order, so state left by one request is still there for the
// next. A fixed reply size stated one byte too large is caught, because the card then accepts the
// buffer that should have been too short.
inline constexpr entry all[] = {
    {"ACTIVATE_CHANNEL", ACTIVATE_CHANNEL, 0, none},
    {"DEACTIVATE_CHANNEL", DEACTIVATE_CHANNEL, 0, none},
    {"SET_BITRATE", SET_BITRATE, 8, input},
    {"SET_CHIP_PARAM", SET_CHIP_PARAM, 24, input},
    {"GET_CHIP_PARAM", GET_CHIP_PARAM, 24, output},
    {"GET_CHIP_PARAM_2", GET_CHIP_PARAM_2, 24, output},
    {"SET_OUTPUT_MODE", SET_OUTPUT_MODE, 4, input},
    {"GET_OUTPUT_MODE", GET_OUTPUT_MODE, 4, output},
    {"SET_CHANNEL_MODE", 0x800020b0, 8, input},
    {"SET_RECEIVE_MODE", 0x800020c4, 8, input},
    {"SET_TXECHO", SET_TXECHO, 16, input},
    {"SET_TRANSCEIVER_MODE", SET_TRANSCEIVER_MODE, 12, input},
    {"GET_TRANSCEIVER_MODE", GET_TRANSCEIVER_MODE, 12, output},
    {"GET_TRANSCEIVER_INFO", 0x800020a4, 32, output},
    {"REQUEST_CHIP_STATE", 0x80002038, 0, none},
    {"OPEN_MODE", 0x80002914, 48, both},
    {"RESET_ACCEPTANCE", 0x8000201c, 0, none},
    {"RESET_ACCEPTANCE_FLAGGED", 0x80002020, 0, none},
    {"SET_ACCEPTANCE", 0x80002018, 8, input},
    {"SET_ACCEPTANCE_RANGE", 0x800020cc, 8, input},
    {"SET_ACCEPTANCE_RANGE_FLAGGED", 0x800020d4, 8, input},
    {"FLUSH_RX_QUEUE", FLUSH_RX_QUEUE, 0, none},
    {"FLUSH_TX_QUEUE", 0x80002078, 0, none},
    {"SET_RX_QUEUE_SIZE", SET_RX_QUEUE_SIZE, 4, input},
    {"GET_RX_QUEUE_LEVEL", GET_RX_QUEUE_LEVEL, 4, output},
    {"MAP_RX_QUEUE", MAP_RX_QUEUE, 8, output},
    {"LOCK_QUEUE", 0x800020a8, 0, none},
    {"UNLOCK_QUEUE", 0x800020ac, 0, none},
    {"GET_RX_QUEUE_REF", GET_RX_QUEUE_REF, 8, output},
    {"REUSE_RX_QUEUE", REUSE_RX_QUEUE, 8, input},
    {"CHECK_QUEUE_STATUS", CHECK_QUEUE_STATUS, 8, output},
    {"TX_INTERVAL", 0x80002910, 16, both},
    {"READ_CLOCK", READ_CLOCK, 44, output},
    {"RESET_CLOCK", RESET_CLOCK, 0, none},
    {"GET_CLOCK_OFFSET", GET_CLOCK_OFFSET, 8, output},
    {"SET_CLOCK_OFFSET", SET_CLOCK_OFFSET, 8, input},
    {"SET_TIMER_RATE", SET_TIMER_RATE, 4, input},
    {"READ_TREFLIST", 0x8000290c, 256, output},
    {"SET_NOTIFICATION_EVENT", 0x80002084, 12, input},
    {"SET_EXT_NOTIFICATION", 0x80002804, 48, input},
    {"SET_EXIT_EVENT", 0x800028e4, 32, input},
    {"SUBSCRIBE_DEVICE_MESSAGES", 0x800028d0, 24, input},
    {"REQUEST_STATISTIC", 0x8000202c, 0, none},
    {"BEEP", 0x8000286c, 40, input},
    {"CONTROL_LEDS", 0x80002860, 8, input},
    {"SELF_TEST", 0x80002870, 4, output},
    {"PING_REQUEST", PING_REQUEST, 8, output},
    {"PING_GET_LATEST", PING_GET_LATEST, 8, output},
    {"USB_THROTTLE", 0x80002868, 40, both},
    {"SET_CHANNEL_INDEX", 0x80002090, 4, input},
    {"SET_APP_NAME", SET_APP_NAME, 65, input},
    {"GET_CARD_INFO", GET_CARD_INFO, 376, output},
    {"GET_CHANNEL_STATUS", GET_CHANNEL_STATUS, 320, output},
    {"GET_CARD_INFO_2", 0x80002810, 128, output},
    {"GET_CARD_DEVDESCR", GET_CARD_DEVDESCR, 2, output | at_least},
    {"GET_CHANNEL_QUALITY", 0x800028ec, 32, output},
    {"GET_DEVICE_NAME", 0x800028e8, 32, output},
    {"GET_FW_CAPABILITIES", 0x8000291c, 128, output},
    {"GET_MISC_INFO", 0x80002928, 128, both},
    {"READ_USER_PARAM", 0x800028cc, 144, both},
    {"GET_DEBUG_STRING", GET_DEBUG_STRING, 81, output},
    {"GET_DEBUG_STRINGS", GET_DEBUG_STRINGS, 1, output | at_least},
    {"CLEAR_DEBUG_STRINGS", CLEAR_DEBUG_STRINGS, 0, none},
    {"GET_APP_INFO", GET_APP_INFO, 92, both},
    {"QUERY_INFO", QUERY_INFO, 128, both},
    {"FREE_ALL_OBJBUFS", 0x80002818, 0, none},
    {"ALLOCATE_OBJBUF", ALLOCATE_OBJBUF, 88, both},
    {"FREE_OBJBUF", FREE_OBJBUF, 88, input},
    {"SET_OBJBUF_FILTER", 0x80002828, 88, input},
    {"SET_OBJBUF_FLAGS", 0x8000282c, 88, input},
    {"ENABLE_OBJBUF", 0x80002830, 88, input},
    {"DISABLE_OBJBUF", 0x80002834, 88, input},
    {"SET_OBJBUF_PERIOD", 0x80002858, 88, input},
    {"SEND_OBJBUF_BURST", SEND_OBJBUF_BURST, 88, input},
    {"SET_OBJBUF_MSG_COUNT", 0x80002888, 88, input},
    {"WRITE_OBJBUF", 0x80002920, 256, input},
    {"IO_PIN", IO_PIN, 36, both},
    {"SCRIPT", 0x800028bc, 28, both},
    {"FORMAT_DISK", 0x80002954, 0, none},
    {"SET_ENVVAR", SET_ENVVAR, 4108, both},
    {"GET_ENVVAR", GET_ENVVAR, 4112, both},
    {"GET_ENVVAR_INFO", GET_ENVVAR_INFO, 44, both},
};

}  // namespace canio::test::vrequest
