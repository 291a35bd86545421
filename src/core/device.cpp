#include "core/device.h"

namespace canio {

// Out of line on purpose: see clear() in the header.
void clear_bytes(void* area, std::size_t size) noexcept { std::memset(area, 0, size); }

}  // namespace canio
