// The info device of a listed card, opened for the length of one export.
#pragma once

#include <cstring>

#include "core/device.h"
#include "core/text.h"
#include "discovery/discovery.h"

namespace canio {

// Opens "\\.\<card name>.info"; invalid_handle when it does not open.
inline handle open_card_info(const canio_card_node& card) noexcept {
    char path[100];
    // The name is read no further than its field, terminated or not, and
    // cut to 31 characters.
    const std::size_t length = bounded_length(card.name, name_field_size - 1);
    std::memcpy(path, device_prefix, device_prefix_length);
    std::memcpy(path + device_prefix_length, card.name, length);
    std::memcpy(path + device_prefix_length + length, ".info", sizeof ".info");
    return platform::open_device(path);
}

}  // namespace canio
