// canio-trace --trace-event OUT.json: the trace as a timeline in the Trace
// Event Format, which trace viewers open. Each session is a process of its
// own (its pid, or another number when an earlier session of the file had
// that pid), each thread a track named by thread_name metadata; each export
// call is a complete event ("X") over its start and duration, and the ops it
// made are complete events nested in its span. The trace gives an op no
// time of its own, so a call's ops share its span in their order. An event's
// args are its trace line itself (the export's arguments, result and last
// error; an op's decoded fields and answer). Calls that failed by their
// export's result convention, ops that failed (not the misses every session
// has) and injected answers carry "failed" and "injected" in their category
// and name. Session
// starts, lost lines and ops made outside any export call are instant
// events ("i") of the process.
//
// The file is written beside OUT under a temporary name and put in its
// place only once whole, so that a run that fails leaves no partial file.
#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "canio_trace.h"
#include "trace/json.h"

namespace canio_trace {

namespace {

using canio::trace::op;
using canio::trace::text_buffer;

// Microseconds with three decimals from nanoseconds.
std::string microseconds(std::uint64_t ns) {
    char text[32];
    std::snprintf(text, sizeof text, "%llu.%03llu", static_cast<unsigned long long>(ns / 1000),
                  static_cast<unsigned long long>(ns % 1000));
    return text;
}

std::string json_string(std::string_view s) {
    text_buffer b;
    canio::trace::json::text(b, s);
    return view(b);
}

// The Trace Event Format's keys (not the trace's).
namespace event_key {
constexpr char phase[] = "ph", name[] = "name", category[] = "cat", pid[] = "pid", tid[] = "tid", ts[] = "ts",
               dur[] = "dur", args[] = "args", scope[] = "s";
}

// "KEY":VALUE, and ,"KEY":VALUE.
std::string member(const char* key, const std::string& value) { return "\"" + std::string(key) + "\":" + value; }
std::string more(const char* key, const std::string& value) { return "," + member(key, value); }

}  // namespace

struct timeline::state {
    std::string out, partial;
    std::FILE* file = nullptr;
    bool first = true, failed = false;
    std::set<std::uint64_t> pids;    // used by the file's sessions
    std::uint64_t pid = 0;           // the session's
    bool in_session = false;
    std::set<std::uint64_t> threads;  // named in this session
    std::map<std::uint64_t, std::uint64_t> thread_end;  // each thread's last call's end, in ns
    std::uint64_t last_ns = 0;        // the session's latest time, for instants
};

timeline::timeline(const std::string& out) : s_(new state) {
    s_->out = out;
    s_->partial = out + ".partial";
}

timeline::~timeline() {
    abandon();
    delete s_;
}

bool timeline::open() {
    s_->file = std::fopen(s_->partial.c_str(), "wb");
    if (!s_->file) return false;
    write("{\"displayTimeUnit\":\"ms\",\"traceEvents\":[\n");
    return !s_->failed;
}

void timeline::write(std::string_view text) {
    if (!s_->file || s_->failed) return;
    if (std::fwrite(text.data(), 1, text.size(), s_->file) != text.size()) s_->failed = true;
}

void timeline::event(const std::string& body) {
    write(s_->first ? "" : ",\n");
    s_->first = false;
    write("{");
    write(body);
    write("}");
}

std::string timeline::where(std::uint64_t tid) const {
    return member(event_key::pid, std::to_string(s_->pid)) + more(event_key::tid, std::to_string(tid));
}

void timeline::instant(const std::string& name, const std::string& args) {
    event(member(event_key::phase, "\"i\"") + more(event_key::scope, "\"p\"") + more(event_key::name, json_string(name)) +
          more(event_key::category, "\"session\"") + "," + where(0) + more(event_key::ts, microseconds(s_->last_ns)) +
          more(event_key::args, args));
}

void timeline::session(const canio::replay::session_line& line, const std::string& text) {
    // A pid an earlier session of the file had: the next one free above it.
    std::uint64_t pid = line.pid;
    while (!s_->pids.insert(pid).second) ++pid;
    s_->pid = pid;
    s_->in_session = true;
    s_->threads.clear();
    s_->thread_end.clear();
    s_->last_ns = 0;
    const std::string name = "canio " + std::string(line.system.view());
    event(member(event_key::phase, "\"M\"") + more(event_key::name, "\"process_name\"") + "," + where(0) +
          more(event_key::ts, "0") + more(event_key::args, "{" + member(event_key::name, json_string(name)) + "}"));
    instant("session start", text);
}

void timeline::name_thread(std::uint64_t tid) {
    if (!s_->threads.insert(tid).second) return;
    event(member(event_key::phase, "\"M\"") + more(event_key::name, "\"thread_name\"") + "," + where(tid) +
          more(event_key::ts, "0") +
          more(event_key::args, "{" + member(event_key::name, json_string("thread " + std::to_string(tid))) + "}"));
}

void timeline::unit(const canio_trace::unit& u, const std::vector<std::size_t>& chosen) {
    if (!s_->in_session) return;
    if (!u.is_export) {
        for (std::size_t i : chosen) instant(std::string(canio::trace::info(u.ops[i].kind).name), u.op_lines[i]);
        return;
    }
    const std::uint64_t tid = u.call.thread;
    name_thread(tid);
    // A thread's calls and a call's ops neither touch nor overlap: the trace
    // counts whole microseconds, so a call may last 0 and the next one start
    // in the same microsecond. A call starts 1 ns after the thread's last one
    // ended at the earliest, and lasts 2 ns an op and 1 more at least, so
    // that each op has a span of its own with a gap after it.
    const std::uint64_t n = chosen.size();
    std::uint64_t& thread_end = s_->thread_end[tid];
    std::uint64_t start = u.call.start_us * 1000, span = u.call.dur_us * 1000;
    if (start <= thread_end && thread_end != 0) start = thread_end + 1;
    if (span < 2 * n + 1) span = 2 * n + 1;
    thread_end = start + span;
    std::string name(u.call.name.view()), category = "export";
    if (u.call_failed) {
        name += " (failed)";
        category += ",failed";
    }
    event(member(event_key::phase, "\"X\"") + more(event_key::name, json_string(name)) +
          more(event_key::category, json_string(category)) + "," + where(tid) + more(event_key::ts, microseconds(start)) +
          more(event_key::dur, microseconds(span)) + more(event_key::args, u.call_line));
    // The chosen ops share the call's span in their order, each inside it
    // with a gap after it.
    for (std::uint64_t k = 0; k < n; ++k) {
        const std::size_t i = chosen[k];
        const op& o = u.ops[i];
        const std::uint64_t from = start + span * k / n, to = start + span * (k + 1) / n - 1;
        std::string op_name = o.kind == canio::trace::op_kind::request ? std::string(o.name.view())
                                                                       : std::string(canio::trace::info(o.kind).name);
        std::string op_category = canio::trace::info(o.kind).name;
        if (u.injected[i]) {
            op_name += " (injected)";
            op_category += ",injected";
        }
        if (canio::trace::failed(o) && !canio::trace::routine_miss(o)) {
            op_name += " (failed)";
            op_category += ",failed";
        }
        event(member(event_key::phase, "\"X\"") + more(event_key::name, json_string(op_name)) +
              more(event_key::category, json_string(op_category)) + "," + where(tid) +
              more(event_key::ts, microseconds(from)) + more(event_key::dur, microseconds(to - from)) +
              more(event_key::args, u.op_lines[i]));
    }
    if (start + span > s_->last_ns) s_->last_ns = start + span;
}

void timeline::lost(std::uint64_t lines, const std::string& text) {
    if (s_->in_session) instant("lost " + std::to_string(lines) + " lines", text);
}

std::string timeline::commit() {
    write("\n]}\n");
    std::FILE* f = s_->file;
    s_->file = nullptr;
    const bool written = !s_->failed && std::fflush(f) == 0 && !std::ferror(f);
    const bool closed = std::fclose(f) == 0;
    if (!written || !closed) {
        std::remove(s_->partial.c_str());
        return "cannot write " + s_->partial;
    }
    if (!replace_file(s_->partial.c_str(), s_->out.c_str())) {
        std::remove(s_->partial.c_str());
        return "cannot put " + s_->partial + " in the place of " + s_->out;
    }
    return {};
}

void timeline::abandon() {
    if (!s_->file) return;
    std::fclose(s_->file);
    s_->file = nullptr;
    std::remove(s_->partial.c_str());
}

}  // namespace canio_trace
