// canio-info's report: the copies it takes of the library's channel table,
// application list and debug texts before it gives them back, and how it
// prints them (info_print.cpp).
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

#include "canio.h"
#include "info_text.h"

namespace canio_info {

// A copy of a channel's record, taken before the table is given back.
struct channel_row {
    int index;
    canio_channel_entry e;
};

struct app_row {
    char name[sizeof canio_app_info::name];
    std::size_t name_size;
    std::size_t first, count;  // its entries in report::entries
};

struct report {
    canio_status build_status;
    canio_status last_error;
    list<channel_row> channels;
    list<app_row> apps;
    list<canio_app_entry> entries;
    char debug_strings[16384];
    std::string_view debug;  // the drivers' debug texts, a line each
};

// Calls f with each line of `s` (without its newline).
template <class F>
void each_line(std::string_view s, F f) {
    std::size_t start = 0;
    while (start < s.size()) {
        std::size_t end = s.find('\n', start);
        if (end == std::string_view::npos) end = s.size();
        f(std::string_view(s.data() + start, end - start));
        start = end + 1;
    }
}

// The library as canio-info loaded it; the version is empty when unknown.
struct library_file {
    text path, version;
};

// A text field of a record, up to its terminator or the field's end.
inline std::string_view field_text(const char* field, std::size_t size) {
    const void* end = std::memchr(field, 0, size);
    return {field, end ? static_cast<std::size_t>(static_cast<const char*>(end) - field) : size};
}

// Control characters would upset the terminal: each shows as '?'.
void printable(std::string_view s, text* out);

// The report on the standard output as one JSON object (its shape in
// canio-info(1)), or as the table of channels; with the applications and
// the debug texts when asked.
void print_json(const library_file& library, const report& r, bool apps, bool debug);
void print_table(const report& r, bool apps, bool debug);

}  // namespace canio_info
