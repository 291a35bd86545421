// canio-trace's options: the filters, which repeat and take comma lists,
// and the modes of the table.
#include <cstdio>
#include <string>
#include <string_view>

#include "canio_trace.h"
#include "trace/hex.h"

namespace canio_trace {

namespace {

// Adds the comma-separated items of `value` to the filter `flag` names;
// false when it holds none.
bool add_filter(options* o, const std::string& flag, const std::string& value) {
    bool any = false;
    for (std::size_t start = 0; start <= value.size();) {
        std::size_t end = value.find(',', start);
        if (end == std::string::npos) end = value.size();
        const std::string item = value.substr(start, end - start);
        start = end + 1;
        if (item.empty()) continue;
        any = true;
        std::uint64_t code = 0;
        if (flag == "--export")
            o->exports.push_back(item);
        else if (flag == "--path")
            o->paths.push_back(item);
        else if (canio::trace::hex::parse_number(item, &code))
            o->codes.push_back(code);
        else
            o->requests.push_back(item);
    }
    return any;
}

}  // namespace

bool parse(int argc, char** argv, options* o) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        bool filter = false;
        for (const char* flag : {"--export", "--request", "--path"}) {
            const std::string with = std::string(flag) + "=";
            if (a != flag && a.rfind(with, 0) != 0) continue;
            filter = true;
            const std::string value = a == flag ? (i + 1 < argc ? argv[++i] : "") : a.substr(with.size());
            if (!add_filter(o, flag, value)) {
                std::fprintf(stderr, "canio-trace: %s needs a value\n", flag);
                return false;
            }
        }
        if (filter) continue;
        if (a == "--failures") {
            o->failures = true;
        } else if (a == "--all") {
            o->all = true;
        } else if (a == "--json") {
            o->json = true;
        } else if (a == "--check") {
            o->check = true;
        } else if (a == "--follow" || a == "-f") {
            o->follow = true;
        } else if (a == "--version") {
            o->version = true;
        } else if (a == "--help" || a == "-h") {
            o->help = true;
        } else if (a.size() > 1 && a[0] == '-') {
            std::fprintf(stderr, "canio-trace: unknown option %s\n", a.c_str());
            return false;
        } else if (o->file.empty()) {
            o->file = a;
        } else {
            std::fprintf(stderr, "canio-trace: one FILE only\n");
            return false;
        }
    }
    if (o->help || o->version) return true;
    if (o->file.empty()) {
        std::fprintf(stderr, "canio-trace: no FILE given\n");
        return false;
    }
    if (o->json && o->check) {
        std::fprintf(stderr, "canio-trace: --json and --check exclude each other\n");
        return false;
    }
    return true;
}

}  // namespace canio_trace
