// The fault table: in front of the table in use, it answers the calls its
// rules pick and passes every other one on. Each rule counts the calls it
// matches over the whole process (atomically, whatever the threads), and
// the first rule in order that answers a call gives its error. It lives in
// static storage; only the handles on paths that path= names are kept on
// the private heap. Nothing exists while CANIO_FAULTS is unset.
#include "faults/faults.h"

#include <atomic>
#include <cstring>

#include <new>

#include "base/answers.h"
#include "base/handle_table.h"
#include "base/messages.h"
#include "base/quoted.h"
#include "faults/rules.h"
#include "platform/platform.h"
#include "platform/spin_lock.h"

namespace canio::faults {
namespace {

using platform::handle;
using platform::reg_key;

using base::unserved_error;

enum phase : int { unread, ready, unusable };

// For each handle open on a path that path= names: the request rules whose
// path= matched its path, one bit each.
using path_handles = base::handle_table<handle, std::uint32_t>;

struct state_t {
    platform::spin_lock lock;  // the reading of the rules, and the handles
    std::atomic<int> phase{unread};
    std::atomic<bool> installed{false};
    const platform::backend* inner = nullptr;
    char text[max_rules_text + 1] = {};
    std::size_t text_size = 0;
    std::atomic<std::uint64_t> matched[max_rules] = {};
    std::atomic<std::uint64_t> answered[max_rules] = {};
    // The standard error was closed as the rules came: messages go nowhere.
    bool quiet = false;
};

constinit state_t state;
// The rules apart from the state: their defaults are not all zero, and the
// state's zeros then take no room in the library's file.
constinit rule_set state_rules;
// Made at the first start and never destroyed: a thread may still be in a
// call while the process exits.
alignas(path_handles) unsigned char handles_storage[sizeof(path_handles)];
path_handles* handles = nullptr;

const platform::backend& inner() { return *state.inner; }

void say(std::string_view text) {
    if (!state.quiet) base::say(text);
}

// One message, after which no call reaches the system. Under the lock.
void give_up(std::string_view why) {
    message m;
    m += "canio faults: ";
    m += why;
    m += "; no call reaches the system: each fails with error ";
    m.number(unserved_error);
    m += " (";
    m += platform::error_name(unserved_error);
    m += ")\n";
    say(m.view());
    state.phase.store(unusable, std::memory_order_release);
}

// Under the lock.
void read_now() {
    message why;
    if (read_rules(std::string_view(state.text, state.text_size), &state_rules, why))
        state.phase.store(ready, std::memory_order_release);
    else
        give_up(why.view());
}

// The rules are read at the first call. False once they cannot be used.
bool usable() {
    const int p = state.phase.load(std::memory_order_acquire);
    if (p != unread) return p == ready;
    platform::spin_guard held(state.lock);
    if (state.phase.load(std::memory_order_relaxed) == unread) read_now();
    return state.phase.load(std::memory_order_relaxed) == ready;
}

// The thread's mark for the tracer: its last call was answered here.
void mark(bool answered) { base::mark_answered(answered); }

// The answer when the rules cannot be used: as after a replay mismatch.
void fail_call() {
    mark(true);
    platform::native::set_last_error(unserved_error);
}

// The error of the first rule that answers this call, 0 when none does.
// Every rule that matches the call counts it.
std::uint32_t pick(call_kind kind, std::uint32_t code, std::string_view path, std::uint32_t on_paths) {
    std::uint32_t error = 0;
    for (std::size_t i = 0; i < state_rules.count; ++i) {
        const rule& r = state_rules.rules[i];
        if (r.kind != kind) continue;
        if (kind == call_kind::request) {
            if (!request_matches(r, code)) continue;
            if (has_path_filter(r) && !(on_paths >> i & 1)) continue;
        } else if (!path_matches(r, path)) {
            continue;
        }
        const std::uint64_t n = state.matched[i].fetch_add(1, std::memory_order_relaxed) + 1;
        if (error == 0 && answers(r, n)) {
            error = r.error;
            state.answered[i].fetch_add(1, std::memory_order_relaxed);
        }
    }
    return error;
}

// The request rules whose path= matches `path`, one bit each.
std::uint32_t path_rules(std::string_view path) {
    std::uint32_t bits = 0;
    for (std::size_t i = 0; i < state_rules.count; ++i) {
        const rule& r = state_rules.rules[i];
        if (r.kind == call_kind::request && has_path_filter(r) && path_matches(r, path))
            bits |= std::uint32_t{1} << i;
    }
    return bits;
}

void keep_handle(handle h, std::string_view path) {
    const std::uint32_t bits = path_rules(path);
    platform::spin_guard held(state.lock);
    if (bits == 0 && !handles->find(h)) return;
    if (!handles->put(h, bits)) give_up("no memory to keep a handle on a path that path= names");
}

std::uint32_t rules_of_handle(handle h) {
    platform::spin_guard held(state.lock);
    const std::uint32_t* bits = handles->find(h);
    return bits ? *bits : 0;
}

void forget_handle(handle h) {
    platform::spin_guard held(state.lock);
    handles->erase(h);
}

handle fault_open(const char* path) noexcept {
    if (!usable()) return fail_call(), platform::invalid_handle;
    const std::uint32_t error = pick(call_kind::open, 0, path, 0);
    mark(error != 0);
    if (error) {
        platform::native::set_last_error(error);
        return platform::invalid_handle;
    }
    const handle h = inner().open_device(path);
    if (h != platform::invalid_handle && state_rules.any_path_filter) {
        const std::uint32_t kept = inner().last_error();
        keep_handle(h, path);
        platform::native::set_last_error(kept);
    }
    return h;
}

bool fault_control(handle h, std::uint32_t code, const void* in, std::uint32_t in_len, void* out,
                   std::uint32_t out_len, std::uint32_t* returned) noexcept {
    if (!usable()) {
        if (returned) *returned = 0;
        return fail_call(), false;
    }
    const std::uint32_t error =
        pick(call_kind::request, code, {}, state_rules.any_path_filter ? rules_of_handle(h) : 0);
    mark(error != 0);
    if (error) {
        if (returned) *returned = 0;
        platform::native::set_last_error(error);
        return false;
    }
    return inner().device_control(h, code, in, in_len, out, out_len, returned);
}

void fault_close(handle h) noexcept {
    if (!usable()) return;
    if (state_rules.any_path_filter) forget_handle(h);
    inner().close_device(h);
}

std::uint32_t fault_last_error() noexcept { return inner().last_error(); }

// A registry call returns its error and, as the system's, leaves the
// thread's last error alone.
std::uint32_t fault_reg_open(reg_key parent, const char* path, reg_key* out) noexcept {
    if (!usable()) return fail_call(), unserved_error;
    const std::uint32_t error = pick(call_kind::reg_open, 0, path, 0);
    mark(error != 0);
    return error ? error : inner().reg_open(parent, path, out);
}

std::uint32_t fault_reg_enum_key(reg_key key, std::uint32_t index, char* name, std::uint32_t size) noexcept {
    if (!usable()) return fail_call(), unserved_error;
    return inner().reg_enum_key(key, index, name, size);
}

std::uint32_t fault_reg_query_value(reg_key key, const char* name, void* data, std::uint32_t* size) noexcept {
    if (!usable()) return fail_call(), unserved_error;
    return inner().reg_query_value(key, name, data, size);
}

void fault_reg_close(reg_key key) noexcept {
    if (usable()) inner().reg_close(key);
}

std::uint32_t fault_tick() noexcept {
    if (!usable()) return fail_call(), 0;
    return inner().tick();
}

void* fault_allocate(std::size_t size) noexcept { return inner().allocate(size); }
void fault_release(void* p) noexcept { inner().release(p); }

constexpr platform::backend table{
    fault_open,         fault_control,         fault_close,     fault_last_error,
    fault_reg_open,     fault_reg_enum_key,    fault_reg_query_value, fault_reg_close,
    fault_tick,         fault_allocate,        fault_release,
};

// One line for each rule that answered no call. `wait` false: the lock is
// not waited for (a thread that held it may be gone).
void say_unused(bool wait) {
    if (state.phase.load(std::memory_order_acquire) == unread) {
        if (wait) {
            state.lock.lock();
        } else if (!state.lock.try_lock()) {
            return;
        }
        if (state.phase.load(std::memory_order_relaxed) == unread) read_now();
        state.lock.unlock();
    }
    if (state.phase.load(std::memory_order_acquire) != ready) return;
    for (std::size_t i = 0; i < state_rules.count; ++i) {
        if (state.answered[i].load(std::memory_order_relaxed) != 0) continue;
        message m;
        m += "canio faults: rule ";
        m.number(i + 1);
        m += " ";
        base::quoted(m, state_rules.rules[i].text);
        m += " answered no call (it matched ";
        m.number(state.matched[i].load(std::memory_order_relaxed));
        m += ")\n";
        say(m.view());
    }
}

}  // namespace

void start(const char* rules) noexcept {
    state_t& s = state;
    (void)platform::os::hold_over_fork(s.lock);
    // One byte past the most is kept, which reads as too long.
    std::size_t size = 0;
    while (size <= max_rules_text && rules[size]) ++size;
    std::memcpy(s.text, rules, size);
    s.text_size = size;
    s.quiet = !platform::os::standard_error_open();
    state_rules = rule_set{};
    for (auto& n : s.matched) n.store(0, std::memory_order_relaxed);
    for (auto& n : s.answered) n.store(0, std::memory_order_relaxed);
    if (!handles) handles = new (handles_storage) path_handles;
    handles->reset();
    s.phase.store(unread, std::memory_order_release);
    // Without a slot (none left) the trace cannot mark what was answered here.
    platform::open_thread_value(platform::thread_slot::fault_answer);
    if (!s.installed.load(std::memory_order_relaxed)) s.inner = &platform::current_backend();
    platform::use_backend(&table);
    s.installed.store(true, std::memory_order_relaxed);
    base::answers_marked.store(true, std::memory_order_relaxed);
}

void stop() noexcept {
    if (!state.installed.load(std::memory_order_relaxed)) return;
    say_unused(true);
    if (platform::installed_backend.load(std::memory_order_relaxed) == &table)
        platform::use_backend(state.inner == &platform::system_backend() ? nullptr : state.inner);
    state.installed.store(false, std::memory_order_relaxed);
    base::answers_marked.store(false, std::memory_order_relaxed);
    handles->reset();
}

void finish_at_exit() noexcept {
    if (state.installed.load(std::memory_order_relaxed)) say_unused(false);
}

bool active() noexcept { return state.installed.load(std::memory_order_relaxed); }


}  // namespace canio::faults
