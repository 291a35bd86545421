#include "trace/json.h"

#include <cstring>

#include "trace/hex.h"

namespace canio::trace::json {

void text(text_buffer& out, const char* data, std::size_t size) noexcept {
    if (!out.room(size * text_bytes_per_byte + 2)) return;
    char* const start = out.end();
    out.grow(static_cast<std::size_t>(base::json_text(start, data, size) - start));
}

void unsigned_integer(text_buffer& out, std::uint64_t value) noexcept {
    // Two digits a step: most of a line's numbers are lengths and small words.
    static constexpr char pairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    if (value < 10) {
        out += static_cast<char>('0' + value);
        return;
    }
    char buffer[20];
    int n = 20;
    while (value >= 100) {
        const auto pair = static_cast<std::size_t>(value % 100) * 2;
        value /= 100;
        buffer[--n] = pairs[pair + 1];
        buffer[--n] = pairs[pair];
    }
    if (value >= 10) {
        buffer[--n] = pairs[value * 2 + 1];
        buffer[--n] = pairs[value * 2];
    } else {
        buffer[--n] = static_cast<char>('0' + value);
    }
    out.append(buffer + n, static_cast<std::size_t>(20 - n));
}

void integer(text_buffer& out, std::int64_t value) noexcept {
    if (value < 0) {
        out += '-';
        unsigned_integer(out, ~static_cast<std::uint64_t>(value) + 1);
    } else {
        unsigned_integer(out, static_cast<std::uint64_t>(value));
    }
}

void hex_number(text_buffer& out, std::uint64_t value) noexcept {
    out += '"';
    hex::number(out, value);
    out += '"';
}

void hex_bytes(text_buffer& out, const void* data, std::size_t size) noexcept {
    if (!data) {
        out += "null";
        return;
    }
    out += '"';
    hex::bytes(out, data, size);
    out += '"';
}

void fields(text_buffer& out, const layout_info& layout, const unsigned char* data, std::size_t size) noexcept {
    out += '{';
    bool first = true;
    for (std::uint32_t i = 0; i < layout.count; ++i) {
        const field_info& f = layout.fields[i];
        if (std::size_t{f.offset} + f.size > size) continue;
        const unsigned char* p = data + f.offset;
        if (!first) out += ',';
        first = false;
        out += '"';
        out += f.name;
        out += "\":";
        switch (f.kind) {
        case field_kind::unsigned_integer:
        case field_kind::signed_integer: {
            std::uint64_t v = 0;
            for (std::uint32_t b = f.size; b-- > 0;) v = v << 8 | p[b];
            if (f.kind == field_kind::signed_integer && f.size > 0 && f.size < 8 && (v >> (f.size * 8 - 1)) & 1)
                v |= ~std::uint64_t{0} << (f.size * 8);
            if (f.kind == field_kind::signed_integer)
                integer(out, static_cast<std::int64_t>(v));
            else
                unsigned_integer(out, v);
            break;
        }
        case field_kind::text: {
            const void* end = std::memchr(p, 0, f.size);
            text(out, reinterpret_cast<const char*>(p),
                 end ? static_cast<std::size_t>(static_cast<const unsigned char*>(end) - p) : f.size);
            break;
        }
        case field_kind::bytes: hex_bytes(out, p, f.size); break;
        }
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
            out[n++] = static_cast<char>((c & 0x03) << 6 | (static_cast<unsigned char>(utf8[i + 1]) & 0x3F));
            ++i;
        } else {
            return false;
        }
    }
    *size = n;
    return true;
}

}  // namespace canio::trace::json
