// Hex text of the trace format: byte data as lower-case hex without
// separators, numbers as "0x" and lower-case hex digits without padding.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace canio::replay {

using bytes = std::vector<std::uint8_t>;

// False, *out unchanged, unless `text` is an even number of lower-case hex
// digits.
bool parse_hex_bytes(std::string_view text, bytes* out);
// False unless `text` is "0x" and 1 to 16 lower-case hex digits.
bool parse_hex_number(std::string_view text, std::uint64_t* out);
std::string hex_number(std::uint64_t v);

// Both byte strings as rows of 16 bytes, the first differing offset marked
// with '>' on both sides (rows far from any difference left out), or
// "equal".
std::string hex_diff(const bytes& expected, const bytes& actual);

}  // namespace canio::replay
