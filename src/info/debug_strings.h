// The process-wide debug string buffer of the driver debug string exports.
#pragma once

namespace canio {

inline constexpr int debug_string_size = 81;

// Zeroes the debug string buffer, as at load (for tests).
void reset_debug_string() noexcept;

}  // namespace canio
