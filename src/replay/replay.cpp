#include "replay/replay.h"

#include <atomic>
#include <cstring>
#include <new>

#include "base/handle_table.h"
#include "base/quoted.h"
#include "base/messages.h"
#include "platform/os.h"
#include "platform/platform.h"
#include "platform/spin_lock.h"
#include "replay/orders.h"
#include "replay/reader.h"
#include "trace/hex.h"
#include "trace/json.h"

namespace canio::replay {

namespace {

using platform::handle;
using platform::reg_key;
using trace::text;
using trace::text_of;
using trace::text_buffer;

// The order of each handle replay handed out, and the path of each key, as
// recorded.
using live_handles = base::handle_table<handle, std::uint32_t>;
using live_keys = base::handle_table<reg_key, text>;

// Handles replay hands out when a recorded one is live already: threads that
// interleave otherwise than the recording may hold two handles that had the
// same value one after the other.
constexpr handle first_spare_handle = 0x7ca0000000000000u;

struct state_t {
    // The seam's calls are served one at a time.
    platform::spin_lock lock;
    std::atomic<bool> started{false}, loaded{false}, failed{false};
    text_buffer name;
    platform::os::file messages = platform::os::no_file;
    // Messages to the standard error, closed as replay started: none.
    bool quiet = false;
    recording rec;
    orders recorded_orders;
    live_handles handles;
    live_keys keys;
    reg_key next_key = 1;
    handle next_spare = first_spare_handle;
    std::uint32_t last_tick = 0;
    std::atomic<std::uint64_t> served{0};
    std::atomic<std::uint64_t> recorded{0};
    // The first mismatch in one line, for the summary (which may be printed
    // as the process ends, without the lock).
    char first_mismatch[512] = {};
    std::atomic<std::size_t> first_mismatch_size{0};
};

// Made when replay starts and never destroyed: a thread may still be in a
// replayed call while the process exits.
alignas(state_t) unsigned char state_storage[sizeof(state_t)];
state_t* the_state = nullptr;

void say(const state_t& s, std::string_view message) {
    if (!s.quiet) base::say(message, s.messages);
}

// "… error 31 (ERROR_GEN_FAILURE)".
void mismatch_error_text(text_buffer& out) { trace::error_text(out, mismatch_error); }

// Sorts the recorded ops into their orders, and counts them for the summary
// (which may be printed without the lock). False when there is no memory.
bool build_orders(state_t& s) {
    if (!s.recorded_orders.build(s.rec)) return false;
    s.recorded = s.recorded_orders.size();
    return true;
}

// The recording is read at the first call, under the lock. False once replay
// cannot serve anything.
bool ready(state_t& s) {
    if (s.failed.load(std::memory_order_relaxed)) return false;
    if (s.loaded.load(std::memory_order_relaxed)) return true;
    text_buffer why;
    bool ok = load_recording(s.name.data(), &s.rec, &why);
    if (ok && !build_orders(s)) {
        why.clear();
        base::escaped(why, s.name.view());
        why += ": no memory to keep the recording";
        ok = false;
    }
    if (!ok) {
        s.failed = true;
        text_buffer message;
        message += "canio replay: ";
        message += why.view();
        message += "; no call reaches the system: each fails with ";
        mismatch_error_text(message);
        message += '\n';
        say(s, message.failed() ? std::string_view("canio replay: the recording cannot be used\n") : message.view());
        return false;
    }
    if (s.rec.torn_line != 0) {
        text_buffer message;
        message += "canio replay: ";
        base::escaped(message, s.name.view());
        message += ':';
        trace::json::unsigned_integer(message, s.rec.torn_line);
        message += ": a line cut short, taken as lost: the call it cut short is not replayed\n";
        if (!message.failed()) say(s, message.view());
    }
    s.loaded = true;
    return true;
}

// Replay fails from here on: the call and every later one.
void fail_call() { platform::native::set_last_error(mismatch_error); }

void keep_first_mismatch(state_t& s, std::string_view line) {
    const std::size_t n = line.size() < sizeof s.first_mismatch ? line.size() : sizeof s.first_mismatch;
    std::memcpy(s.first_mismatch, line.data(), n);
    s.first_mismatch_size.store(n, std::memory_order_release);
}

// Reports the first call replay cannot serve: which call and where, both
// sides, and where they part; then fails it and every later one.
void mismatch(state_t& s, const trace::op& live, const recorded_op* expected, const char* reason = nullptr) {
    s.failed = true;
    const std::uint64_t call = s.served.load(std::memory_order_relaxed) + 1;
    text_buffer this_run, place, report;
    trace::describe(this_run, live);
    if (expected) where(place, s.rec, *expected);

    report += "canio replay: ";
    base::escaped(report, s.name.view());
    report += ": call ";
    trace::json::unsigned_integer(report, call);
    if (reason) {
        report += " cannot be served from ";
        report += place.view();
        report += ": ";
        report += reason;
        report += "\n  this run: ";
        report += this_run.view();
        report += '\n';
    } else {
        if (expected) {
            report += " differs from the recording at ";
            report += place.view();
        } else {
            report += " goes past the end of what the recording holds for it";
        }
        report += '\n';
        trace::compare(report, "recorded", expected ? &expected->o : nullptr, "this run", &live);
    }
    report += "canio replay: this call and every later one fail with ";
    mismatch_error_text(report);
    report += '\n';
    say(s, report.failed() ? std::string_view("canio replay: a call differs from the recording\n") : report.view());

    text_buffer summary;
    summary += "op ";
    trace::json::unsigned_integer(summary, call);
    summary += " (";
    summary += this_run.view();
    summary += ") ";
    if (expected) {
        summary += "at ";
        summary += place.view();
    } else {
        summary += "past the end of the recording";
    }
    keep_first_mismatch(s, summary.view());
}

// The next recorded op of the live call's order when it agrees with the
// call; null (the mismatch reported, the thread's last error set) otherwise,
// or when replay cannot serve. Serving sets the thread's last error to the
// recorded one.
const recorded_op* take(state_t& s, const trace::op& live) {
    if (!ready(s)) return fail_call(), nullptr;
    const std::uint32_t order = s.recorded_orders.of(live.kind, live.path.view());
    const recorded_op* expected = s.recorded_orders.next(order);
    if (!expected || !trace::matches(expected->o, live)) {
        mismatch(s, live, expected);
        return fail_call(), nullptr;
    }
    s.recorded_orders.take(order);
    s.served.fetch_add(1, std::memory_order_relaxed);
    platform::native::set_last_error(static_cast<std::uint32_t>(expected->o.last_error));
    return expected;
}

state_t& state() { return *the_state; }

text key_path(const state_t& s, reg_key key) {
    if (key == platform::reg_root) return {};
    if (const text* path = s.keys.find(key)) return *path;
    return text_of("(a key replay did not open)");
}

handle replay_open(const char* path) noexcept {
    state_t& s = state();
    platform::spin_guard held(s.lock);
    trace::op live;
    live.kind = op_kind::open;
    live.path = text_of(path);
    const recorded_op* r = take(s, live);
    if (!r) return platform::invalid_handle;
    handle h = r->o.handle;
    if (h == platform::invalid_handle) return h;
    if (s.handles.find(h)) h = s.next_spare++;
    if (!s.handles.put(h, s.recorded_orders.of(op_kind::open, live.path.view()))) {
        mismatch(s, live, r, "no memory to keep the handle");
        return fail_call(), platform::invalid_handle;
    }
    return h;
}

// The path, as recorded, of the device a handle was opened on; a handle
// replay did not hand out is the one the recording saw without a path.
text handle_path(const state_t& s, handle h) {
    const std::uint32_t* order = s.handles.find(h);
    return s.recorded_orders.path(order ? *order : s.recorded_orders.of(op_kind::request, ""));
}

bool replay_control(handle h, std::uint32_t code, const void* in, std::uint32_t in_len, void* out,
                    std::uint32_t out_len, std::uint32_t* returned) noexcept {
    state_t& s = state();
    platform::spin_guard held(s.lock);
    if (returned) *returned = 0;
    trace::op live;
    live.kind = op_kind::request;
    live.handle = h;
    if (ready(s)) live.path = handle_path(s, h);
    live.code = code;
    const request_info* request = find_request(code);
    live.name = text_of(request ? request->name : "unknown");
    live.in_len = in_len;
    live.out_len = out_len;
    live.in = trace::data{static_cast<const std::uint8_t*>(in), in ? in_len : 0, in != nullptr};
    const recorded_op* r = take(s, live);
    if (!r) return false;
    if (r->o.out_lost) {
        mismatch(s, live, r, "the recording did not keep what this request wrote into its output");
        return fail_call(), false;
    }
    // A call recorded with one buffer wrote its runs over the input: a live
    // call with two gets the input in its output first (the reader checked
    // that out_len is within in_len, which matched).
    if (out && r->o.one_buffer && in && in != out) std::memmove(out, in, out_len);
    // The reader checked every run against out_len, which matched.
    if (out)
        for (std::uint32_t i = 0; i < r->o.out.count; ++i) {
            const trace::change& c = r->o.out.runs[i];
            std::memcpy(static_cast<std::uint8_t*>(out) + c.offset, c.bytes, c.size);
        }
    if (returned) *returned = static_cast<std::uint32_t>(r->o.returned);
    return r->o.ok;
}

void replay_close(handle h) noexcept {
    state_t& s = state();
    platform::spin_guard held(s.lock);
    trace::op live;
    live.kind = op_kind::close;
    live.handle = h;
    if (ready(s)) live.path = handle_path(s, h);
    if (take(s, live)) s.handles.erase(h);
}

std::uint32_t replay_last_error() noexcept { return platform::native::last_error(); }

std::uint32_t replay_reg_open(reg_key parent, const char* path, reg_key* out) noexcept {
    state_t& s = state();
    platform::spin_guard held(s.lock);
    trace::op live;
    live.kind = op_kind::reg_open;
    live.parent_path = key_path(s, parent);
    live.path = text_of(path);
    const recorded_op* r = take(s, live);
    if (!r) return mismatch_error;
    if (r->o.result == 0) {
        const reg_key key = s.next_key++;
        if (!s.keys.put(key, r->o.key_path)) {
            mismatch(s, live, r, "no memory to keep the key");
            return fail_call(), mismatch_error;
        }
        *out = key;
    }
    return static_cast<std::uint32_t>(r->o.result);
}

std::uint32_t replay_reg_enum_key(reg_key key, std::uint32_t index, char* name, std::uint32_t size) noexcept {
    state_t& s = state();
    platform::spin_guard held(s.lock);
    trace::op live;
    live.kind = op_kind::reg_enum_key;
    live.key_path = key_path(s, key);
    live.index = index;
    live.size = size;
    const recorded_op* r = take(s, live);
    if (!r) return mismatch_error;
    // The reader made sure the name and its terminator fit `size` bytes.
    if (r->o.result == 0 && name) {
        if (r->o.name.size) std::memcpy(name, r->o.name.data, r->o.name.size);
        name[r->o.name.size] = 0;
    }
    return static_cast<std::uint32_t>(r->o.result);
}

std::uint32_t replay_reg_query_value(reg_key key, const char* name, void* data, std::uint32_t* size) noexcept {
    state_t& s = state();
    platform::spin_guard held(s.lock);
    trace::op live;
    live.kind = op_kind::reg_query_value;
    live.key_path = key_path(s, key);
    live.name = text_of(name);
    live.size = *size;
    const recorded_op* r = take(s, live);
    if (!r) return mismatch_error;
    // The reader made sure the data is no longer than the size given.
    if (r->o.result == 0 && data && r->o.value.size) std::memcpy(data, r->o.value.bytes, r->o.value.size);
    *size = static_cast<std::uint32_t>(r->o.returned_size);
    return static_cast<std::uint32_t>(r->o.result);
}

void replay_reg_close(reg_key key) noexcept {
    state_t& s = state();
    platform::spin_guard held(s.lock);
    trace::op live;
    live.kind = op_kind::reg_close;
    live.key_path = key_path(s, key);
    if (take(s, live)) s.keys.erase(key);
}

std::uint32_t replay_tick() noexcept {
    state_t& s = state();
    platform::spin_guard held(s.lock);
    trace::op live;
    live.kind = op_kind::tick;
    if (const recorded_op* r = take(s, live)) s.last_tick = static_cast<std::uint32_t>(r->o.tick);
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

// Back to the state before start, giving back the memory.
void reset(state_t& s) {
    s.rec = recording{};
    s.recorded_orders.clear();
    s.handles.reset();
    s.keys.reset();
    s.name = text_buffer{};
    s.next_key = 1;
    s.next_spare = first_spare_handle;
    s.last_tick = 0;
    s.served = 0;
    s.recorded = 0;
    s.first_mismatch_size = 0;
    s.loaded = false;
    s.failed = false;
}

state_t& fresh_state(std::string_view name, platform::os::file messages) {
    if (!the_state) the_state = new (state_storage) state_t;
    state_t& s = *the_state;
    (void)platform::os::hold_over_fork(s.lock);
    platform::spin_guard held(s.lock);
    reset(s);
    s.name += name;
    s.name += '\0';  // a C string for the file's open
    s.name.resize_down(s.name.size() - 1);
    s.messages = messages;
    s.quiet = messages == platform::os::no_file && !platform::os::standard_error_open();
    if (s.name.failed()) s.failed = true;
    s.started = true;
    return s;
}

// The summary, made on the stack: as the process ends no memory may be taken.
void summary(const state_t& s) {
    trace::fixed_text<1024> m;
    m += "canio replay: ";
    base::escaped(m, s.name.view());
    if (!s.loaded.load(std::memory_order_acquire)) {
        m += s.failed.load(std::memory_order_relaxed) ? ": the recording could not be used; no call was served\n"
                                                      : ": no call was made\n";
        say(s, m.view());
        return;
    }
    const std::uint64_t served = s.served.load(std::memory_order_relaxed);
    const std::uint64_t recorded = s.recorded.load(std::memory_order_relaxed);
    m += ": ";
    m.number(served);
    m += " of ";
    m.number(recorded);
    m += " recorded ops served; first mismatch: ";
    const std::size_t n = s.first_mismatch_size.load(std::memory_order_acquire);
    m += n ? std::string_view(s.first_mismatch, n) : std::string_view("none");
    m += "; ";
    m.number(recorded - served);
    m += " ops left unused\n";
    say(s, m.view());
}

}  // namespace

const platform::backend* start(const char* path) noexcept {
    fresh_state(path, platform::os::no_file);
    return &table;
}

const platform::backend* start_recording(recording&& rec, std::string_view name, platform::os::file messages) noexcept {
    state_t& s = fresh_state(name, messages);
    platform::spin_guard held(s.lock);
    s.rec = static_cast<recording&&>(rec);
    if (build_orders(s)) s.loaded = true;
    else s.failed = true;
    return &table;
}

void finish() noexcept {
    if (!the_state || !the_state->started) return;
    state_t& s = *the_state;
    platform::spin_guard held(s.lock);
    if (!s.started) return;
    summary(s);
    s.started = false;
    reset(s);
    s.failed = true;  // a call after the end is served by nothing
}

void finish_at_exit() noexcept {
    if (!the_state || !the_state->started.exchange(false)) return;
    summary(*the_state);
}

bool active() noexcept { return the_state && the_state->started; }

}  // namespace canio::replay
