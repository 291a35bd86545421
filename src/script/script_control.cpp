// Control of the scripts on the device through one sub-coded request, and
// the formatting of the device disk.
#include <cstdint>
#include <cstring>
#include <iterator>

#include "core/device.h"
#include "core/export_impl.h"

namespace canio {
namespace {

// The sub-commands whose payload or reply the library treats apart.
constexpr std::uint32_t sub_command_value8 = 2;
constexpr std::uint32_t sub_command_extra_words = 4;
constexpr std::uint32_t sub_command_answer = 6;

constexpr std::int32_t payload_room = 12;
constexpr std::int32_t extra_words_data_room = 4;

CANIO_LAYOUT_BEGIN

// IOCTL_CANIO_SCRIPT, 28 bytes.
#define CANIO_FIELDS_script_request(F)                                                      \
    F(first_word, u32, 0, 4)                                                                \
    F(sub_command, u32, 4, 4)                                                               \
    F(second_word, u32, 8, 4)                                                               \
    F(status, u32, 12, 4)  /* script status in the reply; not set when sent */              \
    F(payload, bytes, 16, 12)  /* by the payload rules; the answer word of sub-command 6 */
CANIO_LAYOUT(script_request, 28);

// Sub-command 4 with data (the payload, at 16 in the request): two extra
// words, then the data.
#define CANIO_FIELDS_extra_words_payload(F) \
    F(extra_1, u32, 0, 4)                   \
    F(extra_2, u32, 4, 4)                   \
    F(data, bytes, 8, 4)
CANIO_LAYOUT(extra_words_payload, 12);

// IOCTL_CANIO_FORMAT_DISK, 28 bytes: nothing set, nothing of the reply read.
#define CANIO_FIELDS_format_disk_request(F) \
    F(not_set, bytes, 0, 28)
CANIO_LAYOUT(format_disk_request, 28);

CANIO_LAYOUT_END

CANIO_REQUEST(IOCTL_CANIO_SCRIPT, 0xA2F, 0x800028bc, script_request, script_request);
CANIO_REQUEST(IOCTL_CANIO_FORMAT_DISK, 0xA55, 0x80002954, format_disk_request, format_disk_request);

static_assert(sizeof(script_request::payload) == payload_room);
static_assert(sizeof(extra_words_payload::data) == extra_words_data_room);

// Script statuses 0 to 43; every other status is CANIO_ERR_SCRIPT_GENERIC.
constexpr canio_status script_statuses[44] = {
    CANIO_OK,                   //  0
    CANIO_ERR_NO_MEMORY,        //  1
    CANIO_ERR_SCRIPT_FAIL,      //  2
    CANIO_ERR_SCRIPT_FAIL,      //  3
    CANIO_ERR_NO_MEMORY,        //  4
    CANIO_ERR_SCRIPT_FAIL,      //  5
    CANIO_ERR_SCRIPT_FAIL,      //  6
    CANIO_ERR_NO_MEMORY,        //  7
    CANIO_ERR_SCRIPT_FAIL,      //  8
    CANIO_ERR_SCRIPT_GENERIC,   //  9
    CANIO_ERR_SCRIPT_GENERIC,   // 10
    CANIO_ERR_SCRIPT_GENERIC,   // 11
    CANIO_ERR_SCRIPT_GENERIC,   // 12
    CANIO_ERR_SCRIPT_GENERIC,   // 13
    CANIO_ERR_SCRIPT_GENERIC,   // 14
    CANIO_ERR_SCRIPT_GENERIC,   // 15
    CANIO_ERR_BUSY,             // 16
    CANIO_ERR_SCRIPT_GENERIC,   // 17
    CANIO_ERR_SCRIPT_GENERIC,   // 18
    CANIO_ERR_SCRIPT_GENERIC,   // 19
    CANIO_ERR_NOT_IMPLEMENTED,  // 20
    CANIO_ERR_SCRIPT_GENERIC,   // 21
    CANIO_ERR_SCRIPT_REFUSED,   // 22
    CANIO_ERR_PARAM,            // 23
    CANIO_ERR_SCRIPT_GENERIC,   // 24
    CANIO_ERR_SCRIPT_GENERIC,   // 25
    CANIO_ERR_SCRIPT_GENERIC,   // 26
    CANIO_ERR_SCRIPT_GENERIC,   // 27
    CANIO_ERR_SCRIPT_GENERIC,   // 28
    CANIO_ERR_SCRIPT_GENERIC,   // 29
    CANIO_ERR_SCRIPT_GENERIC,   // 30
    CANIO_ERR_SCRIPT_GENERIC,   // 31
    CANIO_ERR_SCRIPT_GENERIC,   // 32
    CANIO_ERR_SCRIPT_GENERIC,   // 33
    CANIO_ERR_SCRIPT_GENERIC,   // 34
    CANIO_ERR_SCRIPT_GENERIC,   // 35
    CANIO_ERR_SCRIPT_GENERIC,   // 36
    CANIO_ERR_SCRIPT_GENERIC,   // 37
    CANIO_ERR_SCRIPT_GENERIC,   // 38
    CANIO_ERR_SCRIPT_GENERIC,   // 39
    CANIO_ERR_SCRIPT_GENERIC,   // 40
    CANIO_ERR_SCRIPT_GENERIC,   // 41
    CANIO_ERR_SCRIPT_GENERIC,   // 42
    CANIO_ERR_NOT_IMPLEMENTED,  // 43
};

canio_status translate_script_status(std::uint32_t status) noexcept {
    return status < std::size(script_statuses) ? script_statuses[status] : CANIO_ERR_SCRIPT_GENERIC;
}

// How many data bytes the payload rule of the sub-command takes from the
// caller; -1 when the data area is not read at all.
std::int32_t data_room(std::uint32_t sub_command, const void* data) noexcept {
    if (!data || sub_command == sub_command_value8) return -1;
    return sub_command == sub_command_extra_words ? extra_words_data_room : payload_room;
}

// Fills the payload area by the first rule that fits; the area is zero.
void fill_payload(script_request& request, std::uint32_t extra_1, std::uint32_t extra_2, const void* data,
                  std::int32_t length, std::uint8_t value8) noexcept {
    if (request.sub_command == sub_command_extra_words && data) {
        extra_words_payload payload{extra_1, extra_2, {}};
        copy_bytes<extra_words_data_room>(payload.data, data, static_cast<std::size_t>(length));
        std::memcpy(request.payload, &payload, sizeof payload);
    } else if (request.sub_command == sub_command_value8) {
        request.payload[0] = value8;
    } else if (data) {
        copy_bytes<payload_room>(request.payload, data, static_cast<std::size_t>(length));
    }
}

}  // namespace
}  // namespace canio

// The length is checked only where the data is read: it must lie within the
// room of the sub-command's payload (4 bytes for sub-command 4, else 12).
extern "C" canio_status CANIO_CALL CANIO_EXPORT_IMPL(canio_script_control)(canio_handle h, std::uint32_t first_word,
                                                                   std::uint32_t sub_command,
                                                                   std::uint32_t second_word, std::uint32_t extra_1,
                                                                   std::uint32_t extra_2, void* data,
                                                                   std::int32_t length, std::uint8_t value8) noexcept {
    std::int32_t room = canio::data_room(sub_command, data);
    if (room >= 0 && (length < 0 || length > room)) return CANIO_ERR_PARAM;

    canio::script_request request{};
    request.first_word = first_word;
    request.sub_command = sub_command;
    request.second_word = second_word;
    canio::fill_payload(request, extra_1, extra_2, data, length, value8);
    if (!canio::exchange(h, canio::IOCTL_CANIO_SCRIPT, request)) return canio::translated(false);

    if (sub_command == canio::sub_command_answer && data && request.status == 0)
        std::memcpy(data, request.payload, sizeof(std::uint32_t));
    return canio::translate_script_status(request.status);
}

extern "C" canio_status CANIO_CALL CANIO_EXPORT_IMPL(canio_file_disk_format)(canio_handle h) noexcept {
    canio::format_disk_request request{};
    return canio::translated(canio::exchange(h, canio::IOCTL_CANIO_FORMAT_DISK, request));
}
