// Card and channel information queries on an opened channel: one request
// each, the reply copied into the caller's memory.
#include <algorithm>
#include <cstring>

#include "core/device.h"
#include "core/export_impl.h"
#include "core/text.h"
#include "discovery/requests.h"
#include "platform/platform.h"

namespace canio {
namespace {

CANIO_LAYOUT_BEGIN

// IOCTL_CANIO_GET_CARD_INFO_2, 128 bytes, sent with nothing set.
#define CANIO_FIELDS_card_info_2_reply(F) \
    F(value_0, u64, 0, 8)                 \
    F(not_read_8, bytes, 8, 8)            \
    F(word_16, u32, 16, 4)                \
    F(word_20, u32, 20, 4)                \
    F(word_24, u32, 24, 4)                \
    F(word_28, u32, 28, 4)                \
    F(word_32, u32, 32, 4)                \
    F(word_36, u32, 36, 4)                \
    F(word_40, u32, 40, 4)                \
    F(text, text, 44, 32)                 \
    F(word_76, u32, 76, 4)                \
    F(word_80, u32, 80, 4)                \
    F(word_84, u32, 84, 4)                \
    F(not_read_88, bytes, 88, 40)
CANIO_LAYOUT(card_info_2_reply, 128);

// IOCTL_CANIO_GET_CHANNEL_QUALITY, 32 bytes.
#define CANIO_FIELDS_channel_quality_request(F)                          \
    F(not_set_0, u32, 0, 4)                                              \
    F(value_4, u32, 4, 4)  /* sent 0xFFFFFFFF; valid with flag 0x02 */   \
    F(value_8, u32, 8, 4)  /* sent 0xFFFFFFFF; valid with flag 0x04 */   \
    F(word_12, u32, 12, 4)  /* sent 0xFFFFFFFF; not read */              \
    F(value_16, u32, 16, 4)  /* sent 0xFFFFFFFF; valid with flag 0x10 */ \
    F(value_20, u32, 20, 4)  /* valid with flag 0x20 */                  \
    F(value_24, u32, 24, 4)  /* valid with flag 0x40 */                  \
    F(flags, u32, 28, 4)  /* sent 0 */
CANIO_LAYOUT(channel_quality_request, 32);

// IOCTL_CANIO_GET_DEVICE_NAME, 32 bytes, sent with nothing set: the reply
// is raw bytes.
#define CANIO_FIELDS_device_name_reply(F) \
    F(bytes, bytes, 0, 32)
CANIO_LAYOUT(device_name_reply, 32);

// IOCTL_CANIO_GET_FW_CAPABILITIES, 128 bytes, sent all zero.
#define CANIO_FIELDS_fw_capabilities_reply(F) \
    F(bytes, bytes, 0, 128)
CANIO_LAYOUT(fw_capabilities_reply, 128);

// IOCTL_CANIO_GET_MISC_INFO, 128 bytes: the caller's request, the library
// setting only the device status word.
#define CANIO_FIELDS_misc_info_request(F)                            \
    F(caller_0, bytes, 0, 4)                                         \
    F(status, u32, 4, 4)  /* sent 0; 1 not supported, 2 timed out */ \
    F(caller_8, bytes, 8, 120)
CANIO_LAYOUT(misc_info_request, 128);

// IOCTL_CANIO_READ_USER_PARAM, 144 bytes.
#define CANIO_FIELDS_user_param_request(F)                                       \
    F(word_0, u32, 0, 4)  /* the export's second argument */                     \
    F(word_4, u32, 4, 4)  /* the export's third argument */                      \
    F(status, u32, 8, 4)  /* sent 0; 0 success, 4 or 10 rejected argument */     \
    F(length, u32, 12, 4)  /* min(len, 8) */                                     \
    F(data, bytes, 16, 128)  /* the value sent (8 bytes), the reply data area */
CANIO_LAYOUT(user_param_request, 144);

CANIO_LAYOUT_END

CANIO_REQUEST(IOCTL_CANIO_GET_CARD_INFO_2, 0xa04, 0x80002810, card_info_2_reply, card_info_2_reply);
CANIO_REQUEST(IOCTL_CANIO_GET_CARD_DEVDESCR, 0xa14, 0x80002850, none, raw);
CANIO_REQUEST(IOCTL_CANIO_GET_CHANNEL_QUALITY, 0xa3b, 0x800028ec, channel_quality_request, channel_quality_request);
CANIO_REQUEST(IOCTL_CANIO_GET_DEVICE_NAME, 0xa3a, 0x800028e8, device_name_reply, device_name_reply);
CANIO_REQUEST(IOCTL_CANIO_GET_FW_CAPABILITIES, 0xa47, 0x8000291c, fw_capabilities_reply, fw_capabilities_reply);
CANIO_REQUEST(IOCTL_CANIO_GET_MISC_INFO, 0xa4a, 0x80002928, misc_info_request, misc_info_request);
CANIO_REQUEST(IOCTL_CANIO_READ_USER_PARAM, 0xa33, 0x800028cc, user_param_request, user_param_request);

constexpr std::uint32_t hw_status_end_mark = 0xFFFF;

struct hw_status_row {
    std::uint32_t code;
    const char* text;
};

// In lookup order; the end mark answers every code not listed before it.
constexpr hw_status_row hw_status_texts[] = {
    {0, "Hardware OK"},
    {1, "Radio Malfunction"},
    {2, "Battery problem"},
    {hw_status_end_mark, "Undefined hardware problem"},
};

}  // namespace
}  // namespace canio

using namespace canio;

extern "C" canio_status CANIO_CALL CANIO_EXPORT_IMPL(canio_get_card_info_2)(canio_handle handle,
                                                                  canio_card_info_2* info) noexcept {
    clear(*info);
    card_info_2_reply reply;
    clear(reply);
    if (!exchange(handle, IOCTL_CANIO_GET_CARD_INFO_2, reply)) return CANIO_FAIL;
    info->word_16 = reply.word_16;
    info->word_20 = reply.word_20;
    if (reply.word_20 != 0) {
        info->word_24 = reply.word_24;
        info->word_28 = reply.word_28;
        info->word_32 = reply.word_32;
    }
    info->word_80 = reply.word_80;
    info->word_36 = reply.word_36;
    info->word_40 = reply.word_40;
    copy_text(info->text, reply.text);
    info->word_76 = reply.word_76;
    info->word_84 = reply.word_84;
    info->value_0 = reply.value_0;
    return CANIO_OK;
}

extern "C" canio_status CANIO_CALL CANIO_EXPORT_IMPL(canio_get_card_devdescr)(canio_handle handle, char* text,
                                                                    std::int32_t len) noexcept {
    if (len < 2 || !text) return CANIO_FAIL;
    const auto units = static_cast<std::uint32_t>(len);
    const std::uint32_t reply_bytes = units * 2;  // below 2^32: len is at most 2^31 - 1
    auto* description = static_cast<char16_t*>(platform::allocate(reply_bytes));
    if (!description) return CANIO_ERR_NO_MEMORY;
    // A reply shorter than the buffer leaves zeros, never stale heap bytes.
    std::memset(description, 0, reply_bytes);
    bool ok = platform::device_control(handle, IOCTL_CANIO_GET_CARD_DEVDESCR, nullptr, 0, description, reply_bytes);
    canio_status status = translated(ok);
    if (ok) {
        // Half the byte size in characters, terminator included.
        description[units / 2 - 1] = 0;
        platform::utf16_to_ansi(description, -1, text, len);
        text[len - 1] = 0;
    }
    platform::release(description);
    return status;
}

extern "C" canio_status CANIO_CALL CANIO_EXPORT_IMPL(canio_get_channel_status)(canio_handle handle,
                                                                     std::uint32_t* flags) noexcept {
    channel_status_reply reply;
    clear(reply);
    if (!exchange(handle, IOCTL_CANIO_GET_CHANNEL_STATUS, reply)) return CANIO_FAIL;
    *flags = reply.flags;
    return CANIO_OK;
}

extern "C" canio_status CANIO_CALL CANIO_EXPORT_IMPL(canio_get_channel_quality)(canio_handle handle, std::uint32_t* value_4,
                                                                      std::uint32_t* value_16, std::uint32_t* value_8,
                                                                      std::uint32_t* value_20,
                                                                      std::uint32_t* value_24) noexcept {
    channel_quality_request request{};
    request.value_4 = request.value_8 = request.word_12 = request.value_16 = 0xFFFFFFFFu;
    if (!exchange(handle, IOCTL_CANIO_GET_CHANNEL_QUALITY, request)) return CANIO_ERR_INTERNAL;

    struct output {
        std::uint32_t* to;
        std::uint32_t value;
        std::uint32_t flag;
    };
    const output outputs[] = {
        {value_4, request.value_4, 0x02},   {value_16, request.value_16, 0x10}, {value_8, request.value_8, 0x04},
        {value_20, request.value_20, 0x20}, {value_24, request.value_24, 0x40},
    };
    canio_status status = CANIO_OK;
    for (const output& o : outputs) {
        if (!o.to) continue;
        if (request.flags & o.flag)
            *o.to = o.value;
        else
            status = CANIO_ERR_NOT_IMPLEMENTED;
    }
    return status;
}

extern "C" canio_status CANIO_CALL CANIO_EXPORT_IMPL(canio_get_device_name)(canio_handle handle, char* name,
                                                                  std::uint32_t len) noexcept {
    device_name_reply reply{};
    bool ok = exchange(handle, IOCTL_CANIO_GET_DEVICE_NAME, reply);
    if (len < sizeof reply) return CANIO_FAIL;
    if (ok && name) std::memcpy(name, reply.bytes, sizeof reply);
    return plain(ok);
}

extern "C" canio_status CANIO_CALL CANIO_EXPORT_IMPL(canio_get_fw_capabilities)(canio_handle handle, void* block) noexcept {
    fw_capabilities_reply reply;
    clear(reply);
    clear(*static_cast<fw_capabilities_reply*>(block));
    if (!exchange(handle, IOCTL_CANIO_GET_FW_CAPABILITIES, reply)) return CANIO_FAIL;
    std::memcpy(block, reply.bytes, sizeof reply);
    return CANIO_OK;
}

extern "C" canio_status CANIO_CALL CANIO_EXPORT_IMPL(canio_get_misc_info)(canio_handle handle, std::int32_t /*unused*/,
                                                                void* buffer, std::size_t size) noexcept {
    if (!buffer || size < 4) return CANIO_ERR_PARAM;
    // The request always travels in 128 bytes of the library's own, so a
    // caller's buffer smaller than that is never read or written past its size.
    misc_info_request request;
    const std::size_t taken = std::min(size, sizeof request);
    if (taken < sizeof request) clear(request);  // else the caller's bytes fill all of it
    std::memcpy(&request, buffer, taken);
    request.status = 0;
    bool ok = exchange(handle, IOCTL_CANIO_GET_MISC_INFO, request);
    canio_status status = translated(ok);
    std::memcpy(buffer, &request, taken);
    if (status == CANIO_OK) return CANIO_OK;
    if (request.status == 2) return CANIO_ERR_TIMEOUT;
    if (request.status == 1) return CANIO_ERR_NOT_IMPLEMENTED;
    return status;
}

extern "C" canio_status CANIO_CALL CANIO_EXPORT_IMPL(canio_read_user_param)(canio_handle handle, std::uint32_t word_0,
                                                                  std::uint32_t word_4, void* value,
                                                                  std::size_t len) noexcept {
    if (!value) return CANIO_ERR_PARAM;
    user_param_request request;
    clear(request);
    request.word_0 = word_0;
    request.word_4 = word_4;
    // The length field counts in 32 bits: len is cut to them before the
    // smaller of it and 8 is taken, and that many bytes are sent.
    const std::uint32_t sent = std::min<std::uint32_t>(static_cast<std::uint32_t>(len), 8);
    request.length = sent;
    copy_bytes<sizeof request.data>(request.data, value, sent);
    if (!exchange(handle, IOCTL_CANIO_READ_USER_PARAM, request)) return CANIO_ERR_NOT_IMPLEMENTED;
    switch (request.status) {
    case 0:
        // Never more than the reply's data area.
        copy_bytes<sizeof request.data>(value, request.data, std::min(len, sizeof request.data));
        return CANIO_OK;
    case 4:
    case 10: return CANIO_ERR_PARAM;
    default: return CANIO_ERR_NOT_IMPLEMENTED;
    }
}

extern "C" std::int32_t CANIO_CALL CANIO_EXPORT_IMPL(canio_get_hw_status_strings)(std::uint32_t code, char* text,
                                                                        std::size_t size) noexcept {
    const hw_status_row* row = hw_status_texts;
    std::int32_t known = 0;
    for (;; ++row) {
        if (row->code == code) {
            known = 1;
            break;
        }
        if (row->code == hw_status_end_mark) break;
    }
    if (text && size > 0) copy_text(text, size, row->text, std::strlen(row->text) + 1);
    return known;
}
