// Extended information texts and remote information, both through the
// sub-coded query request of an opened channel.
#include <algorithm>
#include <cstring>

#include "core/device.h"
#include "platform/platform.h"

namespace canio {
namespace {

CANIO_REQUEST(IOCTL_CANIO_QUERY_INFO, 0xa2a, 0x800028a8);

constexpr std::uint32_t command_remote_info = 20;
constexpr std::uint32_t command_extinfo_text = 22;
constexpr std::uint32_t device_not_supported = 15;
constexpr std::uint32_t extinfo_piece_size = 22;
constexpr int extinfo_max_requests = 500;

CANIO_LAYOUT_BEGIN

// Reply area of command 22 (at 12 in the request): one piece of the text.
struct extinfo_piece {
    std::uint8_t not_read_0[2];    //  0
    std::uint16_t count;           //  2 text bytes in this piece, at most 22
    std::uint8_t not_read_4[2];    //  4
    char text[22];                 //  6 no terminator looked for
    std::uint8_t not_read_28[4];   // 28
};
CANIO_SIZE(extinfo_piece, 32);
CANIO_AT(extinfo_piece, count, 2);
CANIO_AT(extinfo_piece, text, 6);

// Reply area of command 20 (at 12 in the request).
struct remote_item {
    std::uint32_t has_value;       //  0 0 when the device has no value
    std::uint32_t value;           //  4
    std::uint8_t not_read_8[24];   //  8
};
CANIO_SIZE(remote_item, 32);
CANIO_AT(remote_item, value, 4);

union query_reply_area {
    extinfo_piece piece;
    remote_item remote;
};

// Request area of command 22 (at 48 in the request; all zero for command 20).
struct extinfo_position {
    std::uint16_t position;        //  0 running position in the text, in bytes
    std::uint16_t zero_2;          //  2
    std::uint16_t type;            //  4 information type, 1 to 3
    std::uint8_t zero_6[26];       //  6
};
CANIO_SIZE(extinfo_position, 32);
CANIO_AT(extinfo_position, type, 4);

// IOCTL_CANIO_QUERY_INFO, 128 bytes.
struct query_info_request {
    std::uint32_t command;         //   0
    std::uint32_t status;          //   4 device status; 15 not supported
    std::uint32_t reply_size;      //   8 always 32
    query_reply_area reply;        //  12
    std::uint32_t request_size;    //  44 32 for command 22, 0 for command 20
    extinfo_position request;      //  48 returned unchanged
    std::uint8_t zero_80[48];      //  80
};
CANIO_SIZE(query_info_request, 128);
CANIO_AT(query_info_request, status, 4);
CANIO_AT(query_info_request, reply_size, 8);
CANIO_AT(query_info_request, reply, 12);
CANIO_AT(query_info_request, request_size, 44);
CANIO_AT(query_info_request, request, 48);
CANIO_AT(query_info_request, zero_80, 80);

CANIO_LAYOUT_END

}  // namespace
}  // namespace canio

using namespace canio;

extern "C" CANIO_API canio_status CANIO_CALL canio_get_extinfo_str(canio_handle handle, std::uint32_t type, char* text,
                                                                  std::uint32_t len) noexcept {
    if (!text || len < 4) return CANIO_ERR_PARAM;
    if (type < 1 || type > 3) return CANIO_ERR_NOT_IMPLEMENTED;
    query_info_request request;
    clear(request);
    request.command = command_extinfo_text;
    request.reply_size = sizeof request.reply;
    request.request_size = sizeof request.request;
    request.request.type = static_cast<std::uint16_t>(type);
    // The library keeps its own position: the caller's buffer is written
    // where the library says, never where a reply says.
    std::uint32_t position = 0;
    std::uint32_t room = len - 1;  // one byte stays for the terminator
    std::uint32_t count = 0;
    int requests = 0;
    do {
        request.request.position = static_cast<std::uint16_t>(position);  // at most 500 x 22
        bool ok = exchange(handle, IOCTL_CANIO_QUERY_INFO, request);
        ++requests;
        if (canio_status failed = translated(ok); failed != CANIO_OK) {
            text[position] = 0;
            return failed;
        }
        // A count beyond the piece's field is taken as the field's size.
        count = std::min<std::uint32_t>(request.reply.piece.count, extinfo_piece_size);
        const std::uint32_t n = std::min(room, count);
        std::memcpy(text + position, request.reply.piece.text, n);
        position += n;
        room -= n;
    } while (room > 0 && count == extinfo_piece_size && requests < extinfo_max_requests);
    text[position] = 0;
    return request.status == device_not_supported ? CANIO_ERR_NOT_IMPLEMENTED : CANIO_OK;
}

extern "C" CANIO_API canio_status CANIO_CALL canio_get_remote_info(canio_handle handle, std::uint32_t item,
                                                                  std::uint32_t* value, std::uint32_t size) noexcept {
    if (!value || size < 4) return CANIO_ERR_PARAM;
    if (item != 1) return CANIO_ERR_NOT_IMPLEMENTED;
    query_info_request request;
    clear(request);
    request.command = command_remote_info;
    request.reply_size = sizeof request.reply;
    request.request_size = 0;
    bool ok = exchange(handle, IOCTL_CANIO_QUERY_INFO, request);
    canio_status failed = translated(ok);
    if (failed == CANIO_ERR_NOT_IMPLEMENTED || (failed == CANIO_OK && request.status == device_not_supported)) {
        *value = 1;
        return CANIO_ERR_NOT_IMPLEMENTED;
    }
    if (failed != CANIO_OK) return failed;
    if (request.status != 0) return CANIO_ERR_INTERNAL;
    *value = request.reply.remote.has_value != 0 ? request.reply.remote.value : 1;
    return CANIO_OK;
}
