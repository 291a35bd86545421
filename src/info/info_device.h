// The info device of a listed card, opened for the length of one export.
#pragma once

#include <cstdio>

#include "core/device.h"
#include "discovery/discovery.h"

namespace canio {

// Opens "\\.\<card name>.info"; invalid_handle when it does not open.
inline handle open_card_info(const canio_card_node& card) noexcept {
    char path[100];
    // The name is read no further than its field, terminated or not.
    (void)std::snprintf(path, sizeof path, "\\\\.\\%.*s.info", name_field_size - 1, card.name);  // fits
    return platform::open_device(path);
}

}  // namespace canio
