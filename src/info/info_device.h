// The info device of a listed card, opened for the length of one export.
#pragma once

#include <cstring>

#include "core/device.h"
#include "core/text.h"
#include "discovery/discovery.h"

namespace canio {

// Opens "\\.\<card name>.info"; invalid_handle when it does not open.
inline handle open_card_info(const canio_card_node& card) noexcept {
    // The name is read no further than its field, terminated or not, and
    // cut to 31 characters; the path always fits.
    char path[device_prefix_length + name_field_size + sizeof ".info"];
    std::size_t n = field_length(card.name);
    if (n > name_field_size - 1) n = name_field_size - 1;
    std::memcpy(path, device_prefix, device_prefix_length);
    copy_bytes<name_field_size - 1>(path + device_prefix_length, card.name, n);
    std::memcpy(path + device_prefix_length + n, ".info", sizeof ".info");
    return platform::open_device(path);
}

}  // namespace canio
