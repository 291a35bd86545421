// canio-trace sweep's runs of a host and what each came to: each run has
// CANIO_TRACE set to a file of its own (and CANIO_FAULTS to its point's
// rule), is ended with all it started past the timeout, and is classified
// from its exit, its output and its own trace: crashed, hung, leaked
// (channel instances still open at its end) or clean.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/name_pattern.h"
#include "canio_trace.h"
#include "platform/os.h"
#include "sweep_shared.h"

namespace canio_trace::sweep_detail {

// ---- what a trace says

namespace {

std::string text(canio::trace::text t) { return std::string(t.view()); }

}  // namespace

std::string export_of(const recording& rec, const recorded_op& r) {
    if (r.export_index < 0) return "";
    return text(rec.exports[static_cast<std::size_t>(r.export_index)].e.name);
}

namespace {

// "vcan0a instance 2" for "\\.\vcan0a.2", else the path in quotes.
std::string device_text(std::string_view path) {
    std::string_view name = path;
    if (name.substr(0, canio::base::device_path_start.size()) == canio::base::device_path_start)
        name.remove_prefix(canio::base::device_path_start.size());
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

}  // namespace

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

// ---- running

namespace {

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

}  // namespace

std::vector<ran> run_all(const sweep_options& opt, const std::vector<std::string>& base, const std::vector<run>& runs,
                         unsigned jobs) {
    // The library's monotonic clock, in microseconds (the C++ library's
    // clock would bring its exception support and winpthreads along).
    using canio::platform::os::microseconds;
    struct going {
        std::size_t index;
        process::child c;
        std::uint64_t started;
    };
    std::vector<ran> out(runs.size());
    std::vector<going> running;
    const auto limit = static_cast<std::uint64_t>(opt.timeout * 1e6);  // at most a day
    std::size_t next = 0;
    while (next < runs.size() || !running.empty()) {
        if (process::interrupted()) {
            for (going& g : running) process::end_all(g.c);
            break;
        }
        while (next < runs.size() && running.size() < jobs) {
            going g{next, {}, microseconds()};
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
            } else if (microseconds() - g.started > limit) {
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

namespace {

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

}  // namespace

// ---- outcomes

const char* name_of(outcome o) {
    switch (o) {
    case outcome::clean: return "clean";
    case outcome::crashed: return "crashed";
    case outcome::hung: return "hung";
    case outcome::leaked: return "leaked";
    }
    return "";
}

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

}  // namespace canio_trace::sweep_detail
