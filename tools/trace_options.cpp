// canio-trace's options: the filters, which repeat and take comma lists,
// and the modes of the table.
#include <cstdio>
#include <string>
#include <string_view>

#include "canio_trace.h"
#include "trace/hex.h"

namespace canio_trace {

// Turns the command line into the options the rest of the tool reads. parse walks the arguments
// once and hands each filter value to add_filter, which splits it at commas and adds every item to
// the chosen or excluded list of its filter, so repeated flags accumulate. Both return false after
// printing the reason to stderr, and the options may then be half filled. Checks between options
// wait until the walk ends, so the order of arguments does not matter to them.
bool add_filter(options* o, const std::string& flag, const std::string& value) {
    const filter_kind kind = flag == "--export"    ? filter_kind::export_name
                             : flag == "--request" ? filter_kind::request
                             : flag == "--path"    ? filter_kind::path
                                                   : filter_kind::channel;
    filter& f = kind == filter_kind::export_name ? o->exports
                : kind == filter_kind::request   ? o->requests
                : kind == filter_kind::path      ? o->paths
                                                 : o->channels;
    bool any = false;
    // Each round moves start past the comma: "a,b" gives items at 0 and 2, then start is 4, past
    // the size of 3, and the loop ends. Empty items, as in "a,,b", are skipped.
    for (std::size_t start = 0; start <= value.size();) {
        std::size_t end = value.find(',', start);
        if (end == std::string::npos) end = value.size();
        std::string item = value.substr(start, end - start);
        start = end + 1;
        if (item.empty()) continue;
        const bool excluded = item[0] == '!';
        if (excluded) item.erase(0, 1);
        if (item.empty()) {
            std::fprintf(stderr, "canio-trace: %s: '!' needs a name after it\n", flag.c_str());
            return false;
        }
        any = true;
        std::uint64_t code = 0;
        // Tried after the "!" is removed, so a code can be excluded too. A code skips the name
        // check below, and for the other filters a number stays a pattern.
        if (kind == filter_kind::request && canio::trace::hex::parse_number(item, &code)) {
            (excluded ? f.excluded_codes : f.chosen_codes).push_back(code);
            continue;
        }
        const std::string problem = pattern_problem(kind, item);
        if (!problem.empty()) {
            std::fprintf(stderr, "canio-trace: %s %s: %s\n", flag.c_str(), item.c_str(), problem.c_str());
            return false;
        }
        (excluded ? f.excluded : f.chosen).push_back(item);
    }
    if (!any) std::fprintf(stderr, "canio-trace: %s needs a value\n", flag.c_str());
    return any;
}

bool parse(int argc, char** argv, options* o) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        bool filter = false;
        for (const char* flag : {"--export", "--request", "--path", "--channel"}) {
            const std::string with = std::string(flag) + "=";
            if (a != flag && a.rfind(with, 0) != 0) continue;
            filter = true;
            // The separate form takes the next argument whatever it looks like: "--path --all"
            // makes "--all" the value. With no argument left the value is empty, which add_filter
            // refuses.
            const std::string value = a == flag ? (i + 1 < argc ? argv[++i] : "") : a.substr(with.size());
            if (!add_filter(o, flag, value)) return false;
        }
        if (filter) continue;
        if (a == "--trace-event" || a.rfind("--trace-event=", 0) == 0) {
            // sizeof counts the terminating null, hence the - 1: 14 characters are dropped.
            o->trace_event = a == "--trace-event" ? (i + 1 < argc ? argv[++i] : "") : a.substr(sizeof "--trace-event=" - 1);
            if (o->trace_event.empty()) {
                std::fprintf(stderr, "canio-trace: --trace-event needs a file to write\n");
                return false;
            }
            continue;
        }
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
            // A lone "-" also lands here, as the option test wants more than one character; it
            // names the standard input.
            o->file = a;
        } else {
            std::fprintf(stderr, "canio-trace: one FILE only\n");
            return false;
        }
    }
    // Help and version need no FILE, so they pass before the checks below.
    if (o->help || o->version) return true;
    if (o->file.empty()) {
        std::fprintf(stderr, "canio-trace: no FILE given\n");
        return false;
    }
    if (o->json && o->check) {
        std::fprintf(stderr, "canio-trace: --json and --check exclude each other\n");
        return false;
    }
    // The event file is committed only once reading has ended, and the timeline takes each unit
    // before the JSON and check modes are looked at.
    if (!o->trace_event.empty() && (o->json || o->check || o->follow)) {
        std::fprintf(stderr, "canio-trace: --trace-event writes a whole trace: not with --json, --check or --follow\n");
        return false;
    }
    return true;
}

}  // namespace canio_trace
