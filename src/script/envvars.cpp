// Environment variables of the scripts on the device: one request per
// export, bytes copied between the caller and the request, and the status
// the device puts in the reply mapped by its own table.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/device.h"
#include "core/export_impl.h"

namespace canio {
namespace {

constexpr std::int32_t envvar_data_size = 4096;
constexpr std::int32_t info_data_size = 24;

CANIO_LAYOUT_BEGIN

// IOCTL_CANIO_SET_ENVVAR, 4108 bytes.
#define CANIO_FIELDS_set_envvar_request(F)                                          \
    F(variable, u32, 0, 4)                                                          \
    F(data, bytes, 4, envvar_data_size)  /* the caller's bytes, the rest not set */ \
    F(length, i32, 4100, 4)                                                         \
    F(status, i32, 4104, 4)  /* in the reply; not set when sent */
CANIO_LAYOUT(set_envvar_request, 4108);

// IOCTL_CANIO_GET_ENVVAR, 4112 bytes: one word longer than the set request.
#define CANIO_FIELDS_get_envvar_request(F)                                       \
    F(variable, u32, 0, 4)                                                       \
    F(data, bytes, 4, envvar_data_size)  /* the variable's bytes in the reply */ \
    F(length, i32, 4100, 4)                                                      \
    F(zero, u32, 4104, 4)  /* always 0 */                                        \
    F(status, i32, 4108, 4)  /* in the reply; not set when sent */
CANIO_LAYOUT(get_envvar_request, 4112);

// IOCTL_CANIO_GET_ENVVAR_INFO, 44 bytes.
#define CANIO_FIELDS_envvar_info_request(F)                                  \
    F(word_a, u32, 0, 4)                                                     \
    F(word_b, u32, 4, 4)                                                     \
    F(word_c, u32, 8, 4)                                                     \
    F(data, bytes, 12, info_data_size)  /* zero behind the caller's bytes */ \
    F(length, i32, 36, 4)  /* in the reply: how many bytes are valid */      \
    F(status, i32, 40, 4)  /* sent as 0 */
CANIO_LAYOUT(envvar_info_request, 44);

CANIO_LAYOUT_END

CANIO_REQUEST(IOCTL_CANIO_GET_ENVVAR_INFO, 0xA30, 0x800028c0, envvar_info_request, envvar_info_request);
CANIO_REQUEST(IOCTL_CANIO_SET_ENVVAR, 0xA31, 0x800028c4, set_envvar_request, set_envvar_request);
CANIO_REQUEST(IOCTL_CANIO_GET_ENVVAR, 0xA32, 0x800028c8, get_envvar_request, get_envvar_request);

// Not the script status table: here 3 is out of memory and 1 is generic.
canio_status translate_envvar_status(std::int32_t status) noexcept {
    switch (status) {
    case 0: return CANIO_OK;
    case 3: return CANIO_ERR_NO_MEMORY;
    default: return CANIO_ERR_SCRIPT_GENERIC;
    }
}

// A byte count the caller's memory and the request field both hold: within
// 0..room, and a null pointer only with nothing to copy.
bool fits(const void* p, std::int32_t length, std::int32_t room) noexcept {
    return length >= 0 && length <= room && (p || length == 0);
}

// Copies `length` bytes, at most Room, of a checked length.
template <std::int32_t Room>
void copy(void* dst, const void* src, std::int32_t length) noexcept {
    if (length > 0) copy_bytes<Room>(dst, src, static_cast<std::size_t>(length));
}

}  // namespace
}  // namespace canio

extern "C" canio_status CANIO_CALL CANIO_EXPORT_IMPL(canio_script_set_envvar)(canio_handle h, std::uint32_t variable,
                                                                      const void* data,
                                                                      std::int32_t length) noexcept {
    if (!canio::fits(data, length, canio::envvar_data_size)) return CANIO_ERR_PARAM;
    canio::set_envvar_request request;
    canio::clear(request);
    request.variable = variable;
    canio::copy<canio::envvar_data_size>(request.data, data, length);
    request.length = length;
    if (!canio::exchange(h, canio::IOCTL_CANIO_SET_ENVVAR, request)) return canio::translated(false);
    return canio::translate_envvar_status(request.status);
}

// Only `length` is sent; `start` only chooses which reply bytes are copied.
extern "C" canio_status CANIO_CALL CANIO_EXPORT_IMPL(canio_script_get_envvar)(canio_handle h, std::uint32_t variable, void* out,
                                                                      std::int32_t start,
                                                                      std::int32_t length) noexcept {
    if (start < 0 || start > canio::envvar_data_size ||
        !canio::fits(out, length, canio::envvar_data_size - start))
        return CANIO_ERR_PARAM;
    canio::get_envvar_request request;
    canio::clear(request);
    request.variable = variable;
    request.length = length;
    if (!canio::exchange(h, canio::IOCTL_CANIO_GET_ENVVAR, request)) return canio::translated(false);
    if (request.status != 0) return canio::translate_envvar_status(request.status);
    canio::copy<canio::envvar_data_size>(out, request.data + start, length);
    return CANIO_OK;
}

// The second argument goes to offset 8, the third to 0 and the fourth to 4.
// At most min(length, returned length) bytes come back, never a negative
// count, so a reply cannot make the copy leave the 24-byte area.
extern "C" canio_status CANIO_CALL CANIO_EXPORT_IMPL(canio_envvar_get_info)(canio_handle h, std::uint32_t word_c,
                                                                    std::uint32_t word_a, std::uint32_t word_b,
                                                                    void* data, std::int32_t length) noexcept {
    if (!canio::fits(data, length, canio::info_data_size)) return CANIO_ERR_PARAM;
    canio::envvar_info_request request{};
    request.word_a = word_a;
    request.word_b = word_b;
    request.word_c = word_c;
    canio::copy<canio::info_data_size>(request.data, data, length);
    request.length = length;
    if (!canio::exchange(h, canio::IOCTL_CANIO_GET_ENVVAR_INFO, request)) return canio::translated(false);
    if (request.status != 0) return canio::translate_envvar_status(request.status);
    canio::copy<canio::info_data_size>(data, request.data, std::min(length, request.length));
    return CANIO_OK;
}
