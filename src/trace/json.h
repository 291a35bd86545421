// The pieces of a trace line, written and read back the same way: JSON
// strings, integers, quoted "0x…" numbers, hex byte strings and decoded
// request fields.
//
// Texts are the system's ANSI bytes. Each byte is written as the character
// of the same number (Latin-1), so that a line is UTF-8 whatever the bytes,
// and read back to the same byte: text() and read_text() are each other's
// inverse for every byte string.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/layout.h"
#include "base/json_text.h"
#include "trace/buffer.h"

namespace canio::trace::json {

// A JSON string of the `size` bytes.
void text(text_buffer& out, const char* data, std::size_t size) noexcept;
inline void text(text_buffer& out, std::string_view s) noexcept { text(out, s.data(), s.size()); }
void integer(text_buffer& out, std::int64_t value) noexcept;
void unsigned_integer(text_buffer& out, std::uint64_t value) noexcept;
// "0x…" in quotes.
void hex_number(text_buffer& out, std::uint64_t value) noexcept;
// The bytes as one quoted hex string, or null without bytes.
void hex_bytes(text_buffer& out, const void* data, std::size_t size) noexcept;
// {"field":value,…}: the fields of `layout` that lie within `size` bytes.
void fields(text_buffer& out, const layout_info& layout, const unsigned char* data, std::size_t size) noexcept;

// The bytes of a text that text() wrote, from the UTF-8 of the JSON string:
// each character must be U+0000 to U+00FF. Writes at most utf8.size() bytes
// to `out`; false when a character is outside that range. *size gets the
// number of bytes.
bool read_text(std::string_view utf8, char* out, std::size_t* size) noexcept;

// The most bytes text() writes for one byte ("\u00XX").
inline constexpr std::size_t text_bytes_per_byte = base::json_bytes_per_byte;

}  // namespace canio::trace::json
