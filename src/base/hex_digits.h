// The lower-case hex digits, which every hex text of the library is written
// with (the trace format's bytes and numbers, JSON escapes, messages).
#pragma once

namespace canio::base {

inline constexpr char hex_digits[] = "0123456789abcdef";

}  // namespace canio::base
