// Extended information texts and remote information, both through the
// sub-coded query request of an opened channel.
#include <algorithm>
#include <cstring>

#include "core/device.h"
#include "core/export_impl.h"
#include "platform/platform.h"

namespace canio {
namespace {

constexpr std::uint32_t command_remote_info = 20;
constexpr std::uint32_t command_extinfo_text = 22;
constexpr std::uint32_t device_not_supported = 15;
constexpr std::uint32_t extinfo_piece_size = 22;
constexpr int extinfo_max_requests = 500;

CANIO_LAYOUT_BEGIN

// Reply area of command 22 (at 12 in the request): one piece of the text.
#define CANIO_FIELDS_extinfo_piece(F)                               \
    F(not_read_0, bytes, 0, 2)                                      \
    F(count, u16, 2, 2)  /* text bytes in this piece, at most 22 */ \
    F(not_read_4, bytes, 4, 2)                                      \
    F(text, text, 6, 22)  /* no terminator looked for */            \
    F(not_read_28, bytes, 28, 4)
CANIO_LAYOUT(extinfo_piece, 32);

// Reply area of command 20 (at 12 in the request).
#define CANIO_FIELDS_remote_item(F)                               \
    F(has_value, u32, 0, 4)  /* 0 when the device has no value */ \
    F(value, u32, 4, 4)                                           \
    F(not_read_8, bytes, 8, 24)
CANIO_LAYOUT(remote_item, 32);

union query_reply_area {
    extinfo_piece piece;
    remote_item remote;
};

// Request area of command 22 (at 48 in the request; all zero for command 20).
#define CANIO_FIELDS_extinfo_position(F)                                 \
    F(position, u16, 0, 2)  /* running position in the text, in bytes */ \
    F(zero_2, u16, 2, 2)                                                 \
    F(type, u16, 4, 2)  /* information type, 1 to 3 */                   \
    F(zero_6, bytes, 6, 26)
CANIO_LAYOUT(extinfo_position, 32);

// IOCTL_CANIO_QUERY_INFO, 128 bytes.
#define CANIO_FIELDS_query_info_request(F)                                 \
    F(command, u32, 0, 4)                                                  \
    F(status, u32, 4, 4)  /* device status; 15 not supported */            \
    F(reply_size, u32, 8, 4)  /* always 32 */                              \
    F(reply, layout(query_reply_area), 12, 32)                             \
    F(request_size, u32, 44, 4)  /* 32 for command 22, 0 for command 20 */ \
    F(request, layout(extinfo_position), 48, 32)  /* returned unchanged */ \
    F(zero_80, bytes, 80, 48)
CANIO_LAYOUT(query_info_request, 128);

CANIO_LAYOUT_END

CANIO_REQUEST(IOCTL_CANIO_QUERY_INFO, 0xa2a, 0x800028a8, query_info_request, query_info_request);

}  // namespace
}  // namespace canio

using namespace canio;

extern "C" canio_status CANIO_CALL CANIO_EXPORT_IMPL(canio_get_extinfo_str)(canio_handle handle, std::uint32_t type, char* text,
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
        copy_bytes<extinfo_piece_size>(text + position, request.reply.piece.text, n);
        position += n;
        room -= n;
    } while (room > 0 && count == extinfo_piece_size && requests < extinfo_max_requests);
    text[position] = 0;
    return request.status == device_not_supported ? CANIO_ERR_NOT_IMPLEMENTED : CANIO_OK;
}

extern "C" canio_status CANIO_CALL CANIO_EXPORT_IMPL(canio_get_remote_info)(canio_handle handle, std::uint32_t item,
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
