// The drivers' debug texts, read and cleared through each listed card's info
// device without an opened channel.
#include "info/debug_strings.h"

#include <algorithm>
#include <cstring>

#include "core/device.h"
#include "core/export_impl.h"
#include "core/text.h"
#include "discovery/discovery.h"
#include "info/info_device.h"
#include "platform/platform.h"

namespace canio {
namespace {

CANIO_REQUEST(IOCTL_CANIO_GET_DEBUG_STRING, 0x82e, 0x800020b8, none, raw);
CANIO_REQUEST(IOCTL_CANIO_GET_DEBUG_STRINGS, 0x837, 0x800020dc, none, raw);
CANIO_REQUEST(IOCTL_CANIO_CLEAR_DEBUG_STRINGS, 0x838, 0x800020e0, none, none);
// Handed out to the host; lives as long as the library.
char debug_string[debug_string_size];

// Length of a card name's driver prefix (the characters before its first
// decimal digit), or -1 when the name has no digit.
int driver_prefix_length(const canio_card_node& card) noexcept {
    const std::size_t n = bounded_length(card.name, sizeof card.name);
    for (std::size_t i = 0; i < n; ++i)
        if (card.name[i] >= '0' && card.name[i] <= '9') return static_cast<int>(i);
    return -1;
}

}  // namespace

void reset_debug_string() noexcept { std::memset(debug_string, 0, sizeof debug_string); }

}  // namespace canio

using namespace canio;

extern "C" const char* CANIO_CALL CANIO_EXPORT_IMPL(canio_get_debug_string)(void) noexcept {
    for (const canio_card_node* card = lists().cards; card; card = card->next) {
        handle device = open_card_info(*card);
        if (device == invalid_handle) continue;
        // The reply lands beside the buffer first, so that a failed request
        // leaves the text of the last successful one in place.
        char reply[debug_string_size] = {};
        bool ok = platform::device_control(device, IOCTL_CANIO_GET_DEBUG_STRING, nullptr, 0, reply, sizeof reply);
        platform::close_device(device);
        if (!ok) continue;
        std::memcpy(debug_string, reply, sizeof reply);
        debug_string[debug_string_size - 1] = 0;  // a full reply is cut, never left open
        return debug_string;
    }
    return nullptr;
}

extern "C" canio_status CANIO_CALL CANIO_EXPORT_IMPL(canio_get_debug_strings)(char* buffer, std::size_t size) noexcept {
    if (size == 0 || !buffer) return CANIO_FAIL;
    char* position = buffer;
    std::size_t room = size;  // at least 1 throughout: the final zero's byte
    const canio_card_node* remembered = nullptr;
    int remembered_prefix = 0;
    for (const canio_card_node* card = lists().cards; card; card = card->next) {
        // Only the first card of a run of one driver's cards is asked.
        const int prefix = driver_prefix_length(*card);
        if (prefix >= 0) {
            if (remembered && remembered_prefix == prefix && std::memcmp(remembered->name, card->name, static_cast<std::size_t>(prefix)) == 0)
                continue;
            remembered = card;
            remembered_prefix = prefix;
        }
        handle device = open_card_info(*card);
        if (device == invalid_handle) continue;
        const auto given = static_cast<std::uint32_t>(std::min<std::size_t>(room, UINT32_MAX));
        if (platform::device_control(device, IOCTL_CANIO_GET_DEBUG_STRINGS, nullptr, 0, position, given)) {
            // A reply that fills its room without a terminator is cut by one
            // byte, so the text stays terminated inside the caller's buffer.
            std::size_t n = bounded_length(position, given);
            if (n == given) n = given - 1;
            position[n] = 0;
            position += n;
            room -= n;
        }
        platform::close_device(device);
    }
    *position = 0;
    return CANIO_OK;
}

extern "C" void CANIO_CALL CANIO_EXPORT_IMPL(canio_clear_debug_strings)(void) noexcept {
    for (const canio_card_node* card = lists().cards; card; card = card->next) {
        handle device = open_card_info(*card);
        if (device == invalid_handle) continue;
        signal(device, IOCTL_CANIO_CLEAR_DEBUG_STRINGS);
        platform::close_device(device);
    }
}
