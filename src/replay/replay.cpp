#include "replay/replay.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "replay/hex.h"
#include "replay/reader.h"

namespace canio::replay {

namespace {

using platform::handle;
using platform::reg_key;

// A multi-threaded host's seam calls are matched one at a time against the
// one recorded order, so replay takes a lock of its own around each call.
struct state_t {
    std::mutex lock;
    bool active = false;
    std::string name;
    recording rec;
    std::size_t next = 0;        // the next recorded op to match
    std::size_t served = 0;
    bool failed = false;
    std::string first_mismatch;  // one line, for the summary
    // The live values replay handed out, with their recorded paths.
    std::vector<std::pair<handle, std::string>> handles;
    std::vector<std::pair<reg_key, std::string>> keys;
    reg_key next_key = 1;
    std::uint32_t last_tick = 0;
    std::FILE* messages = stderr;
};

// Never destroyed: the summary is printed as the library unloads, after
// the destructors of its static objects may have run.
state_t& state() {
    alignas(state_t) static unsigned char storage[sizeof(state_t)];
    static state_t* s = new (storage) state_t;
    return *s;
}

thread_local std::uint32_t last_error_value = 0;

// Device and registry names are compared as the system compares them,
// without regard to ASCII case.
bool same_name(const std::string& a, const char* b) {
    std::size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (std::size_t i = 0; i < n; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

template <class Value>
const std::string* find(const std::vector<std::pair<Value, std::string>>& table, Value v) {
    for (const auto& entry : table)
        if (entry.first == v) return &entry.second;
    return nullptr;
}

template <class Value>
void forget(std::vector<std::pair<Value, std::string>>* table, Value v) {
    for (auto it = table->begin(); it != table->end(); ++it)
        if (it->first == v) {
            table->erase(it);
            return;
        }
}

// One live call, described for matching and for the mismatch report.
struct live_call {
    op_kind kind;
    std::string text;   // how the report shows it
    bytes input;        // request: the input bytes
};

std::string describe(const op& o) {
    switch (o.kind) {
    case op_kind::reg_open: return "reg_open parent \"" + o.path + "\" path \"" + o.name + "\"";
    case op_kind::reg_enum_key:
        return "reg_enum_key key \"" + o.path + "\" index " + std::to_string(o.index) + " size " +
               std::to_string(o.size);
    case op_kind::reg_query_value:
        return "reg_query_value key \"" + o.path + "\" name \"" + o.name + "\" size " + std::to_string(o.size);
    case op_kind::reg_close: return "reg_close key \"" + o.path + "\"";
    case op_kind::open: return "open \"" + o.path + "\"";
    case op_kind::request:
        return "request \"" + o.path + "\" code " + hex_number(o.code) + " in_len " + std::to_string(o.in_len) +
               " out_len " + std::to_string(o.out_len);
    case op_kind::close: return "close \"" + o.path + "\"";
    case op_kind::tick: return "tick";
    case op_kind::alloc:
    case op_kind::release: break;
    }
    return op_name(o.kind);
}

bytes text_bytes(const std::string& s) { return bytes(s.begin(), s.end()); }

void say(state_t& s, const std::string& message) {
    (void)std::fputs(message.c_str(), s.messages);
    (void)std::fflush(s.messages);
}

// Records the first mismatch and prints it: which export and which call,
// both sides, and a hex diff of where they part.
void mismatch(state_t& s, const live_call& call, const op* expected) {
    s.failed = true;
    std::string where, report;
    if (expected) {
        where = "line " + std::to_string(expected->line);
        if (expected->export_index >= 0) {
            const export_call& e = s.rec.exports[static_cast<std::size_t>(expected->export_index)];
            where += ", in " + e.name + " (export line " + std::to_string(e.line) + ")";
        } else {
            where += ", outside any export";
        }
        std::string recorded = describe(*expected);
        report = "  recorded: " + recorded + "\n  this run: " + call.text + "\n";
        if (recorded == call.text && call.kind == op_kind::request)
            report += "input bytes: " + hex_diff(expected->in, call.input);
        else
            report += "call: " + hex_diff(text_bytes(recorded), text_bytes(call.text));
    } else {
        report = "  recorded: nothing more\n  this run: " + call.text + "\n";
    }
    where = expected ? "at " + where : "past the end of the recording";
    s.first_mismatch = "op " + std::to_string(s.served + 1) + " (" + call.text + ") " + where;
    std::string message = "canio replay: " + s.name + ": call " + std::to_string(s.served + 1) +
                          (expected ? " differs from the recording " : " goes ") + where + "\n" + report +
                          "canio replay: this call and every later one fail with error 31 (ERROR_GEN_FAILURE)\n";
    say(s, message);
}

// The next recorded op when it is of the call's kind and `matches` it;
// null (the mismatch reported) otherwise, or when replay already failed.
template <class Match>
const op* take(state_t& s, const live_call& call, Match matches) {
    if (!s.active || s.failed) return nullptr;
    while (s.next < s.rec.ops.size() &&
           (s.rec.ops[s.next].kind == op_kind::alloc || s.rec.ops[s.next].kind == op_kind::release))
        ++s.next;
    const op* expected = s.next < s.rec.ops.size() ? &s.rec.ops[s.next] : nullptr;
    if (!expected || expected->kind != call.kind || !matches(*expected)) {
        mismatch(s, call, expected);
        return nullptr;
    }
    ++s.next;
    ++s.served;
    last_error_value = expected->last_error;
    return expected;
}

void failed_call() { last_error_value = mismatch_error; }

std::string quoted(const char* s) { return std::string("\"") + s + "\""; }

const std::string& key_path(state_t& s, reg_key key) {
    static const std::string root, unknown = "(a key replay did not open)";
    if (key == platform::reg_root) return root;
    const std::string* p = find(s.keys, key);
    return p ? *p : unknown;
}

const std::string& handle_path(state_t& s, handle h) {
    static const std::string unknown;
    const std::string* p = find(s.handles, h);
    return p ? *p : unknown;
}

handle replay_open(const char* path) noexcept {
    auto& s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    live_call call{op_kind::open, "open " + quoted(path), {}};
    const op* o = take(s, call, [&](const op& r) { return same_name(r.path, path); });
    if (!o) return failed_call(), platform::invalid_handle;
    if (o->handle != platform::invalid_handle) {
        forget(&s.handles, o->handle);
        s.handles.emplace_back(o->handle, o->path);
    }
    return o->handle;
}

bool replay_control(handle h, std::uint32_t code, const void* in, std::uint32_t in_len, void* out,
                    std::uint32_t out_len, std::uint32_t* returned) noexcept {
    auto& s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    const std::string& path = handle_path(s, h);
    live_call call{op_kind::request,
                   "request \"" + path + "\" code " + hex_number(code) + " in_len " + std::to_string(in_len) +
                       " out_len " + std::to_string(out_len),
                   {}};
    if (in && in_len > 0) {
        const auto* b = static_cast<const std::uint8_t*>(in);
        call.input.assign(b, b + in_len);
    }
    const op* o = take(s, call, [&](const op& r) {
        return same_name(r.path, path.c_str()) && r.code == code && r.in_len == in_len && r.out_len == out_len &&
               r.in == call.input;
    });
    if (returned) *returned = 0;
    if (!o) return failed_call(), false;
    // out_len matched, so the recorded bytes are exactly the buffer's size.
    if (out && o->has_out) std::memcpy(out, o->out.data(), o->out.size());
    if (returned) *returned = o->returned;
    return o->ok;
}

void replay_close(handle h) noexcept {
    auto& s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    std::string path = handle_path(s, h);
    live_call call{op_kind::close, "close " + quoted(path.c_str()), {}};
    if (take(s, call, [&](const op& r) { return same_name(r.path, path.c_str()); })) forget(&s.handles, h);
    else failed_call();
}

std::uint32_t replay_last_error() noexcept { return last_error_value; }

std::uint32_t replay_reg_open(reg_key parent, const char* path, reg_key* out) noexcept {
    auto& s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    const std::string& parent_path = key_path(s, parent);
    live_call call{op_kind::reg_open, "reg_open parent " + quoted(parent_path.c_str()) + " path " + quoted(path), {}};
    const op* o = take(s, call, [&](const op& r) { return same_name(r.path, parent_path.c_str()) && same_name(r.name, path); });
    if (!o) return failed_call(), mismatch_error;
    if (o->result == 0) {
        reg_key key = s.next_key++;
        s.keys.emplace_back(key, o->key_path);
        *out = key;
    }
    return o->result;
}

std::uint32_t replay_reg_enum_key(reg_key key, std::uint32_t index, char* name, std::uint32_t size) noexcept {
    auto& s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    const std::string& path = key_path(s, key);
    live_call call{op_kind::reg_enum_key,
                   "reg_enum_key key " + quoted(path.c_str()) + " index " + std::to_string(index) + " size " +
                       std::to_string(size),
                   {}};
    const op* o = take(s, call, [&](const op& r) {
        return same_name(r.path, path.c_str()) && r.index == index && r.size == size;
    });
    if (!o) return failed_call(), mismatch_error;
    // The reader made sure the name and its terminator fit `size` bytes.
    if (o->result == 0 && name) std::memcpy(name, o->name.c_str(), o->name.size() + 1);
    return o->result;
}

std::uint32_t replay_reg_query_value(reg_key key, const char* name, void* data, std::uint32_t* size) noexcept {
    auto& s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    const std::string& path = key_path(s, key);
    live_call call{op_kind::reg_query_value,
                   "reg_query_value key " + quoted(path.c_str()) + " name " + quoted(name) + " size " +
                       std::to_string(*size),
                   {}};
    const op* o = take(s, call, [&](const op& r) {
        return same_name(r.path, path.c_str()) && same_name(r.name, name) && r.size == *size;
    });
    if (!o) return failed_call(), mismatch_error;
    // The reader made sure the data is no longer than the size given.
    if (o->result == 0 && data && !o->out.empty()) std::memcpy(data, o->out.data(), o->out.size());
    *size = o->returned_size;
    return o->result;
}

void replay_reg_close(reg_key key) noexcept {
    auto& s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    std::string path = key_path(s, key);
    live_call call{op_kind::reg_close, "reg_close key " + quoted(path.c_str()), {}};
    if (take(s, call, [&](const op& r) { return same_name(r.path, path.c_str()); })) forget(&s.keys, key);
    else failed_call();
}

std::uint32_t replay_tick() noexcept {
    auto& s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    const op* o = take(s, live_call{op_kind::tick, "tick", {}}, [](const op&) { return true; });
    if (o) s.last_tick = static_cast<std::uint32_t>(o->value);
    return s.last_tick;
}

// The heap stays the system's (alloc and release lines are not replayed);
// platform::allocate would come back to this table.
void* replay_allocate(std::size_t size) noexcept { return platform::native::allocate(size); }
void replay_release(void* p) noexcept { platform::native::release(p); }

constexpr platform::backend table = {
    replay_open,         replay_control,  replay_close,        replay_last_error, replay_reg_open,
    replay_reg_enum_key, replay_reg_query_value, replay_reg_close, replay_tick,   replay_allocate,
    replay_release,
};

}  // namespace

const platform::backend* start_recording(recording rec, std::string name, std::FILE* messages) noexcept {
    auto& s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    s.name = std::move(name);
    s.rec = std::move(rec);
    s.messages = messages;
    s.next = s.served = 0;
    s.failed = false;
    s.first_mismatch.clear();
    s.handles.clear();
    s.keys.clear();
    s.next_key = 1;
    s.last_tick = 0;
    s.active = true;
    return &table;
}

const platform::backend* start(const char* path) noexcept {
    recording rec;
    std::string error;
    if (!load_recording(path, &rec, &error)) {
        {
            auto& s = state();
            std::lock_guard<std::mutex> hold(s.lock);
            s.active = false;
        }
        std::string message = "canio replay: " + error + "; replay is off\n";
        (void)std::fputs(message.c_str(), stderr);
        (void)std::fflush(stderr);
        return nullptr;
    }
    return start_recording(std::move(rec), path, stderr);
}

void finish() noexcept {
    auto& s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    if (!s.active) return;
    std::size_t recorded = 0;
    for (const op& o : s.rec.ops) recorded += o.kind != op_kind::alloc && o.kind != op_kind::release;
    std::string message = "canio replay: " + s.name + ": " + std::to_string(s.served) + " of " +
                          std::to_string(recorded) + " recorded ops served; first mismatch: " +
                          (s.failed ? s.first_mismatch : "none") + "; " + std::to_string(recorded - s.served) +
                          " ops left unused\n";
    say(s, message);
    s.active = false;
    s.rec = recording{};
}

}  // namespace canio::replay
