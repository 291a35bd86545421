/*
 * Writes the values of a trace line as JSON into a text buffer and turns JSON text back into its
 * bytes. Texts, numbers and the members of fields() follow one pattern: reserve the most the piece
 * can take, write through a raw pointer, then grow the buffer by the length really used. fields()
 * lays a layout over raw bytes and picks the written form by each field's kind.
 */
#include "trace/json.h"

#include <cstring>

#include "trace/format.h"  // put_reference
#include "trace/hex.h"

namespace canio::trace::json {

void text(text_buffer& out, const char* data, std::size_t size) noexcept {
    if (!out.room(size * text_bytes_per_byte + 2)) return;
    char* const w = out.end();
    out.grow(static_cast<std::size_t>(put_text(w, data, size) - w));
}

void unsigned_integer(text_buffer& out, std::uint64_t value) noexcept {
    if (!out.room(number_room)) return;
    char* const w = out.end();
    out.grow(static_cast<std::size_t>(put_unsigned(w, value) - w));
}

void integer(text_buffer& out, std::int64_t value) noexcept {
    if (!out.room(number_room)) return;
    char* const w = out.end();
    out.grow(static_cast<std::size_t>(put_integer(w, value) - w));
}

void hex_number(text_buffer& out, std::uint64_t value) noexcept {
    if (!out.room(hex_number_room)) return;
    char* const w = out.end();
    out.grow(static_cast<std::size_t>(put_hex_number(w, value) - w));
}

void hex_bytes(text_buffer& out, const void* data, std::size_t size) noexcept {
    // A null pointer and an empty string stay distinct: zero bytes at a non-null pointer give "".
    if (!data) {
        out += "null";
        return;
    }
    out += '"';
    hex::bytes(out, data, size);
    out += '"';
}

namespace {

// A field's integer, from its little-endian bytes.
std::uint64_t field_integer(const unsigned char* p, std::uint32_t size) {
    switch (size) {
    case 1: return p[0];
    case 2: return static_cast<std::uint64_t>(p[0] | p[1] << 8);
    case 4: return static_cast<std::uint64_t>(p[0]) | std::uint64_t{p[1]} << 8 | std::uint64_t{p[2]} << 16 | std::uint64_t{p[3]} << 24;
    default: {
        std::uint64_t v = 0;
        // From the last byte down, so the first ends up lowest: 01 02 03 gives 0x030201, and size
        // 0 gives 0.
        for (std::uint32_t b = size; b-- > 0;) v = v << 8 | p[b];
        return v;
    }
    }
}

// The most a reference {"at":offset,"size":bytes} takes.
constexpr std::size_t reference_room = 2 * number_room + 16;

}  // namespace

void fields(text_buffer& out, const layout_info& layout, const unsigned char* data, std::size_t size,
            std::size_t inline_most) noexcept {
    out += '{';
    bool first = true;
    for (std::uint32_t i = 0; i < layout.count; ++i) {
        const field_info& f = layout.fields[i];
        // A field only partly inside the data is left out whole, so nothing is read past `size`.
        if (std::size_t{f.offset} + f.size > size) continue;
        const unsigned char* p = data + f.offset;
        // The field's room taken once: ,"name": and the most its value takes.
        std::size_t room = number_room;
        if (f.kind == field_kind::text)
            room = std::size_t{f.size} * text_bytes_per_byte + 2;
        else if (f.kind == field_kind::bytes)
            room = f.size > inline_most ? reference_room : std::size_t{f.size} * 2 + 2;
        if (!out.room(std::size_t{f.name_size} + 4 + room)) return;
        char* const start = out.end();
        char* w = start;
        // Goes by fields written, not by i, so skipped fields at the start leave no leading comma.
        if (!first) *w++ = ',';
        first = false;
        *w++ = '"';
        // The name is copied unescaped, so a layout's names must need no JSON escaping.
        std::memcpy(w, f.name, f.name_size);
        w += f.name_size;
        *w++ = '"';
        *w++ = ':';
        switch (f.kind) {
        case field_kind::unsigned_integer: w = put_unsigned(w, field_integer(p, f.size)); break;
        case field_kind::signed_integer: {
            std::uint64_t v = field_integer(p, f.size);
            // Widens the sign: the bytes FE FF read as 0xFFFE, bit 15 is set, and filling the bits
            // from 16 up gives -2. Eight bytes are already full width, and shifting by 64 would be
            // undefined.
            if (f.size > 0 && f.size < 8 && (v >> (f.size * 8 - 1)) & 1) v |= ~std::uint64_t{0} << (f.size * 8);
            w = put_integer(w, static_cast<std::int64_t>(v));
            break;
        }
        case field_kind::text: {
            // The text ends at its first zero byte, or fills the whole field when there is none.
            const void* end = std::memchr(p, 0, f.size);
            w = put_text(w, reinterpret_cast<const char*>(p),
                         end ? static_cast<std::size_t>(static_cast<const unsigned char*>(end) - p) : f.size);
            break;
        }
        case field_kind::bytes:
            if (f.size > inline_most) {
                w = trace::put_reference(w, f.offset, f.size);
                break;
            }
            *w++ = '"';
            w = hex::put_bytes(w, p, f.size);
            *w++ = '"';
            break;
        }
        out.grow(static_cast<std::size_t>(w - start));
    }
    out += '}';
}

bool read_text(std::string_view utf8, char* out, std::size_t* size) noexcept {
    std::size_t n = 0;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            out[n++] = static_cast<char>(c);
        } else if ((c == 0xC2 || c == 0xC3) && i + 1 < utf8.size() &&
                   (static_cast<unsigned char>(utf8[i + 1]) & 0xC0) == 0x80) {
            // C3 A9 gives 3 << 6 | 0x29, which is 0xE9. Lead bytes C2 and C3 cover exactly U+0080
            // to U+00FF; C0 and C1 would be overlong forms and are refused.
            out[n++] = static_cast<char>((c & 0x03) << 6 | (static_cast<unsigned char>(utf8[i + 1]) & 0x3F));
            ++i;
        } else {
            return false;
        }
    }
    *size = n;
    // *size is set only on success, though `out` may hold the bytes read before a failure.
    return true;
}

}  // namespace canio::trace::json
