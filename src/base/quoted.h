// The one way a text of the user's (a variable's value, a path, a name read
// from a file) is written into a message or a report, so that no control
// byte reaches a terminal: control bytes as \xNN, a quote as \", bytes above
// 0x7f as their Latin-1 characters in UTF-8. Out is any text that takes
// `+= std::string_view`.
#pragma once

#include <string_view>

#include "base/hex_digits.h"

namespace canio::base {

template <class Out>
void escaped(Out& out, std::string_view t) noexcept {
    for (char ch : t) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7f) {
            const char escape[4] = {'\\', 'x', hex_digits[c >> 4], hex_digits[c & 15]};
            out += std::string_view(escape, 4);
        } else if (c == '"') {
            out += std::string_view("\\\"");
        } else if (c >= 0x80) {
            const char utf8[2] = {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
            out += std::string_view(utf8, 2);
        } else {
            out += std::string_view(&ch, 1);
        }
    }
}

// The same in double quotes.
template <class Out>
void quoted(Out& out, std::string_view t) noexcept {
    out += std::string_view("\"");
    escaped(out, t);
    out += std::string_view("\"");
}

}  // namespace canio::base
