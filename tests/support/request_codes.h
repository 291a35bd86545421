// Every request code the library sends, named as the library names it and
// written here once for the tests, which check the codes sent against it.
#pragma once

#include <cstdint>

namespace canio::test {

// The values have the layout of the Windows CTL_CODE macro: device type in the upper 16 bits,
// access in bits 14 and 15, function number in bits 2 to 13, transfer method in bits 0 and 1. Here
// 0x80002048 gives device type 0x8000, access 0, function 0x812 (0x2048 >> 2) and method 0,
// METHOD_BUFFERED. The next function number is therefore 4 higher as a code, and a last hex digit
// other than 0, 4, 8 or c would select another transfer method.
inline constexpr std::uint32_t IOCTL_CANIO_ACTIVATE_CHANNEL = 0x80002048;
inline constexpr std::uint32_t IOCTL_CANIO_DEACTIVATE_CHANNEL = 0x8000204c;
inline constexpr std::uint32_t IOCTL_CANIO_SET_BITRATE = 0x8000200c;
inline constexpr std::uint32_t IOCTL_CANIO_SET_CHIP_PARAM = 0x80002010;
inline constexpr std::uint32_t IOCTL_CANIO_GET_CHIP_PARAM = 0x80002014;
// Not the neighbour of IOCTL_CANIO_GET_CHIP_PARAM: the functions are 0x805 and 0x83a.
// sample_replies has a separate reply for each, both 24 bytes long, so mixing up the two codes
// shows in the words of the reply and not in its length.
inline constexpr std::uint32_t IOCTL_CANIO_GET_CHIP_PARAM_2 = 0x800020e8;
inline constexpr std::uint32_t IOCTL_CANIO_SET_OUTPUT_MODE = 0x800020bc;
inline constexpr std::uint32_t IOCTL_CANIO_GET_OUTPUT_MODE = 0x800020c0;
inline constexpr std::uint32_t IOCTL_CANIO_SET_CHANNEL_MODE = 0x800020b0;
inline constexpr std::uint32_t IOCTL_CANIO_SET_RECEIVE_MODE = 0x800020c4;
inline constexpr std::uint32_t IOCTL_CANIO_SET_TXECHO = 0x800028e0;
inline constexpr std::uint32_t IOCTL_CANIO_SET_TRANSCEIVER_MODE = 0x80002050;
inline constexpr std::uint32_t IOCTL_CANIO_GET_TRANSCEIVER_MODE = 0x80002054;
inline constexpr std::uint32_t IOCTL_CANIO_GET_TRANSCEIVER_INFO = 0x800020a4;
inline constexpr std::uint32_t IOCTL_CANIO_REQUEST_CHIP_STATE = 0x80002038;
inline constexpr std::uint32_t IOCTL_CANIO_OPEN_MODE = 0x80002914;
inline constexpr std::uint32_t IOCTL_CANIO_RESET_ACCEPTANCE = 0x8000201c;
inline constexpr std::uint32_t IOCTL_CANIO_RESET_ACCEPTANCE_FLAGGED = 0x80002020;
inline constexpr std::uint32_t IOCTL_CANIO_SET_ACCEPTANCE = 0x80002018;
inline constexpr std::uint32_t IOCTL_CANIO_SET_ACCEPTANCE_RANGE = 0x800020cc;
// Two functions on from the plain range request (0x833 and 0x835), while the flagged reset is one
// on from the plain reset (0x807 and 0x808), so no fixed step leads from a plain code to its
// flagged form.
inline constexpr std::uint32_t IOCTL_CANIO_SET_ACCEPTANCE_RANGE_FLAGGED = 0x800020d4;
inline constexpr std::uint32_t IOCTL_CANIO_FLUSH_RX_QUEUE = 0x80002074;
inline constexpr std::uint32_t IOCTL_CANIO_FLUSH_TX_QUEUE = 0x80002078;
inline constexpr std::uint32_t IOCTL_CANIO_SET_RX_QUEUE_SIZE = 0x80002070;
inline constexpr std::uint32_t IOCTL_CANIO_GET_RX_QUEUE_LEVEL = 0x8000207c;
inline constexpr std::uint32_t IOCTL_CANIO_MAP_RX_QUEUE = 0x80002060;
inline constexpr std::uint32_t IOCTL_CANIO_LOCK_QUEUE = 0x800020a8;
inline constexpr std::uint32_t IOCTL_CANIO_UNLOCK_QUEUE = 0x800020ac;
inline constexpr std::uint32_t IOCTL_CANIO_GET_RX_QUEUE_REF = 0x80002068;
inline constexpr std::uint32_t IOCTL_CANIO_REUSE_RX_QUEUE = 0x8000206c;
// One hex digit apart from IOCTL_CANIO_FLUSH_RX_QUEUE, 0x80002874 against 0x80002074. The function
// numbers here lie in two ranges, 0x803 to 0x83a and 0xa01 to 0xa55, and several low bytes occur
// in both, so compare whole codes.
inline constexpr std::uint32_t IOCTL_CANIO_CHECK_QUEUE_STATUS = 0x80002874;
inline constexpr std::uint32_t IOCTL_CANIO_TX_INTERVAL = 0x80002910;
inline constexpr std::uint32_t IOCTL_CANIO_READ_CLOCK = 0x800020d8;
inline constexpr std::uint32_t IOCTL_CANIO_RESET_CLOCK = 0x8000203c;
inline constexpr std::uint32_t IOCTL_CANIO_GET_CLOCK_OFFSET = 0x80002040;
inline constexpr std::uint32_t IOCTL_CANIO_SET_CLOCK_OFFSET = 0x80002044;
inline constexpr std::uint32_t IOCTL_CANIO_SET_TIMER_RATE = 0x80002058;
inline constexpr std::uint32_t IOCTL_CANIO_READ_TREFLIST = 0x8000290c;
inline constexpr std::uint32_t IOCTL_CANIO_SET_NOTIFICATION_EVENT = 0x80002084;
inline constexpr std::uint32_t IOCTL_CANIO_SET_EXT_NOTIFICATION = 0x80002804;
inline constexpr std::uint32_t IOCTL_CANIO_SET_EXIT_EVENT = 0x800028e4;
inline constexpr std::uint32_t IOCTL_CANIO_SUBSCRIBE_DEVICE_MESSAGES = 0x800028d0;
inline constexpr std::uint32_t IOCTL_CANIO_REQUEST_STATISTIC = 0x8000202c;
inline constexpr std::uint32_t IOCTL_CANIO_BEEP = 0x8000286c;
inline constexpr std::uint32_t IOCTL_CANIO_CONTROL_LEDS = 0x80002860;
inline constexpr std::uint32_t IOCTL_CANIO_SELF_TEST = 0x80002870;
inline constexpr std::uint32_t IOCTL_CANIO_PING_REQUEST = 0x800028f0;
inline constexpr std::uint32_t IOCTL_CANIO_PING_GET_LATEST = 0x800028f4;
inline constexpr std::uint32_t IOCTL_CANIO_USB_THROTTLE = 0x80002868;
inline constexpr std::uint32_t IOCTL_CANIO_SET_CHANNEL_INDEX = 0x80002090;
inline constexpr std::uint32_t IOCTL_CANIO_SET_APP_NAME = 0x80002094;
// The fixtures script this request on a card's info device as well as on channel instances, with
// 376 bytes in both replies, so a test that must tell the two apart needs the path recorded with
// the call besides the code.
inline constexpr std::uint32_t IOCTL_CANIO_GET_CARD_INFO = 0x8000209c;
inline constexpr std::uint32_t IOCTL_CANIO_GET_CHANNEL_STATUS = 0x800020a0;
inline constexpr std::uint32_t IOCTL_CANIO_GET_CARD_INFO_2 = 0x80002810;
inline constexpr std::uint32_t IOCTL_CANIO_GET_CARD_DEVDESCR = 0x80002850;
inline constexpr std::uint32_t IOCTL_CANIO_GET_CHANNEL_QUALITY = 0x800028ec;
inline constexpr std::uint32_t IOCTL_CANIO_GET_DEVICE_NAME = 0x800028e8;
inline constexpr std::uint32_t IOCTL_CANIO_GET_FW_CAPABILITIES = 0x8000291c;
inline constexpr std::uint32_t IOCTL_CANIO_GET_MISC_INFO = 0x80002928;
inline constexpr std::uint32_t IOCTL_CANIO_READ_USER_PARAM = 0x800028cc;
inline constexpr std::uint32_t IOCTL_CANIO_GET_DEBUG_STRING = 0x800020b8;
inline constexpr std::uint32_t IOCTL_CANIO_GET_DEBUG_STRINGS = 0x800020dc;
inline constexpr std::uint32_t IOCTL_CANIO_CLEAR_DEBUG_STRINGS = 0x800020e0;
inline constexpr std::uint32_t IOCTL_CANIO_GET_APP_INFO = 0x80002098;
inline constexpr std::uint32_t IOCTL_CANIO_QUERY_INFO = 0x800028a8;
// The OBJBUF codes start in steps of 4 but do not keep to them: 0x80002824 is not in the table,
// and later ones jump to 0x80002858 and 0x80002920. Write a new entry's value out instead of
// counting on from the line above.
inline constexpr std::uint32_t IOCTL_CANIO_FREE_ALL_OBJBUFS = 0x80002818;
inline constexpr std::uint32_t IOCTL_CANIO_ALLOCATE_OBJBUF = 0x8000281c;
inline constexpr std::uint32_t IOCTL_CANIO_FREE_OBJBUF = 0x80002820;
inline constexpr std::uint32_t IOCTL_CANIO_SET_OBJBUF_FILTER = 0x80002828;
inline constexpr std::uint32_t IOCTL_CANIO_SET_OBJBUF_FLAGS = 0x8000282c;
inline constexpr std::uint32_t IOCTL_CANIO_ENABLE_OBJBUF = 0x80002830;
inline constexpr std::uint32_t IOCTL_CANIO_DISABLE_OBJBUF = 0x80002834;
inline constexpr std::uint32_t IOCTL_CANIO_SET_OBJBUF_PERIOD = 0x80002858;
inline constexpr std::uint32_t IOCTL_CANIO_SEND_OBJBUF_BURST = 0x8000285c;
inline constexpr std::uint32_t IOCTL_CANIO_SET_OBJBUF_MSG_COUNT = 0x80002888;
inline constexpr std::uint32_t IOCTL_CANIO_WRITE_OBJBUF = 0x80002920;
inline constexpr std::uint32_t IOCTL_CANIO_IO_PIN = 0x8000294c;
inline constexpr std::uint32_t IOCTL_CANIO_SCRIPT = 0x800028bc;
inline constexpr std::uint32_t IOCTL_CANIO_FORMAT_DISK = 0x80002954;
inline constexpr std::uint32_t IOCTL_CANIO_SET_ENVVAR = 0x800028c4;
inline constexpr std::uint32_t IOCTL_CANIO_GET_ENVVAR = 0x800028c8;
// Listed after the set and get requests but lower in value (0x800028c0 before 0x800028c4 and
// 0x800028c8): the order of the lines is not the order of the codes.
inline constexpr std::uint32_t IOCTL_CANIO_GET_ENVVAR_INFO = 0x800028c0;

}  // namespace canio::test
