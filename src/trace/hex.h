// Hex as the trace format writes it, read back the same way: byte data as
// lower-case hex digits without separators, numbers as "0x" and lower-case
// digits without padding; and the hex dump of two byte strings side by side
// that replay's mismatch report and canio-trace show.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "trace/buffer.h"

namespace canio::trace::hex {

void bytes(text_buffer& out, const void* data, std::size_t size) noexcept;
// 0x… without quotes.
void number(text_buffer& out, std::uint64_t value) noexcept;

// False unless `text` is an even number of lower-case hex digits; `out`
// holds text.size() / 2 bytes.
bool parse_bytes(std::string_view text, std::uint8_t* out) noexcept;
// False unless `text` is "0x" and 1 to 16 lower-case hex digits.
bool parse_number(std::string_view text, std::uint64_t* out) noexcept;

// Both byte strings as rows of 16 bytes, the first differing offset marked
// with '>' on both sides and rows far from any difference left out ("...");
// "equal" when they are.
void diff(text_buffer& out, std::string_view recorded_label, const std::uint8_t* recorded, std::size_t recorded_size,
          std::string_view live_label, const std::uint8_t* live, std::size_t live_size) noexcept;

}  // namespace canio::trace::hex
