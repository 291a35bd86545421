// The pieces of a trace line: JSON strings, integers, "0x…" hex numbers, hex
// byte strings and decoded request fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/layout.h"

namespace canio::trace::json {

// A JSON string of `size` bytes. Bytes of 0x80 and above are read as Latin-1
// (the registry's and the device paths' ANSI text), so the line is UTF-8.
void string(std::string& out, const char* text, std::size_t size);
void string(std::string& out, const char* text);  // up to the terminator
void integer(std::string& out, std::int64_t value);
void unsigned_integer(std::string& out, std::uint64_t value);
// "0x…", lower case, no padding.
void hex_number(std::string& out, std::uint64_t value);
// The bytes as one lower-case hex string, or null without bytes.
void hex_bytes(std::string& out, const void* data, std::size_t size);
// {"field":value,…}: the fields of `layout` that lie within `size` bytes.
void fields(std::string& out, const layout_info& layout, const unsigned char* data, std::size_t size);

}  // namespace canio::trace::json
