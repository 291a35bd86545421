#include "trace/json.h"

#include <cstring>

namespace canio::trace::json {

namespace {
constexpr char digits[] = "0123456789abcdef";
}

void string(std::string& out, const char* text, std::size_t size) {
    out += '"';
    for (std::size_t i = 0; i < size; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out += digits[c >> 4];
                out += digits[c & 15];
            } else if (c >= 0x80) {
                out += static_cast<char>(0xC0 | (c >> 6));
                out += static_cast<char>(0x80 | (c & 0x3F));
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
}

void string(std::string& out, const char* text) { string(out, text, text ? std::strlen(text) : 0); }

void unsigned_integer(std::string& out, std::uint64_t value) {
    char buffer[20];
    int n = 0;
    do {
        buffer[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value);
    while (n) out += buffer[--n];
}

void integer(std::string& out, std::int64_t value) {
    if (value < 0) {
        out += '-';
        unsigned_integer(out, ~static_cast<std::uint64_t>(value) + 1);
    } else {
        unsigned_integer(out, static_cast<std::uint64_t>(value));
    }
}

void hex_number(std::string& out, std::uint64_t value) {
    out += "\"0x";
    char buffer[16];
    int n = 0;
    do {
        buffer[n++] = digits[value & 15];
        value >>= 4;
    } while (value);
    while (n) out += buffer[--n];
    out += '"';
}

void hex_bytes(std::string& out, const void* data, std::size_t size) {
    if (!data) {
        out += "null";
        return;
    }
    const auto* p = static_cast<const unsigned char*>(data);
    out += '"';
    for (std::size_t i = 0; i < size; ++i) {
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
    }
    out += '"';
}

void fields(std::string& out, const layout_info& layout, const unsigned char* data, std::size_t size) {
    out += '{';
    bool first = true;
    for (std::uint32_t i = 0; i < layout.count; ++i) {
        const field_info& f = layout.fields[i];
        if (std::size_t{f.offset} + f.size > size) continue;
        const unsigned char* p = data + f.offset;
        if (!first) out += ',';
        first = false;
        string(out, f.name);
        out += ':';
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
            string(out, reinterpret_cast<const char*>(p),
                   end ? static_cast<std::size_t>(static_cast<const unsigned char*>(end) - p) : f.size);
            break;
        }
        case field_kind::bytes: hex_bytes(out, p, f.size); break;
        }
    }
    out += '}';
}

}  // namespace canio::trace::json
