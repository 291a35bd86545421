// canio-trace sweep: every error path of a host, run. The host runs once
// traced (twice, to see that it makes the same operations each time); each
// operation of that trace that a fault rule can fail (a device open, a
// request, a registry open) is a point, by default the first of each
// distinct (export, operation) pair. The host then runs once per point with
// the one rule that fails exactly that occurrence: a rule counts the calls
// it matches over the whole process, so its nth= is the occurrence's place
// among the calls of the first trace that the same rule matches. Each run
// is classified from its exit and its own trace: crashed, hung, leaked
// (channel instances still open at its end) or clean.
#include "trace_sweep.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_text.h"
#include "canio_trace.h"
#include "faults/rules.h"
#include "platform/platform.h"
#include "platform/win32_errors.h"
#include "replay/reader.h"
#include "sweep_process.h"

namespace canio_trace {

const char sweep_help[] =
    "\n"
    "canio-trace sweep [OPTION]... -- COMMAND [ARG]... runs every error path of a\n"
    "host: it runs COMMAND once with CANIO_TRACE set to a file of its own (twice,\n"
    "to see that both runs make the same operations), takes from that trace the\n"
    "operations a fault rule can fail (device opens, requests, registry opens),\n"
    "and runs COMMAND again once for each, with CANIO_FAULTS holding the one rule\n"
    "that fails exactly that occurrence. Each run is crashed (a signal, or an\n"
    "unhandled exception or runtime error that wine or a sanitizer reports), hung\n"
    "(past the timeout: it is ended with its process group or job), leaked\n"
    "(channel instances opened and not closed when it ended, from its own trace)\n"
    "or clean; a nonzero exit is the host reporting the failure, shown and not\n"
    "counted as a fault. Each fault is shown with the rule and the command line\n"
    "that reproduces it; the clean points are counted on one line. CANIO_FAULTS\n"
    "and CANIO_REPLAY of the caller are refused. Under wine (COMMAND wine,\n"
    "wine64, ...) the trace is named as a Z: path.\n"
    "\n"
    "  --all           every occurrence, not only the first of each distinct\n"
    "                  (export, operation) pair: a request by its name, an open\n"
    "                  or registry open by its path\n"
    "  --max N         at most N points\n"
    "  --request NAME  only requests of these names, or codes (0x...)\n"
    "  --path PATH     only operations on these device paths\n"
    "  --channel NAME  only operations on the instances of these channels\n"
    "  --error E       the error to inject, a number or a name\n"
    "                  (ERROR_GEN_FAILURE); default ERROR_FILE_NOT_FOUND for\n"
    "                  opens and registry opens, ERROR_GEN_FAILURE for requests\n"
    "  --jobs N        N runs at a time (default: the number of processors)\n"
    "  --timeout S     a run still going after S seconds is hung (default 10)\n"
    "  --json FILE     also write one JSON object a point (rule, outcome, exit,\n"
    "                  detail, reached, export, command) to FILE\n"
    "  --force         go on when the two first runs differ\n"
    "  --help          print the sweep's part of this help\n"
    "\n"
    "The filters take patterns as the viewer's filters do ('*', '?', '!' before a\n"
    "pattern to exclude), may be given more than once and take comma-separated\n"
    "lists; an operation is a point when each filter given chooses it. An\n"
    "operation that already failed in the first run is no point.\n"
    "\n"
    "The sweep exits 0 when every point was clean, 1 when any was not, and 2 on\n"
    "its own errors: bad usage, a command that cannot be run, a first run that\n"
    "crashes, hangs, fails or leaks, two first runs that differ (without\n"
    "--force), or a trace it cannot read.\n";

namespace {

namespace process = sweep_process;
using canio::replay::recorded_op;
using canio::replay::recording;
using canio::trace::op;
using canio::trace::op_kind;

constexpr int exit_clean = 0, exit_faults = 1;

void complain(const std::string& what) { std::fprintf(stderr, "canio-trace sweep: %s\n", what.c_str()); }

struct sweep_options {
    bool all = false, force = false, help = false;
    std::uint64_t max = 0;  // 0: no cap
    options filters;        // --request, --path, --channel, as the viewer's
    std::uint32_t error = 0;  // 0: the default of the operation's kind
    unsigned jobs = 0;
    double timeout = 10;
    std::string json;
    std::vector<std::string> command;
};

bool count_value(const std::string& text, std::uint64_t* out) {
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    *out = std::strtoull(text.c_str(), nullptr, 10);
    return *out > 0;
}

// The error of --error: a number or a name, read as a rule reads it.
bool error_value(const std::string& text, std::uint32_t* out) {
    if (text.empty() || text.find_first_of(",;") != std::string::npos) return false;
    const std::string rule = "request=*,error=" + text;
    canio::faults::rule_set rules;
    canio::faults::message why;
    if (!canio::faults::read_rules(rule, &rules, why)) return false;
    *out = rules.rules[0].error;
    return true;
}

bool parse_sweep(int argc, char** argv, sweep_options* o) {
    int i = 1;
    for (; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--") {
            ++i;
            break;
        }
        if (a.empty() || a[0] != '-') break;
        std::string value;
        bool has_value = false;
        if (const std::size_t eq = a.find('='); a.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = a.substr(eq + 1);
            a = a.substr(0, eq);
            has_value = true;
        }
        const auto take = [&]() {
            if (has_value) return true;
            if (i + 1 >= argc) return false;
            value = argv[++i];
            return true;
        };
        const auto bad = [&](const char* what) {
            complain(a + " " + value + ": " + what);
            return false;
        };
        if (a == "--all" && !has_value) {
            o->all = true;
        } else if (a == "--force" && !has_value) {
            o->force = true;
        } else if ((a == "--help" || a == "-h") && !has_value) {
            o->help = true;
        } else if (a == "--max" || a == "--jobs") {
            std::uint64_t n = 0;
            if (!take()) return bad("needs a value");
            if (!count_value(value, &n)) return bad("is not a count from 1");
            if (a == "--max")
                o->max = n;
            else
                o->jobs = static_cast<unsigned>(n);
        } else if (a == "--timeout") {
            if (!take()) return bad("needs a value");
            char* rest = nullptr;
            o->timeout = std::strtod(value.c_str(), &rest);
            if (value.empty() || *rest != '\0' || !(o->timeout > 0) || o->timeout > 86400)
                return bad("is not a number of seconds above 0");
        } else if (a == "--error") {
            if (!take()) return bad("needs a value");
            if (!error_value(value, &o->error))
                return bad("is neither a number nor the name of a system error (ERROR_GEN_FAILURE)");
        } else if (a == "--json") {
            if (!take() || value.empty()) return bad("needs a file");
            o->json = value;
        } else if (a == "--request" || a == "--path" || a == "--channel") {
            if (!take()) return bad("needs a value");
            if (!add_filter(&o->filters, a, value)) return false;
        } else {
            complain("unknown option " + a);
            return false;
        }
    }
    if (o->help) return true;
    for (; i < argc; ++i) o->command.emplace_back(argv[i]);
    if (o->command.empty() || o->command[0].empty()) {
        complain("no COMMAND given (canio-trace sweep [OPTION]... -- COMMAND [ARG]...)");
        return false;
    }
    if (o->jobs == 0) o->jobs = process::processors();
    return true;
}

// ---- what a trace says

std::string text(canio::trace::text t) { return std::string(t.view()); }

bool failable(op_kind k) { return k == op_kind::open || k == op_kind::request || k == op_kind::reg_open; }

std::string export_of(const recording& rec, const recorded_op& r) {
    if (r.export_index < 0) return "";
    return text(rec.exports[static_cast<std::size_t>(r.export_index)].e.name);
}

// "vcan0a instance 2" for "\\.\vcan0a.2", else the path in quotes.
std::string device_text(std::string_view path) {
    constexpr std::string_view device_prefix = "\\\\.\\";
    std::string_view name = path;
    if (name.substr(0, device_prefix.size()) == device_prefix) name.remove_prefix(device_prefix.size());
    const std::size_t dot = name.rfind('.');
    if (dot != std::string_view::npos && dot > 0 && dot + 1 < name.size() &&
        name.find_first_not_of("0123456789", dot + 1) == std::string_view::npos)
        return std::string(name.substr(0, dot)) + " instance " + std::string(name.substr(dot + 1));
    return "\"" + std::string(path) + "\"";
}

// The device handles opened and not closed by the end of a session: each
// "vcan0a instance 2 left open (opened by canio_open_channel)".
std::vector<std::string> left_open(const recording& rec) {
    std::map<std::uint64_t, const recorded_op*> open;
    for (const recorded_op& r : rec.ops) {
        if (r.o.kind == op_kind::open && !canio::trace::failed(r.o))
            open[r.o.handle] = &r;
        else if (r.o.kind == op_kind::close)
            open.erase(r.o.handle);
    }
    std::vector<const recorded_op*> in_order;
    for (const auto& [handle, r] : open) in_order.push_back(r);
    std::sort(in_order.begin(), in_order.end());
    std::vector<std::string> out;
    for (const recorded_op* r : in_order) {
        const std::string by = export_of(rec, *r);
        out.push_back(device_text(r->o.path.view()) + " left open" + (by.empty() ? "" : " (opened by " + by + ")"));
    }
    return out;
}

// The first op a fault rule answered, null when none was.
const recorded_op* first_injected(const recording& rec) {
    for (const recorded_op& r : rec.ops)
        if (r.o.injected) return &r;
    return nullptr;
}

// Reads the first session of a run's trace: 1 read, 0 no file (the command
// never loaded the library), -1 unreadable (*why says how).
int read_trace(const std::string& path, recording* rec, std::string* why) {
    if (std::FILE* f = std::fopen(path.c_str(), "rb"))
        std::fclose(f);
    else
        return 0;
    canio::trace::text_buffer error;
    if (canio::replay::load_recording(path.c_str(), rec, &error)) return 1;
    *why = std::string(error.view());
    return -1;
}

// ---- the points

struct point {
    std::string rule;
    std::string where;  // the export the operation was made under, "" outside any
};

std::string error_text(std::uint32_t e) {
    const char* name = canio::platform::error_name(e);
    return name ? name : std::to_string(e);
}

// The rule's call part for an op: "request=IOCTL_CANIO_SET_BITRATE",
// "open=\\.\vcan0a.2"; empty when no rule can name it (a path with ',' or
// ';', or spaces at its ends, which a rule drops).
std::string call_of(const op& o) {
    if (o.kind == op_kind::request) {
        const canio::request_info* r = canio::find_request(static_cast<std::uint32_t>(o.code));
        return r ? std::string("request=") + r->name : "";
    }
    const std::string_view path = o.path.view();
    if (path.empty() || path.find_first_of(",;") != std::string_view::npos || path.front() == ' ' ||
        path.front() == '\t' || path.back() == ' ' || path.back() == '\t')
        return "";
    return std::string(o.kind == op_kind::open ? "open=" : "reg_open=") + std::string(path);
}

// The calls of the trace a rule matches, as the fault table picks them.
bool rule_matches(const canio::faults::rule& rule, const op& o) {
    switch (rule.kind) {
    case canio::faults::call_kind::request:
        return o.kind == op_kind::request && canio::faults::request_matches(rule, static_cast<std::uint32_t>(o.code));
    case canio::faults::call_kind::open: return o.kind == op_kind::open && canio::faults::path_matches(rule, o.path.view());
    case canio::faults::call_kind::reg_open:
        return o.kind == op_kind::reg_open && canio::faults::path_matches(rule, o.path.view());
    }
    return false;
}

bool chosen(const sweep_options& opt, const op& o) {
    return request_chosen(opt.filters, o) && path_chosen(opt.filters, o);
}

std::uint32_t error_for(const sweep_options& opt, const op& o) {
    if (opt.error) return opt.error;
    return o.kind == op_kind::request ? canio::platform::error_gen_failure : canio::platform::error_file_not_found;
}

// The points of the first run's trace; *failable_ops counts the ops a rule
// could fail.
std::vector<point> points_of(const sweep_options& opt, const recording& rec, std::size_t* failable_ops) {
    std::vector<point> out;
    std::set<std::string> seen;  // the distinct (export, operation) pairs taken
    // How many calls each rule's call part has matched so far.
    std::map<std::string, std::uint64_t> matched;
    *failable_ops = 0;
    for (std::size_t i = 0; i < rec.ops.size(); ++i) {
        const op& o = rec.ops[i].o;
        if (!failable(o.kind)) continue;
        const std::string call = call_of(o);
        if (call.empty()) continue;
        // The rule counts every call it matches, failed ones too. A path
        // with a pattern's '*' or '?' in it may match other paths as well:
        // those are counted from the whole trace.
        std::uint64_t nth = 0;
        canio::faults::rule_set parsed;
        canio::faults::message why;
        if (!canio::faults::read_rules(call + ",error=1", &parsed, why)) continue;
        if (call.find_first_of("*?") == std::string::npos) {
            std::string key = call;
            if (o.kind != op_kind::request)
                for (char& c : key) c = canio::platform::fold_name_char(c);
            nth = ++matched[key];
        } else {
            for (std::size_t j = 0; j <= i; ++j) nth += rule_matches(parsed.rules[0], rec.ops[j].o);
        }
        if (canio::trace::failed(o)) continue;
        ++*failable_ops;
        if (!chosen(opt, o)) continue;
        const std::string where = export_of(rec, rec.ops[i]);
        if (!opt.all) {
            std::string pair = where + '\n' + call;
            if (o.kind != op_kind::request)
                for (char& c : pair) c = canio::platform::fold_name_char(c);
            if (!seen.insert(pair).second) continue;
        }
        if (opt.max && out.size() == opt.max) continue;
        out.push_back({call + ",nth=" + std::to_string(nth) + ",error=" + error_text(error_for(opt, o)), where});
    }
    return out;
}

// The first failable op where two runs part: empty when they agree.
std::string first_difference(const recording& a, const recording& b) {
    std::vector<const recorded_op*> as, bs;
    for (const recorded_op& r : a.ops)
        if (failable(r.o.kind)) as.push_back(&r);
    for (const recorded_op& r : b.ops)
        if (failable(r.o.kind)) bs.push_back(&r);
    const auto same = [](const op& x, const op& y) {
        return x.kind == y.kind && x.code == y.code && canio::platform::same_name(x.path.view(), y.path.view());
    };
    const auto shown = [](const recording& rec, const recorded_op* r) -> std::string {
        if (!r) return "nothing more";
        canio::trace::text_buffer t;
        canio::trace::describe(t, r->o);
        const std::string by = export_of(rec, *r);
        return std::string(t.view()) + " (line " + std::to_string(r->line) + (by.empty() ? "" : ", in " + by) + ")";
    };
    for (std::size_t i = 0; i < std::max(as.size(), bs.size()); ++i) {
        const recorded_op* x = i < as.size() ? as[i] : nullptr;
        const recorded_op* y = i < bs.size() ? bs[i] : nullptr;
        if (x && y && same(x->o, y->o)) continue;
        return "operation " + std::to_string(i + 1) + " a rule can fail: the first run made " + shown(a, x) +
               ", the second " + shown(b, y);
    }
    return "";
}

// ---- running

struct run {
    std::string trace, output;  // the files of the run
    std::string faults;         // CANIO_FAULTS, empty for the first runs
};

struct ran {
    bool started = false, hung = false;
    std::string start_error;
    process::status status;
};

bool under_wine(const std::vector<std::string>& command) {
    std::string_view name = command[0];
    const std::size_t slash = name.find_last_of("/\\");
    if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
    return process::separator() == '/' && name.rfind("wine", 0) == 0;
}

std::vector<std::string> environment_for(const std::vector<std::string>& base, const sweep_options& opt, const run& r) {
    std::vector<std::string> env = base;
    std::string trace = r.trace;
    if (under_wine(opt.command)) {
        std::replace(trace.begin(), trace.end(), '/', '\\');
        trace = "Z:" + trace;
    }
    env.push_back("CANIO_TRACE=" + trace);
    if (!r.faults.empty()) env.push_back("CANIO_FAULTS=" + r.faults);
    return env;
}

// Runs each of `runs`, `jobs` at a time; a run past the timeout has its
// process group ended.
std::vector<ran> run_all(const sweep_options& opt, const std::vector<std::string>& base, const std::vector<run>& runs,
                         unsigned jobs) {
    using clock = std::chrono::steady_clock;
    struct going {
        std::size_t index;
        process::child c;
        clock::time_point started;
    };
    std::vector<ran> out(runs.size());
    std::vector<going> running;
    const auto limit = std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(opt.timeout));
    std::size_t next = 0;
    while (next < runs.size() || !running.empty()) {
        if (process::interrupted()) {
            for (going& g : running) process::end_all(g.c);
            break;
        }
        while (next < runs.size() && running.size() < jobs) {
            going g{next, {}, clock::now()};
            ran& r = out[next];
            r.started = process::start(opt.command, environment_for(base, opt, runs[next]), runs[next].output, &g.c,
                                       &r.start_error);
            if (r.started) running.push_back(g);
            ++next;
        }
        bool any_ended = false;
        for (std::size_t i = 0; i < running.size();) {
            going& g = running[i];
            ran& r = out[g.index];
            if (process::ended(g.c, &r.status)) {
                any_ended = true;
            } else if (clock::now() - g.started > limit) {
                process::end_all(g.c);
                r.hung = true;
                any_ended = true;
            } else {
                ++i;
                continue;
            }
            running.erase(running.begin() + static_cast<std::ptrdiff_t>(i));
        }
        if (!any_ended) pause_ms(2);
    }
    return out;
}

// A crash that the run's output reports where its exit cannot say it: an
// unhandled exception that wine reports ("Unhandled page fault on read
// access to 0000000000000000"), AddressSanitizer's report ("SEGV on unknown
// address 0x000000000048"), or, when the run did not exit 0, the runtime
// error UndefinedBehaviorSanitizer halted it on ("runtime error: member
// access within null pointer ..."), which end a host with an exit or an
// abort of their own; else empty.
std::string reported_crash(const std::string& output, bool exited_0) {
    std::FILE* f = std::fopen(output.c_str(), "rb");
    if (!f) return "";
    std::string found;
    char line[4096];
    struct mark {
        std::string_view text;
        std::size_t shown_from;  // where the detail starts in it
    };
    const mark marks[] = {{"wine: Unhandled ", 6}, {"ERROR: AddressSanitizer: ", 7}, {": runtime error: ", 2}};
    const std::size_t mark_count = exited_0 ? 2 : 3;
    while (found.empty() && std::fgets(line, sizeof line, f)) {
        for (std::size_t m = 0; m < mark_count; ++m) {
            std::string_view l(line);
            const std::size_t at = l.find(marks[m].text);
            if (at == std::string_view::npos) continue;
            l.remove_prefix(at + marks[m].shown_from);
            l = l.substr(0, std::min({l.find(" at address"), l.find(" (pc "), l.find(" (thread"), l.find_first_of("\r\n")}));
            found = std::string(l);
            break;
        }
    }
    std::fclose(f);
    return found;
}

std::string seconds_text(double s) {
    char t[32];
    std::snprintf(t, sizeof t, "%g", s);
    return t;
}

// ---- outcomes

enum class outcome { clean, crashed, hung, leaked };
const char* name_of(outcome o) {
    switch (o) {
    case outcome::clean: return "clean";
    case outcome::crashed: return "crashed";
    case outcome::hung: return "hung";
    case outcome::leaked: return "leaked";
    }
    return "";
}

struct verdict {
    outcome is = outcome::clean;
    bool exited = false, reached = false;
    std::uint32_t exit = 0;
    std::string detail;
};

// What a run came to; false with *why when its trace cannot be read.
bool judge(const sweep_options& opt, const run& r, const ran& x, const std::string& where, verdict* v,
           std::string* why) {
    if (x.hung) {
        v->is = outcome::hung;
        v->detail = "ran " + seconds_text(opt.timeout) + " s, ended with all it started";
    } else if (const std::string reported = reported_crash(r.output, !x.status.crashed && x.status.code == 0);
               !reported.empty()) {
        v->is = outcome::crashed;
        v->detail = reported;
    } else if (x.status.crashed) {
        v->is = outcome::crashed;
        v->detail = x.status.name;
    } else {
        v->exited = true;
        v->exit = x.status.code;
    }
    recording rec;
    const int read = read_trace(r.trace, &rec, why);
    if (read < 0 && v->is == outcome::clean) return false;
    std::string elsewhere;
    if (read > 0) {
        const recorded_op* answered = first_injected(rec);
        v->reached = answered != nullptr;
        // A host that took another path before it (threads, the time) had
        // another occurrence failed.
        if (answered && export_of(rec, *answered) != where)
            elsewhere = "; the rule answered a call in " +
                        (answered->export_index < 0 ? std::string("no export") : export_of(rec, *answered));
        if (v->is == outcome::clean) {
            const std::vector<std::string> leaks = left_open(rec);
            if (!leaks.empty()) {
                v->is = outcome::leaked;
                v->detail = leaks[0];
                if (leaks.size() > 1) v->detail += " and " + std::to_string(leaks.size() - 1) + " more";
            }
        }
    }
    if (v->is == outcome::clean) v->detail = "exit " + std::to_string(v->exit);
    if (!v->reached && !r.faults.empty()) v->detail += "; the rule answered no call";
    v->detail += elsewhere;
    return true;
}

std::string shell_quoted(const std::string& s, bool always = false) {
    if (!always && !s.empty() && s.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-+./:=@%,") ==
                          std::string::npos)
        return s;
    std::string out = "'";
    for (char c : s) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

std::string reproduce(const sweep_options& opt, const std::string& rule) {
    std::string line = "CANIO_FAULTS=" + shell_quoted(rule, true);
    for (const std::string& a : opt.command) line += " " + shell_quoted(a);
    return line;
}

// A text as a JSON string, with the library's one writer (each byte the
// character of its number, so that paths of the system's ANSI bytes stay
// UTF-8).
void json_string(std::string& out, std::string_view s) {
    const std::size_t at = out.size();
    out.resize(at + s.size() * canio::base::json_bytes_per_byte + 2);
    out.resize(static_cast<std::size_t>(canio::base::json_text(&out[at], s.data(), s.size()) - out.data()));
}

std::string json_line(const sweep_options& opt, const point& p, const verdict& v) {
    std::string l = "{\"rule\":";
    json_string(l, p.rule);
    l += ",\"export\":";
    json_string(l, p.where);
    l += ",\"outcome\":\"";
    l += name_of(v.is);
    l += "\",\"exit\":";
    l += v.exited ? std::to_string(v.exit) : "null";
    l += ",\"detail\":";
    json_string(l, v.detail);
    l += ",\"reached\":";
    l += v.reached ? "true" : "false";
    l += ",\"command\":";
    json_string(l, reproduce(opt, p.rule));
    return l + "}\n";
}

// Removes the runs' files and the directory.
struct work_directory {
    std::string path;
    std::vector<std::string> files;
    ~work_directory() {
        for (const std::string& f : files) std::remove(f.c_str());
        if (!path.empty()) process::remove_directory(path);
    }
    run add(const std::string& name, const std::string& faults) {
        const std::string base = path + process::separator() + name;
        run r{base + ".jsonl", base + ".out", faults};
        files.push_back(r.trace);
        files.push_back(r.output);
        return r;
    }
};

// Shows what a first run wrote, for a first run that failed.
void show_output(const std::string& output) {
    std::FILE* f = std::fopen(output.c_str(), "rb");
    if (!f) return;
    char piece[4096];
    std::size_t n, shown = 0;
    while ((n = std::fread(piece, 1, sizeof piece, f)) > 0 && shown < (64u << 10)) {
        std::fwrite(piece, 1, n, stderr);
        shown += n;
    }
    std::fclose(f);
}

// The first run, twice: its recording in *rec; false after the message.
bool first_runs(const sweep_options& opt, const std::vector<std::string>& base, work_directory& dir, recording* rec) {
    const std::vector<run> runs = {dir.add("first-1", ""), dir.add("first-2", "")};
    const std::vector<ran> done = run_all(opt, base, runs, 1);
    if (process::interrupted()) return false;
    recording second;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const ran& x = done[i];
        if (!x.started) {
            complain(opt.command[0] + ": " + x.start_error);
            return false;
        }
        verdict v;
        std::string why;
        const std::string which = i == 0 ? "the first run" : "the first run made again";
        if (!judge(opt, runs[i], x, "", &v, &why)) {
            complain(which + ": a trace that cannot be read: " + why);
            return false;
        }
        if (v.is != outcome::clean || v.exit != 0) {
            show_output(runs[i].output);
            complain(which + " of the command already fails, with no fault injected: " +
                     (v.is == outcome::clean ? "exit " + std::to_string(v.exit) : std::string(name_of(v.is)) + ", " + v.detail));
            return false;
        }
        if (read_trace(runs[i].trace, i == 0 ? rec : &second, &why) == 0) {
            complain(which + " wrote no trace: the command does not load the canio library (or ended CANIO_TRACE)");
            return false;
        }
    }
    const std::string difference = first_difference(*rec, second);
    if (!difference.empty()) {
        complain("the command is not deterministic: its two first runs part at " + difference +
                 (opt.force ? "; going on with the first run's points (--force)"
                            : "; a rule's nth= would not fail the same occurrence from run to run (--force goes on)"));
        if (!opt.force) return false;
    }
    return true;
}

int sweep_with(const sweep_options& opt) {
    std::vector<std::string> base;
    for (const std::string& v : process::environment()) {
        const std::string name = v.substr(0, v.find('='));
        const std::string value = v.substr(std::min(v.size(), name.size() + 1));
        const bool faults = canio::platform::same_name(name, "CANIO_FAULTS"),
                   replay = canio::platform::same_name(name, "CANIO_REPLAY");
        if ((faults || replay) && !value.empty()) {
            complain(name + " is set: the sweep injects the faults itself and runs the real calls; unset it");
            return exit_usage;
        }
        if (faults || replay || canio::platform::same_name(name, "CANIO_TRACE")) continue;
        base.push_back(v);
    }
    std::FILE* json = nullptr;
    if (!opt.json.empty() && !(json = std::fopen(opt.json.c_str(), "w"))) {
        complain("cannot write " + opt.json + ": " + std::strerror(errno));
        return exit_usage;
    }
    const auto finish_json = [&](int status) {
        const bool written = json && !std::ferror(json);
        if (json && (std::fclose(json) != 0 || !written) && status != exit_usage) {
            complain("cannot write " + opt.json + ": " + std::strerror(errno));
            return exit_usage;
        }
        return status;
    };
    work_directory dir;
    std::string why;
    if (!process::make_directory(&dir.path, &why)) {
        complain(why);
        return finish_json(exit_usage);
    }
    process::catch_interrupts();
    recording first;
    if (!first_runs(opt, base, dir, &first)) {
        if (process::interrupted()) complain("interrupted: the run going was ended");
        return finish_json(exit_usage);
    }

    std::size_t failable_ops = 0;
    const std::vector<point> points = points_of(opt, first, &failable_ops);
    const std::size_t at_once = std::max<std::size_t>(1, std::min<std::size_t>(opt.jobs, points.size()));
    std::printf("canio-trace sweep: %zu %s of %zu operations a rule can fail, %zu %s at a time\n", points.size(),
                points.size() == 1 ? "point" : "points", failable_ops, at_once, at_once == 1 ? "run" : "runs");
    std::fflush(stdout);
    std::vector<run> runs;
    for (std::size_t i = 0; i < points.size(); ++i) runs.push_back(dir.add("point-" + std::to_string(i + 1), points[i].rule));
    const std::vector<ran> done = run_all(opt, base, runs, opt.jobs);
    if (process::interrupted()) {
        complain("interrupted: the runs going were ended");
        return finish_json(exit_usage);
    }

    std::size_t counts[4] = {}, not_reached_clean = 0;
    std::map<std::uint32_t, std::size_t> clean_exits;
    std::string lines, clean_json;
    bool unreadable = false;
    for (std::size_t i = 0; i < points.size(); ++i) {
        verdict v;
        if (!done[i].started) {
            complain(opt.command[0] + ": " + done[i].start_error);
            unreadable = true;
            continue;
        }
        if (!judge(opt, runs[i], done[i], points[i].where, &v, &why)) {
            complain("the run of " + points[i].rule + ": a trace that cannot be read: " + why);
            unreadable = true;
            continue;
        }
        ++counts[static_cast<int>(v.is)];
        if (json) std::fputs(json_line(opt, points[i], v).c_str(), json);
        if (v.is == outcome::clean) {
            ++clean_exits[v.exit];
            not_reached_clean += !v.reached;
            continue;
        }
        char head[16];
        std::snprintf(head, sizeof head, "%-8s ", name_of(v.is));
        lines += head + points[i].rule + "  in " + (points[i].where.empty() ? "no export" : points[i].where) + ": ";
        if (v.is == outcome::leaked) lines += "exit " + std::to_string(v.exit) + ", ";
        lines += v.detail + "\n         " + reproduce(opt, points[i].rule) + "\n";
    }
    std::fputs(lines.c_str(), stdout);
    if (counts[0]) {
        std::string clean = "clean    " + std::to_string(counts[0]) + (counts[0] == 1 ? " point:" : " points:");
        const char* sep = " ";
        for (const auto& [code, n] : clean_exits) {
            clean += sep + std::string("exit ") + std::to_string(code) + (code ? " (the host reported the failure)" : "") +
                     " in " + std::to_string(n);
            sep = ", ";
        }
        if (not_reached_clean) clean += "; in " + std::to_string(not_reached_clean) + " the rule answered no call";
        std::printf("%s\n", clean.c_str());
    }
    const std::size_t faults = counts[1] + counts[2] + counts[3];
    if (points.empty())
        std::printf("canio-trace sweep: no point: the filters leave none\n");
    else if (faults == 0)
        std::printf("canio-trace sweep: every point clean\n");
    else
        std::printf("canio-trace sweep: %zu of %zu points not clean: %zu crashed, %zu hung, %zu leaked\n", faults,
                    points.size(), counts[1], counts[2], counts[3]);
    const int status = finish(unreadable ? exit_usage : faults ? exit_faults : exit_clean);
    return finish_json(status);
}

}  // namespace

int sweep(int argc, char** argv) {
    sweep_options o;
    if (!parse_sweep(argc, argv, &o)) {
        return exit_usage;
    }
    if (o.help) {
        std::fputs("Usage: canio-trace sweep [OPTION]... -- COMMAND [ARG]...\n", stdout);
        std::fputs(sweep_help, stdout);
        return finish(exit_found);
    }
    return sweep_with(o);
}

}  // namespace canio_trace
