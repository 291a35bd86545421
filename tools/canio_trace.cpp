// canio-trace: shows a trace the library wrote (CANIO_TRACE) as a table,
// one row per export call with the operations it made under it, filtered by
// export, request, device path or failures; passes the chosen lines through
// as JSON; checks a file; or follows one as a running host appends to it.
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
#include "platform/os.h"
#include "platform/platform.h"
#include "replay/reader.h"
#include "trace/hex.h"
#include "trace_names.h"

namespace {

using canio::replay::line_kind;
using canio::replay::op;
using canio::replay::op_kind;

constexpr int exit_found = 0;
constexpr int exit_nothing = 1;
constexpr int exit_usage = 2;

#define CANIO_TRACE_USAGE "Usage: canio-trace [OPTION]... FILE\n"
const char usage_text[] =
    CANIO_TRACE_USAGE
    "\n"
    "Shows a trace the canio library wrote (CANIO_TRACE=FILE) as a table: one row\n"
    "per export call (time since the session started, thread, export, result and\n"
    "its status name), under it the operations the call made: registry reads,\n"
    "device opens and closes, and each request by name with its decoded fields.\n"
    "\n"
    "  --export NAME   only calls of this export\n"
    "  --request NAME  only requests of this name (IOCTL_CANIO_...)\n"
    "  --path PATH     only operations on this device path\n"
    "  --failures      only failed operations, and calls that returned a failure\n"
    "  --json          print the chosen export calls' lines as they are, with all\n"
    "                  their operation lines (a valid trace)\n"
    "  --check         only check the file; say where it is broken\n"
    "  --follow        keep reading as lines are appended, as tail -F does: wait\n"
    "                  for a file not there yet, and read a truncated or\n"
    "                  replaced file from its start as a new trace\n"
    "  --help          print this help\n"
    "\n"
    "Exit status: 0 lines shown (--check: the file is valid), 1 no line matched,\n"
    "2 bad usage, or the file could not be read or is broken (the line and what\n"
    "is wrong on standard error).\n";

struct options {
    std::string export_name, request, path, file;
    bool failures = false, json = false, check = false, follow = false, help = false;
};

bool parse(int argc, char** argv, options* o) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        std::string* value = nullptr;
        const char* name = nullptr;
        for (auto [flag, target] : {std::pair{"--export", &o->export_name}, std::pair{"--request", &o->request},
                                    std::pair{"--path", &o->path}}) {
            std::string with = std::string(flag) + "=";
            if (a == flag || a.rfind(with, 0) == 0) {
                name = flag;
                value = target;
                *value = a == flag ? (i + 1 < argc ? argv[++i] : "") : a.substr(with.size());
            }
        }
        if (value) {
            if (value->empty()) {
                std::fprintf(stderr, "canio-trace: %s needs a value\n", name);
                return false;
            }
        } else if (a == "--failures") {
            o->failures = true;
        } else if (a == "--json") {
            o->json = true;
        } else if (a == "--check") {
            o->check = true;
        } else if (a == "--follow" || a == "-f") {
            o->follow = true;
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
    if (o->help) return true;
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

bool returns_status(const std::string& export_name) {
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
    std::vector<op> ops;
    std::vector<std::string> op_lines;
    std::vector<std::string> fields;  // request: its decoded fields as text
    canio::trace::pool store;
};

std::string view(const canio::trace::text_buffer& b) { return std::string(b.data(), b.size()); }

bool export_failed(const canio::replay::export_line& c) {
    return c.kind == canio::replay::export_line::integer && returns_status(std::string(c.name.view())) &&
           c.result != CANIO_OK;
}

bool op_has_path(const op& o) {
    return o.kind == op_kind::request || o.kind == op_kind::open || o.kind == op_kind::close;
}

// The ops the op filters choose.
bool op_chosen(const options& o, const unit& u, std::size_t i) {
    const op& p = u.ops[i];
    if (!o.request.empty() && (p.kind != op_kind::request || p.name.view() != o.request)) return false;
    if (!o.path.empty() && (!op_has_path(p) || !canio::platform::same_name(p.path.view(), o.path))) return false;
    if (o.failures && !canio::trace::failed(p)) return false;
    return true;
}

bool has_op_filter(const options& o) { return !o.request.empty() || !o.path.empty() || o.failures; }

// ---- text

std::string printable(std::string_view s) {
    canio::trace::text_buffer b;
    canio::trace::quoted(b, s);
    return view(b).substr(1, b.size() - 2);
}

// A field's string: a text, or a byte array's hex. Long byte arrays are
// cut to their first 16 bytes, and all-zero ones shown by their length.
// Appended piece by piece: GCC 12 at -O3 takes "x" + string for a copy that
// may overlap (-Wrestrict).
std::string field_string(std::string_view v) {
    constexpr std::size_t shown = 32;
    bool hex = v.size() > 2 * shown && v.size() % 2 == 0 &&
               v.find_first_not_of("0123456789abcdef") == std::string::npos;
    std::string out;
    if (!hex) {
        out += '"';
        out += printable(v);
        out += '"';
        return out;
    }
    const std::string bytes = std::to_string(v.size() / 2);
    if (v.find_first_not_of('0') == std::string::npos) {
        out += '(';
        out += bytes;
        out += " zero bytes)";
        return out;
    }
    out += v.substr(0, shown);
    out += "...(";
    out += bytes;
    out += " bytes)";
    return out;
}

// The decoded fields of one side, "name=value ...".
std::string field_text(const canio::trace::json_tree& tree, const canio::trace::json_node& side) {
    std::string out;
    if (side.kind != canio::trace::json_node::object) return out;
    for (const canio::trace::json_node* m = tree.first(side); m; m = tree.next(*m)) {
        if (!out.empty()) out += ' ';
        out += printable(m->key) + "=";
        if (m->kind == canio::trace::json_node::number && m->is_i64)
            out += std::to_string(m->i64);
        else if (m->kind == canio::trace::json_node::number && m->is_u64)
            out += std::to_string(m->u64);
        else if (m->kind == canio::trace::json_node::string)
            out += field_string(m->chars);
        else
            out += "?";
    }
    return out;
}

std::string request_fields(const canio::trace::json_tree& tree) {
    const canio::trace::json_node* f = tree.member(tree.root(), "fields");
    if (!f || f->kind != canio::trace::json_node::object) return {};
    std::string out;
    for (const char* side : {"in", "out"}) {
        const canio::trace::json_node* s = tree.member(*f, side);
        if (!s) continue;
        std::string text = field_text(tree, *s);
        if (!text.empty()) out += std::string(out.empty() ? "" : "  ") + side + ": " + text;
    }
    return out;
}

std::string op_text(const op& o, const std::string& fields) {
    canio::trace::text_buffer b;
    canio::trace::describe(b, o);
    if (!fields.empty()) {
        b += "  ";
        b += fields;
    }
    b += " -> ";
    canio::trace::outcome(b, o);
    return view(b);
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
    if (returns_status(std::string(c.name.view()))) {
        const char* name = name_of_status(c.result);
        if (*name) text += std::string(" ") + name;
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
        std::fflush(stdout);
    }

    void show(const unit& u) {
        std::vector<std::size_t> chosen;
        for (std::size_t i = 0; i < u.ops.size(); ++i)
            if (op_chosen(o_, u, i)) chosen.push_back(i);
        if (!o_.export_name.empty() && (!u.is_export || u.call.name.view() != o_.export_name)) return;
        // A call that returned a failure shows with all its ops, unless
        // a request or path filter chooses among them.
        bool failed_call = o_.failures && o_.request.empty() && o_.path.empty() && u.is_export &&
                           export_failed(u.call);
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
                std::printf("%-12s  %-8llu  %s -> %s\n", time, static_cast<unsigned long long>(u.call.thread),
                            printable(u.call.name.view()).c_str(), result_text(u.call).c_str());
            }
            for (std::size_t i : chosen)
                std::printf("%-12s  %-8s  %s%s\n", "", "", u.is_export ? "  " : "",
                            op_text(u.ops[i], u.fields[i]).c_str());
        }
        std::fflush(stdout);
    }

    void lost(std::uint64_t lines, const std::string& line) {
        if (o_.check) return;
        if (o_.json)
            std::printf("%s\n", line.c_str());
        else
            std::printf("(the tracer lost %llu lines here: it ran short of memory)\n",
                        static_cast<unsigned long long>(lines));
        std::fflush(stdout);
    }

    bool shown() const { return shown_; }

private:
    const options& o_;
    bool shown_ = false;
};

// Feeds lines to the reader and gathers them into units for the printer.
class feeder {
public:
    explicit feeder(printer* p) : p_(p) {}

    bool line(std::string text) {
        if (!text.empty() && text.back() == '\r') text.pop_back();
        const std::size_t size = text.size();
        text.push_back('\0');  // the byte the reader may overwrite
        // The line is parsed in place: the printer gets the text as read.
        std::string as_read = text.substr(0, size);
        const bool starts_unit = !pending_;
        if (starts_unit) u_ = std::make_unique<unit>();
        if (!reader_.next(text.data(), size, u_->store)) return false;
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
        case line_kind::export_call:
            kept_ = 0;
            u_->is_export = true;
            u_->call = reader_.last_export();
            u_->call_line_number = reader_.line();
            u_->call_line = std::move(as_read);
            left_ = u_->call.ops;
            pending_ = left_ > 0;
            if (left_ == 0) p_->show(*u_);
            break;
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
            u_->ops.push_back(o);
            u_->op_lines.push_back(std::move(as_read));
            u_->fields.push_back(o.kind == op_kind::request ? request_fields(reader_.tree()) : "");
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
// says where), or on a file that could not be opened or read (said here).
enum class read_end { whole, broken, unreadable };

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
// the name names once it was replaced, from its start as a new trace.
read_end read_all(const options& o, printer* out, feeder* in) {
    constexpr auto poll_interval = std::chrono::milliseconds(200);
    const char* name = o.file.c_str();
    os::refusal why;
    os::file f = os::open_read(name, false, &why);
    if (f == os::no_file) {
        if (!o.follow) {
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
        *in = feeder(out);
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
                line.clear();
            }
            if (n > 0) continue;
        }
        if (!o.follow) break;
        std::this_thread::sleep_for(poll_interval);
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
    return in->end() ? read_end::whole : read_end::broken;
}

}  // namespace

int main(int argc, char** argv) {
    options o;
    if (!parse(argc, argv, &o)) {
        std::fputs(CANIO_TRACE_USAGE "Run canio-trace --help for more.\n", stderr);
        return exit_usage;
    }
    if (o.help) {
        std::fputs(usage_text, stdout);
        return exit_found;
    }
    printer out(o);
    feeder in(&out);
    const read_end end = read_all(o, &out, &in);
    if (end == read_end::unreadable) return exit_usage;
    if (end == read_end::broken) {
        std::fprintf(stderr, "canio-trace: %s:%s\n", o.file.c_str(), in.error().substr(5).c_str());
        return exit_usage;
    }
    if (o.check) {
        std::printf("%s: a valid trace\n", o.file.c_str());
        return exit_found;
    }
    return out.shown() ? exit_found : exit_nothing;
}
