// Bus activation, bit timing, controller parameters, modes, transceiver,
// open mode and chip state: one request each, words passed through unread.
#include "canio.h"
#include "control/word_requests.h"
#include "core/device.h"
#include "core/export_impl.h"
#include "discovery/requests.h"

namespace canio {
namespace {

// Turns each exported call into a single device request on a handle the caller supplies, and the
// outcome into a canio_status. The layouts fix the byte offsets of the blocks, and the request
// declarations tie a code to what goes in and what comes back. A function fills a block or hands
// its words to a send helper, then maps the result; the getters also copy reply words out. No
// state is kept here between calls, and no argument is range-checked here.
CANIO_LAYOUT_BEGIN

// IOCTL_CANIO_SET_TXECHO, 16 bytes.
#define CANIO_FIELDS_txecho_request(F) \
    F(echo, u32, 0, 4)                 \
    F(not_set_4, bytes, 4, 12)
CANIO_LAYOUT(txecho_request, 16);

// IOCTL_CANIO_SET_TRANSCEIVER_MODE and IOCTL_CANIO_GET_TRANSCEIVER_MODE, 12
// bytes: the two words at 4 and 8; offset 0 is sent as 0 and not read.
#define CANIO_FIELDS_transceiver_mode_request(F) \
    F(zero, u32, 0, 4)                           \
    F(a, u32, 4, 4)                              \
    F(b, u32, 8, 4)
// The same 12 bytes serve setting and reading, so moving a field changes both requests. The fields
// must follow each other without a gap: four bytes each at 0, 4 and 8 end at 12, the size given
// here.
CANIO_LAYOUT(transceiver_mode_request, 12);

// IOCTL_CANIO_GET_TRANSCEIVER_INFO, 32 bytes sent with nothing set.
#define CANIO_FIELDS_transceiver_info_reply(F) \
    F(a, u32, 0, 4)                            \
    F(b, u32, 4, 4)                            \
    F(not_read_8, bytes, 8, 24)
// The 24 bytes behind the two words are never looked at, but they make up the size of the request
// (8 + 24 = 32) and have to stay.
CANIO_LAYOUT(transceiver_info_reply, 32);

// IOCTL_CANIO_OPEN_MODE, 48 bytes, zero but for the mode and the sub-command.
#define CANIO_FIELDS_open_mode_transaction(F)                           \
    F(mode, u32, 0, 4)                                                  \
    F(subcommand, u32, 4, 4)  /* 1 sets the open mode */                \
    F(zero_8, u32, 8, 4)                                                \
    F(status, u32, 12, 4)  /* reply, 0 when the device took the mode */ \
    F(zero_16, bytes, 16, 32)
// The status word belongs to the reply but lies inside the block that is sent, so it goes out as 0
// and is read back from the same place.
CANIO_LAYOUT(open_mode_transaction, 48);

CANIO_LAYOUT_END

CANIO_REQUEST(IOCTL_CANIO_ACTIVATE_CHANNEL, 0x812, 0x80002048, none, none);
// In each of these declarations the second number is the first times four with 0x80000000 added:
// 0x813 * 4 is 0x204c, hence 0x8000204c. Change the two together. The last two names are the input
// and the output block, none where that side has no data.
CANIO_REQUEST(IOCTL_CANIO_DEACTIVATE_CHANNEL, 0x813, 0x8000204c, none, none);
CANIO_REQUEST(IOCTL_CANIO_REQUEST_CHIP_STATE, 0x80e, 0x80002038, none, none);
CANIO_REQUEST(IOCTL_CANIO_SET_BITRATE, 0x803, 0x8000200c, word_pair_request, word_pair_request);
CANIO_REQUEST(IOCTL_CANIO_SET_CHANNEL_MODE, 0x82c, 0x800020b0, word_pair_request, word_pair_request);
CANIO_REQUEST(IOCTL_CANIO_SET_RECEIVE_MODE, 0x831, 0x800020c4, word_pair_request, word_pair_request);
CANIO_REQUEST(IOCTL_CANIO_SET_CHIP_PARAM, 0x804, 0x80002010, chip_param_block, chip_param_block);
CANIO_REQUEST(IOCTL_CANIO_SET_OUTPUT_MODE, 0x82f, 0x800020bc, word_request, word_request);
// Unlike its setter this request sends no data and only takes a word back, which is why
// canio_get_output_mode goes through receive() and not exchange().
CANIO_REQUEST(IOCTL_CANIO_GET_OUTPUT_MODE, 0x830, 0x800020c0, none, word_request);
CANIO_REQUEST(IOCTL_CANIO_SET_TXECHO, 0xa38, 0x800028e0, txecho_request, txecho_request);
CANIO_REQUEST(IOCTL_CANIO_SET_TRANSCEIVER_MODE, 0x814, 0x80002050, transceiver_mode_request, transceiver_mode_request);
CANIO_REQUEST(IOCTL_CANIO_GET_TRANSCEIVER_MODE, 0x815, 0x80002054, transceiver_mode_request, transceiver_mode_request);
CANIO_REQUEST(IOCTL_CANIO_GET_TRANSCEIVER_INFO, 0x829, 0x800020a4, transceiver_info_reply, transceiver_info_reply);
CANIO_REQUEST(IOCTL_CANIO_OPEN_MODE, 0xa45, 0x80002914, open_mode_transaction, open_mode_transaction);

// Has to be put in the subcommand word explicitly: a transaction that is merely zeroed carries 0
// there.
constexpr std::uint32_t open_mode_set = 1;

}  // namespace
}  // namespace canio

using namespace canio;

extern "C" canio_status CANIO_CALL CANIO_EXPORT_IMPL(canio_activate_channel)(canio_handle h) noexcept {
    return send_signal(h, IOCTL_CANIO_ACTIVATE_CHANNEL);
}

extern "C" canio_status CANIO_CALL CANIO_EXPORT_IMPL(canio_deactivate_channel)(canio_handle h) noexcept {
    return send_signal(h, IOCTL_CANIO_DEACTIVATE_CHANNEL);
}

extern "C" canio_status CANIO_CALL CANIO_EXPORT_IMPL(canio_set_bitrate)(canio_handle h, std::uint32_t a,
                                                              std::uint32_t b) noexcept {
    return send_pair(h, IOCTL_CANIO_SET_BITRATE, a, b);
}

extern "C" canio_status CANIO_CALL CANIO_EXPORT_IMPL(canio_set_chip_param)(canio_handle h, std::uint32_t p1,
                                                                 std::uint32_t p2, std::uint32_t p3,
                                                                 std::uint32_t p4,
                                                                 std::uint32_t p5) noexcept {
    // The block has a sixth member beyond the five parameters, sent as 0. The values are matched
    // by position, so their order must follow the layout's.
    chip_param_block block{p1, p2, p3, p4, p5, 0};
    // One block serves both directions, so a reply lands in this local copy and is dropped; the
    // caller learns only the outcome.
    return plain(exchange(h, IOCTL_CANIO_SET_CHIP_PARAM, block));
}

extern "C" canio_status CANIO_CALL CANIO_EXPORT_IMPL(canio_get_chip_param)(canio_handle h, std::uint32_t* p1,
                                                                 std::uint32_t* p2, std::uint32_t* p3,
                                                                 std::uint32_t* p4,
                                                                 std::uint32_t* p5) noexcept {
    chip_param_block block{};
    // Returning before the copies leaves all five outputs as they were when the request fails. On
    // success each is written without a null test, so five valid pointers are a precondition.
    if (!exchange(h, IOCTL_CANIO_GET_CHIP_PARAM, block)) return CANIO_FAIL;
    *p1 = block.p1;
    *p2 = block.p2;
    *p3 = block.p3;
    *p4 = block.p4;
    *p5 = block.p5;
    return CANIO_OK;
}

extern "C" canio_status CANIO_CALL CANIO_EXPORT_IMPL(canio_set_output_mode)(canio_handle h, std::uint32_t mode) noexcept {
    return send_word(h, IOCTL_CANIO_SET_OUTPUT_MODE, mode);
}

extern "C" canio_status CANIO_CALL CANIO_EXPORT_IMPL(canio_get_output_mode)(canio_handle h, std::uint32_t* mode) noexcept {
    word_request reply{};
    // As with the chip parameters, a failure leaves the output untouched, and the pointer must be
    // valid on success.
    if (!receive(h, IOCTL_CANIO_GET_OUTPUT_MODE, reply)) return CANIO_FAIL;
    *mode = reply.word;
    return CANIO_OK;
}

extern "C" canio_status CANIO_CALL CANIO_EXPORT_IMPL(canio_set_channel_mode)(canio_handle h, std::uint32_t a,
                                                                   std::uint32_t b) noexcept {
    return send_pair(h, IOCTL_CANIO_SET_CHANNEL_MODE, a, b);
}

extern "C" canio_status CANIO_CALL CANIO_EXPORT_IMPL(canio_set_receive_mode)(canio_handle h, std::uint32_t a,
                                                                   std::uint32_t b) noexcept {
    return send_pair(h, IOCTL_CANIO_SET_RECEIVE_MODE, a, b);
}

extern "C" canio_status CANIO_CALL CANIO_EXPORT_IMPL(canio_set_txecho)(canio_handle h, std::uint32_t echo) noexcept {
    // Zeroing the whole block keeps stack contents out of the 12 bytes behind echo, which no line
    // here sets.
    txecho_request request{};
    request.echo = echo;
    return plain(exchange(h, IOCTL_CANIO_SET_TXECHO, request));
}

extern "C" canio_status CANIO_CALL CANIO_EXPORT_IMPL(canio_set_transceiver_mode)(canio_handle h, std::uint32_t a,
                                                                       std::uint32_t b) noexcept {
    // Filled by position: the leading 0 is the word at offset 0, which moves a and b to offsets 4
    // and 8.
    transceiver_mode_request request{0, a, b};
    return plain(exchange(h, IOCTL_CANIO_SET_TRANSCEIVER_MODE, request));
}

// The reply words are copied whatever the outcome; the result says whether
// they mean anything.
extern "C" canio_status CANIO_CALL CANIO_EXPORT_IMPL(canio_get_transceiver_mode)(canio_handle h, std::uint32_t* a,
                                                                       std::uint32_t* b) noexcept {
    // The zeroed start matters on failure too: the copies below run regardless, and words that
    // were not filled in then come out as 0 and not as stray stack data.
    transceiver_mode_request reply{};
    bool ok = exchange(h, IOCTL_CANIO_GET_TRANSCEIVER_MODE, reply);
    put_optional(a, reply.a);
    put_optional(b, reply.b);
    return plain(ok);
}

extern "C" canio_status CANIO_CALL CANIO_EXPORT_IMPL(canio_get_transceiver_info)(canio_handle h, std::uint32_t* a,
                                                                       std::uint32_t* b) noexcept {
    // Handled like the transceiver mode, copies first and outcome last, but here the two words sit
    // at offsets 0 and 4.
    transceiver_info_reply reply{};
    bool ok = exchange(h, IOCTL_CANIO_GET_TRANSCEIVER_INFO, reply);
    put_optional(a, reply.a);
    put_optional(b, reply.b);
    return plain(ok);
}

// Success tells only that the request went through: it has no reply block, and this call hands no
// state back.
extern "C" canio_status CANIO_CALL CANIO_EXPORT_IMPL(canio_request_chip_state)(canio_handle h) noexcept {
    return send_signal(h, IOCTL_CANIO_REQUEST_CHIP_STATE);
}

// A driver that fails the request (one that does not know it) is not
// reported; only a refusal in the reply's status word is.
extern "C" canio_status CANIO_CALL CANIO_EXPORT_IMPL(canio_set_open_mode)(const canio_channel_entry* record,
                                                                std::uint32_t mode) noexcept {
    // Zeroing also presets status to 0, so a driver that completes the request without writing
    // that word counts as having taken the mode.
    open_mode_transaction transaction{};
    transaction.mode = mode;
    transaction.subcommand = open_mode_set;
    if (!exchange(record->handle, IOCTL_CANIO_OPEN_MODE, transaction)) return CANIO_OK;
    // The only way this function reports failure: the request succeeded and the status word is not
    // 0, for example 5.
    return transaction.status == 0 ? CANIO_OK : CANIO_FAIL;
}
