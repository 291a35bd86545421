// canio-trace: shows a trace the library wrote (CANIO_TRACE) as a table,
// one row per export call with its arguments and the operations it made
// under it, filtered by export, request, device path or failures; passes
// the chosen lines through as JSON; checks a file, its decoded fields
// against their bytes among it; follows one as a running host appends to
// it; and shows where two sessions part (canio-trace diff).
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "canio.h"
#include "canio_trace.h"
#include "core/layout.h"
#include "platform/os.h"
#include "platform/platform.h"
#include "replay/reader.h"
#include "trace/hex.h"
#include "trace_names.h"
#include "trace_sweep.h"

namespace canio_trace {

namespace {

using canio::replay::line_kind;
using canio::replay::op;
using canio::replay::op_kind;
using canio::trace::json_node;
using canio::trace::json_tree;

#define CANIO_TRACE_USAGE \
    "Usage: canio-trace [OPTION]... FILE\n   or: canio-trace diff A B\n   or: canio-trace sweep [OPTION]... -- COMMAND [ARG]...\n"
const char usage_text[] =
    CANIO_TRACE_USAGE
    "\n"
    "Shows a trace the canio library wrote (CANIO_TRACE=FILE) as a table: one row\n"
    "per export call (time since the session started, thread, the export with its\n"
    "arguments, its result and status name), under it the operations the call\n"
    "made: registry reads, device opens and closes, and each request by name with\n"
    "its decoded fields and what it answered. FILE - reads the standard input.\n"
    "\n"
    "  --export NAME   only calls of these exports\n"
    "  --request NAME  only requests of these names, or codes (0x...)\n"
    "  --path PATH     only operations on these device paths\n"
    "  --failures      only failed operations, and calls that returned a failure;\n"
    "                  without --all, not the misses every session has: the end\n"
    "                  of a registry walk (ERROR_NO_MORE_ITEMS) and an optional\n"
    "                  registry value that is absent (ERROR_FILE_NOT_FOUND)\n"
    "  --all           show byte arrays whole, and those misses with --failures\n"
    "  --json          print the chosen export calls' lines as they are, with all\n"
    "                  their operation lines (a valid trace)\n"
    "  --check         only check the file: say where it is broken, and name each\n"
    "                  request line whose name or decoded fields disagree with its\n"
    "                  code and bytes (replay serves the bytes and never reads the\n"
    "                  fields)\n"
    "  --follow        keep reading as lines are appended, as tail -F does: wait\n"
    "                  for a file not there yet, and read a truncated or\n"
    "                  replaced file from its start as a new trace\n"
    "  --version       print the version of canio-trace\n"
    "  --help          print this help\n"
    "\n"
    "Each filter may be given more than once and takes a comma-separated list: an\n"
    "operation shows when it matches any of them. Export and request names match\n"
    "without regard to case and without their canio_ and IOCTL_CANIO_ prefixes\n"
    "(set_bitrate finds IOCTL_CANIO_SET_BITRATE), paths without regard to case.\n"
    "\n"
    "A text is shown in quotes, a byte array as hex with each run of 8 or more zero\n"
    "bytes folded into (N zero bytes) and, past 32 bytes, cut after 16 bytes\n"
    "shown. The trace does not say a registry value's type: a value is shown by\n"
    "what the library asked for and got, 4 bytes asked and read as a number, data\n"
    "that ends in a zero byte and is printable before it as a text, other data\n"
    "as hex. An answer made by fault injection (CANIO_FAULTS) is marked\n"
    "(injected).\n"
    "\n"
    "canio-trace diff A B compares the first session of each file (either may be\n"
    "-): each operation of B is paired with the next one of its order in A as\n"
    "replay pairs a call with its recording (the registry walk's, the tick's, each\n"
    "device path's order). It shows the first operation where they part, a call\n"
    "that differs or that got another outcome (success or failure, the error), as\n"
    "replay's mismatch report shows it, and how many operations follow on each\n"
    "side.\n"
    "\n"
    "Exit status: 0 lines shown (--check: the file is valid and its fields agree;\n"
    "diff: the sessions agree), 1 no line matched (--check: fields that disagree;\n"
    "diff: the sessions differ), 2 bad usage, a file that could not be read or is\n"
    "broken (the line and what is wrong on standard error), or the standard output\n"
    "could not be written.\n";

struct options {
    // The filters as given (compared as the system compares names, each with
    // or without its prefix); request codes apart.
    std::vector<std::string> exports, requests, paths;
    std::vector<std::uint64_t> codes;
    std::string file, diff_a, diff_b;
    bool failures = false, all = false, json = false, check = false, follow = false, help = false, version = false,
         diff = false;
};

constexpr std::string_view export_prefix = "canio_", request_prefix = "IOCTL_CANIO_";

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

bool parse_diff(int argc, char** argv, options* o) {
    o->diff = true;
    std::vector<std::string> files;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            o->help = true;
        } else if (a.size() > 1 && a[0] == '-') {
            std::fprintf(stderr, "canio-trace: diff takes no option %s\n", a.c_str());
            return false;
        } else {
            files.push_back(a);
        }
    }
    if (o->help) return true;
    if (files.size() != 2) {
        std::fprintf(stderr, "canio-trace: diff compares two files, A and B\n");
        return false;
    }
    o->diff_a = files[0];
    o->diff_b = files[1];
    return true;
}

bool parse(int argc, char** argv, options* o) {
    if (argc > 1 && std::string_view(argv[1]) == "diff") return parse_diff(argc, argv, o);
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

// ---- names

constexpr const char* status_exports[] = {CANIO_TRACE_STATUS_EXPORTS};

bool returns_status(std::string_view export_name) {
    for (const char* e : status_exports)
        if (export_name == e) return true;
    return false;
}

// The header's name of a status, empty for a value it does not define.
const char* name_of_status(std::int64_t v) {
    if (v < INT32_MIN || v > INT32_MAX) return "";
    const char* name = canio_status_name(static_cast<canio_status>(v));
    return std::strncmp(name, "CANIO_", 6) == 0 ? name : "";
}

// ---- one export call and its op lines, or an op line of its own

// The ops of a call point into `store`, which lives as long as the unit.
struct unit {
    bool is_export = false;
    canio::replay::export_line call;
    std::uint64_t call_line_number = 0;
    std::string call_line;  // the export line as read
    std::string call_args;  // its arguments as the table shows them, "" without any
    bool has_args = false;
    std::vector<op> ops;
    std::vector<std::string> op_lines;
    std::vector<std::string> fields;  // request: its decoded fields as text
    std::vector<bool> injected;
    canio::trace::pool store;
};

std::string view(const canio::trace::text_buffer& b) { return std::string(b.data(), b.size()); }

bool export_failed(const canio::replay::export_line& c) {
    return c.kind == canio::replay::export_line::integer && returns_status(c.name.view()) && c.result != CANIO_OK;
}

bool op_has_path(const op& o) {
    return o.kind == op_kind::request || o.kind == op_kind::open || o.kind == op_kind::close;
}

// One of the filter's names names `name`.
bool any_of(const std::vector<std::string>& names, std::string_view name, std::string_view prefix) {
    for (const std::string& n : names)
        if (canio::platform::same_name_but_prefix(n, name, prefix)) return true;
    return false;
}

bool request_chosen(const options& o, const op& p) {
    if (o.requests.empty() && o.codes.empty()) return true;
    if (p.kind != op_kind::request) return false;
    for (std::uint64_t code : o.codes)
        if (p.code == code) return true;
    return any_of(o.requests, p.name.view(), request_prefix);
}

bool path_chosen(const options& o, const op& p) {
    if (o.paths.empty()) return true;
    if (!op_has_path(p)) return false;
    for (const std::string& path : o.paths)
        if (canio::platform::same_name(p.path.view(), path)) return true;
    return false;
}

// A failure --failures shows: any the system reported with --all, else one
// that not every session has.
bool failure_shown(const options& o, const op& p) {
    return canio::trace::failed(p) && (o.all || !canio::trace::routine_miss(p));
}

// The ops the op filters choose.
bool op_chosen(const options& o, const unit& u, std::size_t i) {
    const op& p = u.ops[i];
    return request_chosen(o, p) && path_chosen(o, p) && (!o.failures || failure_shown(o, p));
}

bool has_op_filter(const options& o) {
    return !o.requests.empty() || !o.codes.empty() || !o.paths.empty() || o.failures;
}
bool has_request_or_path_filter(const options& o) {
    return !o.requests.empty() || !o.codes.empty() || !o.paths.empty();
}

// ---- text

std::string printable(std::string_view s) {
    canio::trace::text_buffer b;
    canio::trace::quoted(b, s);
    return view(b).substr(1, b.size() - 2);
}
std::string in_quotes(std::string_view s) {
    std::string out;
    out += '"';
    out += printable(s);
    out += '"';
    return out;
}

// Bytes as hex. Unless `all`, each run of 8 or more zero bytes is folded
// into "(N zero bytes)", and more than 32 bytes are cut after 16 bytes shown:
// "...(N bytes)". Appended piece by piece: GCC 12 at -O3 takes "x" + string
// for a copy that may overlap (-Wrestrict).
std::string bytes_text(const std::uint8_t* p, std::size_t n, bool all) {
    constexpr std::size_t fold = 8, whole = 32, shown_when_cut = 16;
    std::string out;
    std::size_t shown = 0;
    for (std::size_t i = 0; i < n;) {
        std::size_t zeros = 0;
        while (!all && i + zeros < n && p[i + zeros] == 0) ++zeros;
        if (zeros >= fold) {
            out += '(';
            out += std::to_string(zeros);
            out += " zero bytes)";
            i += zeros;
            continue;
        }
        if (!all && n > whole && shown == shown_when_cut) {
            out += "...(";
            out += std::to_string(n);
            out += " bytes)";
            break;
        }
        canio::trace::text_buffer b;
        canio::trace::hex::bytes(b, p + i, 1);
        out += b.view();
        ++shown;
        ++i;
    }
    return out;
}

std::string hex_text(std::string_view hex, bool all) {
    std::vector<std::uint8_t> bytes(hex.size() / 2);
    if (!canio::trace::hex::parse_bytes(hex, bytes.data())) return in_quotes(hex);
    return bytes_text(bytes.data(), bytes.size(), all);
}

// How a field is shown: by its kind in the request's layout; a field the
// layout does not name (a line of another library version) as a byte array
// when it is long hex, else as a text.
std::string field_value(const json_node& m, const canio::layout_info* layout, bool all) {
    if (m.kind == json_node::number && m.is_i64) return std::to_string(m.i64);
    if (m.kind == json_node::number && m.is_u64) return std::to_string(m.u64);
    if (m.kind != json_node::string) return "?";
    const canio::field_info* field = nullptr;
    for (std::uint32_t i = 0; layout && i < layout->count && !field; ++i)
        if (m.key == layout->fields[i].name) field = &layout->fields[i];
    const std::string_view v = m.chars;
    const bool hex = field ? field->kind == canio::field_kind::bytes
                           : v.size() > 64 && v.size() % 2 == 0 && v.find_first_not_of("0123456789abcdef") == v.npos;
    return hex ? hex_text(v, all) : in_quotes(v);
}

// The decoded fields of one side, "name=value ...".
std::string field_text(const json_tree& tree, const json_node& side, const canio::layout_info* layout, bool all) {
    std::string out;
    if (side.kind != json_node::object) return out;
    for (const json_node* m = tree.first(side); m; m = tree.next(*m)) {
        if (!out.empty()) out += ' ';
        out += printable(m->key);
        out += '=';
        out += field_value(*m, layout, all);
    }
    return out;
}

std::string request_fields(const json_tree& tree, const op& o, bool all) {
    const json_node* f = tree.member(tree.root(), "fields");
    if (!f || f->kind != json_node::object) return {};
    const canio::request_info* request = canio::find_request(static_cast<std::uint32_t>(o.code));
    std::string out;
    for (const char* side : {"in", "out"}) {
        const json_node* s = tree.member(*f, side);
        if (!s) continue;
        const canio::layout_info* layout = !request ? nullptr : *side == 'i' ? request->in() : request->out();
        std::string text = field_text(tree, *s, layout, all);
        if (text.empty()) continue;
        if (!out.empty()) out += "  ";
        out += side;
        out += ": ";
        out += text;
    }
    return out;
}

// A registry value by what the library asked for and got (the trace does
// not say its type): 4 bytes asked and read as a number, data ending in a
// zero byte and printable before it as a text, anything else as hex.
std::string registry_value(const op& o, bool all) {
    const canio::trace::data& v = o.value;
    if (o.size == 4 && v.size == 4)
        return std::to_string(std::uint32_t{v.bytes[0]} | std::uint32_t{v.bytes[1]} << 8 |
                              std::uint32_t{v.bytes[2]} << 16 | std::uint32_t{v.bytes[3]} << 24);
    std::size_t end = 0;
    while (end < v.size && v.bytes[end] != 0) ++end;
    bool text = end < v.size;
    for (std::size_t i = 0; i < v.size && text; ++i) {
        const std::uint8_t c = v.bytes[i];
        text = i < end ? c >= 0x20 && c != 0x7f && (c < 0x80 || c >= 0xa0) : c == 0;
    }
    if (text) return in_quotes(std::string_view(reinterpret_cast<const char*>(v.bytes), end));
    return bytes_text(v.bytes, v.size, all);
}

std::string op_text(const op& o, const std::string& fields, bool injected, bool all) {
    canio::trace::text_buffer b;
    canio::trace::describe(b, o);
    if (!fields.empty()) {
        b += "  ";
        b += fields;
    }
    b += " -> ";
    if (o.kind == op_kind::reg_query_value && o.result == 0)
        b += registry_value(o, all);
    else
        canio::trace::outcome(b, o);
    if (injected) b += " (injected)";
    return view(b);
}

// The arguments of an export line as strace shows them, "handle=0x104,
// a=500": numbers as they are, handles as "0x…", null pointers as NULL,
// other pointers as ptr, texts and channel names in quotes.
std::string arguments(const json_tree& tree, const json_node& args) {
    std::string out;
    for (const json_node* m = tree.first(args); m; m = tree.next(*m)) {
        if (!out.empty()) out += ", ";
        out += printable(m->key);
        out += '=';
        std::uint64_t unused = 0;
        switch (m->kind) {
        case json_node::null: out += "NULL"; break;
        case json_node::boolean: out += m->truth ? "true" : "false"; break;
        case json_node::number:
            if (m->is_i64)
                out += std::to_string(m->i64);
            else if (m->is_u64)
                out += std::to_string(m->u64);
            else {
                char real[32];
                std::snprintf(real, sizeof real, "%g", m->real);
                out += real;
            }
            break;
        case json_node::string:
            if (m->chars == "ptr" || canio::trace::hex::parse_number(m->chars, &unused))
                out += m->chars;
            else
                out += in_quotes(m->chars);
            break;
        default: out += "?"; break;
        }
    }
    return out;
}

std::string result_text(const canio::replay::export_line& c) {
    switch (c.kind) {
    case canio::replay::export_line::none: return "-";
    case canio::replay::export_line::pointer: {
        canio::trace::text_buffer b;
        canio::trace::hex::number(b, static_cast<std::uint64_t>(c.result));
        return view(b);
    }
    case canio::replay::export_line::integer: break;
    }
    std::string text = std::to_string(c.result);
    if (returns_status(c.name.view())) {
        const char* name = name_of_status(c.result);
        if (*name) {
            text += ' ';
            text += name;
        }
    }
    return text;
}

// ---- output

class printer {
public:
    explicit printer(const options& o) : o_(o) {}

    void session(const canio::replay::session_line& s, const std::string& line) {
        if (o_.check) return;
        if (o_.json) {
            std::printf("%s\n", line.c_str());
        } else {
            std::printf("session: %s, library %s, pid %llu, started %s\n", printable(s.system.view()).c_str(),
                        printable(s.library.view()).c_str(), static_cast<unsigned long long>(s.pid),
                        printable(s.started.view()).c_str());
            std::printf("%-12s  %-8s  %s\n", "time", "thread", "export / operation -> result");
        }
        flush();
    }

    void show(const unit& u) {
        std::vector<std::size_t> chosen;
        for (std::size_t i = 0; i < u.ops.size(); ++i)
            if (op_chosen(o_, u, i)) chosen.push_back(i);
        if (!o_.exports.empty() && (!u.is_export || !any_of(o_.exports, u.call.name.view(), export_prefix))) return;
        // A call that returned a failure shows with all its ops, unless
        // a request or path filter chooses among them.
        bool failed_call = o_.failures && !has_request_or_path_filter(o_) && u.is_export && export_failed(u.call);
        if (has_op_filter(o_) && chosen.empty() && !failed_call) return;
        if (!has_op_filter(o_) || failed_call) {
            chosen.clear();
            for (std::size_t i = 0; i < u.ops.size(); ++i) chosen.push_back(i);
        }
        shown_ = true;
        if (o_.check) return;
        if (o_.json) {
            if (u.is_export) std::printf("%s\n", u.call_line.c_str());
            for (const std::string& l : u.op_lines) std::printf("%s\n", l.c_str());
        } else {
            if (u.is_export) {
                char time[32];
                std::snprintf(time, sizeof time, "%llu.%06llu",
                              static_cast<unsigned long long>(u.call.start_us / 1000000),
                              static_cast<unsigned long long>(u.call.start_us % 1000000));
                std::string call = printable(u.call.name.view());
                if (u.has_args) call += "(" + u.call_args + ")";
                std::printf("%-12s  %-8llu  %s -> %s\n", time, static_cast<unsigned long long>(u.call.thread),
                            call.c_str(), result_text(u.call).c_str());
            }
            for (std::size_t i : chosen)
                std::printf("%-12s  %-8s  %s%s\n", "", "", u.is_export ? "  " : "",
                            op_text(u.ops[i], u.fields[i], u.injected[i], o_.all).c_str());
        }
        flush();
    }

    void lost(std::uint64_t lines, const std::string& line) {
        if (o_.check) return;
        if (o_.json)
            std::printf("%s\n", line.c_str());
        else
            std::printf("(the tracer lost %llu lines here: it ran short of memory)\n",
                        static_cast<unsigned long long>(lines));
        flush();
    }

    // --check: a request line whose name or fields disagree with its bytes.
    void disagrees(std::uint64_t line, const std::string& why) {
        ++disagreeing_;
        std::printf("%s:%llu: %s\n", o_.file.c_str(), static_cast<unsigned long long>(line), why.c_str());
        flush();
    }

    bool shown() const { return shown_; }
    std::uint64_t disagreeing() const { return disagreeing_; }
    // A write of the standard output failed: reading on is of no use.
    bool broken() const { return broken_; }

private:
    void flush() {
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) broken_ = true;
    }

    const options& o_;
    bool shown_ = false, broken_ = false;
    std::uint64_t disagreeing_ = 0;
};

// Feeds lines to the reader and gathers them into units for the printer.
class feeder {
public:
    feeder(const options& o, printer* p) : o_(&o), p_(p) {}

    bool line(std::string text) {
        if (!text.empty() && text.back() == '\r') text.pop_back();
        const std::size_t size = text.size();
        text.push_back('\0');  // the byte the reader may overwrite
        // The line is parsed in place: the printer gets the text as read.
        std::string as_read = text.substr(0, size);
        const bool starts_unit = !pending_;
        if (starts_unit) u_ = std::make_unique<unit>();
        if (!reader_.next(text.data(), size, u_->store)) return false;
        const json_tree& tree = reader_.tree();
        switch (reader_.kind()) {
        case line_kind::session:
            p_->session(reader_.last_session(), as_read);
            pending_ = false;
            break;
        case line_kind::lost:
            p_->lost(reader_.last_lost(), as_read);
            pending_ = false;
            break;
        case line_kind::unknown: break;
        case line_kind::export_call: {
            kept_ = 0;
            u_->is_export = true;
            u_->call = reader_.last_export();
            u_->call_line_number = reader_.line();
            u_->call_line = std::move(as_read);
            const json_node* args = tree.member(tree.root(), "args");
            u_->has_args = args && args->kind == json_node::object;
            if (u_->has_args) u_->call_args = arguments(tree, *args);
            left_ = u_->call.ops;
            pending_ = left_ > 0;
            if (left_ == 0) p_->show(*u_);
            break;
        }
        case line_kind::op: {
            if (!reader_.op_in_export()) {
                kept_ = 0;
                left_ = 1;
            }
            // A call's lines are held until its last one: as many as replay
            // keeps of a whole session at most.
            kept_ += size;
            if (kept_ > canio::trace::max_recording) {
                error_ = "line " + std::to_string(reader_.line()) + ": the export on line " +
                         std::to_string(u_->call_line_number) + " has more op lines than canio-trace holds (" +
                         std::to_string(canio::trace::max_recording >> 20) + " MiB)";
                return false;
            }
            const op& o = reader_.last_op();
            if (o_->check && o.kind == op_kind::request) {
                const std::string why = check_request(o, tree);
                if (!why.empty()) p_->disagrees(reader_.line(), why);
            }
            const json_node* injected = tree.member(tree.root(), "injected");
            u_->ops.push_back(o);
            u_->op_lines.push_back(std::move(as_read));
            u_->fields.push_back(o.kind == op_kind::request && !o_->check ? request_fields(tree, o, o_->all) : "");
            u_->injected.push_back(injected && injected->kind == json_node::boolean && injected->truth);
            pending_ = --left_ > 0;
            if (left_ == 0) p_->show(*u_);
            break;
        }
        }
        return true;
    }
    bool end() { return reader_.end(); }
    std::string error() const { return error_.empty() ? std::string(reader_.error()) : error_; }

private:
    const options* o_;
    printer* p_;
    canio::replay::line_reader reader_;
    std::unique_ptr<unit> u_;
    bool pending_ = false;
    std::uint32_t left_ = 0;
    std::size_t kept_ = 0;
    std::string error_;
};

namespace os = canio::platform::os;

// How read_all ended: at the end of the file, on a broken line (the feeder
// says where), on a file that could not be opened or read (said here), or
// on a failed write of the standard output.
enum class read_end { whole, broken, unreadable, output_failed };

void say(const std::string& file, const std::string& what) {
    std::fprintf(stderr, "canio-trace: %s: %s\n", file.c_str(), what.c_str());
}

std::string text_of(const os::refusal& why) {
    char text[512];
    os::describe(why, text, sizeof text);
    return text;
}

// Reads the file line by line into the feeder. A line longer than the
// reader takes goes to it as soon as it is that long, so that an endless
// input without line breaks (/dev/zero) stops there. With --follow it keeps
// reading at the end as tail -F does: it waits for a file that is not there
// yet (or has gone), and reads a file that was truncated, or the other file
// the name names once it was replaced, from its start as a new trace. The
// standard input ("-") has no name to follow: it is read on at its end
// when it is a file, and to its end when it is a pipe.
read_end read_all(const options& o, printer* out, feeder* in) {
    constexpr auto poll_interval = std::chrono::milliseconds(200);
    const bool standard_input = o.file == "-";
    const char* name = o.file.c_str();
    os::refusal why;
    os::file f = standard_input ? os::standard_input() : os::open_read(name, false, &why);
    if (f == os::no_file) {
        if (!o.follow || standard_input) {
            std::fprintf(stderr, "canio-trace: cannot open %s: %s\n", name, text_of(why).c_str());
            return read_end::unreadable;
        }
        say(o.file, text_of(why) + "; waiting for it");
    }
    os::file_identity id;
    if (f != os::no_file && !os::identify(f, &id)) id = {};
    std::uint64_t offset = 0;
    std::string line;
    // Opens the name again and starts a new trace there.
    const auto reopen = [&](const char* what) {
        if (f != os::no_file) os::close(f);
        say(o.file, what);
        f = os::open_read(name, false, &why);
        if (f != os::no_file && !os::identify(f, &id)) id = {};
        *in = feeder(o, out);
        line.clear();
        offset = 0;
    };
    char piece[4096];
    for (;;) {
        if (f != os::no_file) {
            std::uint32_t error = 0;
            const std::int64_t n = os::read(f, piece, sizeof piece, &error);
            if (n < 0) {
                say(o.file, text_of({"read error", error}));
                os::close(f);
                return read_end::unreadable;
            }
            offset += static_cast<std::uint64_t>(n);
            for (std::string_view rest(piece, static_cast<std::size_t>(n)); !rest.empty();) {
                const std::size_t end = rest.find('\n');
                const bool whole = end != std::string_view::npos;
                line.append(rest.substr(0, whole ? end : rest.size()));
                rest.remove_prefix(whole ? end + 1 : rest.size());
                // A part of a line is kept up to the reader's limit and a "\r".
                if (!whole && line.size() <= canio::trace::max_line + 1) break;
                if (!in->line(std::move(line))) {
                    os::close(f);
                    return read_end::broken;
                }
                if (out->broken()) {
                    os::close(f);
                    return read_end::output_failed;
                }
                line.clear();
            }
            if (n > 0) continue;
        }
        if (!o.follow || (standard_input && !id.regular)) break;
        std::this_thread::sleep_for(poll_interval);
        if (standard_input) continue;
        // What the name names now: nothing, the same file shorter than what
        // was read of it, or another file. A pipe or device is read on.
        os::file_identity now;
        const bool there = os::identify(name, &now);
        if (f == os::no_file) {
            if (there) reopen("has appeared; following it");
        } else if (!id.regular) {
            continue;
        } else if (!there) {
            say(o.file, "has gone; waiting for it to come back");
            os::close(f);
            f = os::no_file;
        } else if (now.device != id.device || now.index != id.index) {
            reopen("has been replaced; following the new file");
        } else if (now.size < offset) {
            reopen("file truncated; reading it from the start");
        }
    }
    os::close(f);
    // A last line without its line break: the host may still be writing it.
    if (!line.empty() && !in->line(std::move(line))) return read_end::broken;
    if (out->broken()) return read_end::output_failed;
    return in->end() ? read_end::whole : read_end::broken;
}

int show_trace(const options& o) {
    printer out(o);
    feeder in(o, &out);
    const read_end end = read_all(o, &out, &in);
    if (end == read_end::unreadable) return exit_usage;
    if (end == read_end::output_failed) return finish(exit_usage);
    if (end == read_end::broken) {
        std::fprintf(stderr, "canio-trace: %s:%s\n", o.file.c_str(), in.error().substr(5).c_str());
        return finish(exit_usage);
    }
    if (o.check) {
        if (out.disagreeing() == 0) {
            std::printf("%s: a valid trace\n", o.file.c_str());
            return finish(exit_found);
        }
        std::printf("%s: a valid trace, but %llu request lines disagree with their bytes\n", o.file.c_str(),
                    static_cast<unsigned long long>(out.disagreeing()));
        return finish(exit_nothing);
    }
    return finish(out.shown() ? exit_found : exit_nothing);
}

}  // namespace

os::file open_input(const std::string& name) {
    if (name == "-") return os::standard_input();
    os::refusal why;
    const os::file f = os::open_read(name.c_str(), false, &why);
    if (f == os::no_file) std::fprintf(stderr, "canio-trace: cannot open %s: %s\n", name.c_str(), text_of(why).c_str());
    return f;
}

int finish(int status) {
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return status;
    std::fprintf(stderr, "canio-trace: cannot write the standard output: %s\n", std::strerror(errno));
    return exit_usage;
}

}  // namespace canio_trace

int main(int argc, char** argv) {
    using namespace canio_trace;
    if (argc > 1 && std::string_view(argv[1]) == "sweep") return sweep(argc - 1, argv + 1);
    options o;
    if (!parse(argc, argv, &o)) {
        std::fputs(CANIO_TRACE_USAGE "Run canio-trace --help for more.\n", stderr);
        return exit_usage;
    }
    if (o.help) {
        std::fputs(usage_text, stdout);
        std::fputs(sweep_help, stdout);
        return finish(exit_found);
    }
    if (o.version) {
        std::printf("canio-trace %s\nreads trace format %d\n", CANIO_TRACE_VERSION, canio::trace::format_version);
        return finish(exit_found);
    }
    if (o.diff) return diff(o.diff_a, o.diff_b);
    return show_trace(o);
}
