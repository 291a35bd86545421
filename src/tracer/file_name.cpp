/*
 * Copies the pattern into the caller's buffer in one pass, each byte through one bounds check; on
 * failure the buffer may hold an unterminated part of the name.
 */
#include "tracer/file_name.h"

#include "core/text.h"

namespace canio::trace {

bool expand_file_name(const char* pattern, std::uint32_t pid, char* out, std::size_t size, const char** why) noexcept {
    if (size == 0) {
        *why = "the trace file name is too long";
        return false;
    }
    // Ten digits hold the largest 32-bit id, 4294967295.
    char digits[10];
    const std::size_t count = put_decimal(digits, pid);
    std::size_t at = 0;
    const auto put = [&](char c) {
        // Keeps a byte for the terminator: with size 4, a fourth character is refused, as 3 + 1 >=
        // 4.
        if (at + 1 >= size) return false;
        out[at++] = c;
        return true;
    };
    for (const char* p = pattern; *p; ++p) {
        bool fits = true;
        if (*p != '%') {
            fits = put(*p);
        } else if (p[1] == '%') {
            fits = put('%');
            ++p;
        } else if (p[1] == 'p') {
            for (std::size_t i = 0; fits && i < count; ++i) fits = put(digits[i]);
            // Moves onto the 'p'; the loop's own step then passes it.
            ++p;
        } else {
            *why = "the trace file name has a % other than %p (the process id) and %% (a percent sign)";
            return false;
        }
        if (!fits) {
            *why = "the trace file name is too long";
            return false;
        }
    }
    out[at] = 0;
    return true;
}

}  // namespace canio::trace
