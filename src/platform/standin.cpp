// The in-process stand-in for the operating system (see standin.h), and the
// platform operations implemented on it.
#include "platform/standin.h"

#if !defined(_WIN32)
#include <pthread.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string_view>
#include <type_traits>

#include "platform/lasting.h"
#include "platform/platform.h"
#include "platform/standin_registry.h"

namespace canio::standin {
namespace {

struct open_instance {
    std::string path;
    device* dev = nullptr;      // scripted device, or
    std::uint64_t token = 0;    // the provider's token
};

struct state_t {
    // Keys in lower case; looked up by string_view, so that an open needs no
    // string of its own.
    std::map<std::string, std::unique_ptr<device>, std::less<>> devices;
    std::map<std::uint64_t, open_instance> handles;
    std::uint64_t next_handle = 0x100;
    provider* model = nullptr;
    std::uint32_t tick = 0;
    bool tick_runs = false;  // tick() reads the system's monotonic clock
    std::vector<call> transcript;
    bool recording = false;
    std::uint64_t fail_at = 0;
    std::uint64_t allocations = 0;
    std::int64_t live = 0;
};

// Never destroyed: a host's threads may be inside a call while exit() runs
// the static destructors.
state_t& state() { return platform::lasting<state_t>(); }

}  // namespace

// One lock around the stand-in's shared state, its registry and the device
// models behind it, as a driver keeps one request at a time and the system
// guards its registry, so that a host's threads may call the library at
// once. Recursive: a scripted device's handler may make a request of its
// own. Constant-initialised and without a destructor, so it too lasts as
// long as the process.
std::recursive_mutex& state_lock() {
    static std::recursive_mutex m;
    return m;
}
static_assert(std::is_trivially_destructible_v<std::recursive_mutex>);

namespace {

#if !defined(_WIN32)
// Held while the process forks (a child of a host whose threads were inside
// calls finds the state whole), then freed in the parent and made again in
// the child, where it cannot be unlocked: the child's thread has another id.
// Registered as the stand-in loads.
void lock_for_fork() { state_lock().lock(); }
void unlock_after_fork() { state_lock().unlock(); }
void remake_after_fork() { new (&state_lock()) std::recursive_mutex; }
[[maybe_unused]] const bool held_over_fork =
    ::pthread_atfork(lock_for_fork, unlock_after_fork, remake_after_fork) == 0;
#endif
// In the static TLS block on ELF systems: a library that dlopen() loaded
// otherwise gets a thread's block from malloc at the thread's first call,
// and the C library ends the process when that allocation fails.
#if defined(__ELF__)
#define CANIO_STATIC_TLS __attribute__((tls_model("initial-exec")))
#else
#define CANIO_STATIC_TLS
#endif
CANIO_STATIC_TLS thread_local std::uint32_t last_error_value = platform::error_success;

// Device names are ASCII; the system compares them without regard to case.
char lower_char(char c) { return platform::fold_name_char(c); }

std::string lower(std::string s) {
    for (auto& c : s) c = lower_char(c);
    return s;
}

// The scripted device at `path`, or null. Short paths are lowered on the
// stack: the lookup allocates nothing.
device* find_device(const char* path) {
    auto& devices = state().devices;
    char folded[128];
    std::size_t n = 0;
    for (; n < sizeof folded && path[n] != 0; ++n) folded[n] = lower_char(path[n]);
    auto it = path[n] == 0 ? devices.find(std::string_view(folded, n)) : devices.find(lower(path));
    return it == devices.end() ? nullptr : it->second.get();
}

// The request a handler sees. With recording off one object is reused, so
// that a request allocates nothing once its buffers have grown; a handler
// that makes a request of its own gets a fresh one.
struct request_slot {
    request scratch;
    bool busy = false;
};

request_slot& slot() { return platform::lasting<request_slot>(); }

void record(call c) {
    if (state().recording) state().transcript.push_back(std::move(c));
}

}  // namespace

device& device::open_fails(std::uint32_t error) {
    open_error = error;
    return *this;
}
device& device::exclusive(bool on) {
    is_exclusive = on;
    return *this;
}
device& device::on(std::uint32_t code, reply r) {
    return on(code, handler([r](const request&) { return r; }));
}
device& device::on(std::uint32_t code, handler h) {
    for (auto& s : scripts)
        if (s.first == code) {
            s.second = std::move(h);
            return *this;
        }
    scripts.emplace_back(code, std::move(h));
    return *this;
}
device& device::otherwise(handler h) {
    fallback = std::move(h);
    return *this;
}

namespace {

// Gives back the memory of the devices, the open instances (with
// `close_tokens`, the model's closed as well), the registry and the
// transcript, and the request scratch's buffers; the state object itself
// stays, empty. Under the lock. A reset leaves the model alone: a test may
// have set one that is gone by now.
void empty_state(bool close_tokens) {
    auto& s = state();
    if (close_tokens && s.model)
        for (auto& [h, instance] : s.handles)
            if (!instance.dev) s.model->close(instance.token);
    s.handles.clear();
    s.devices.clear();
    s.model = nullptr;
    release_registry();
    std::vector<call>().swap(s.transcript);
    slot().scratch = request{};
}

}  // namespace

void reset() {
    guard held(state_lock());
    auto& s = state();
    empty_state(false);
    s.next_handle = 0x100;
    s.tick = 0;
    s.tick_runs = false;
    s.fail_at = 0;
    s.allocations = 0;
    last_error_value = platform::error_success;
}

bool release_if_idle() {
    std::unique_lock<std::recursive_mutex> held(state_lock(), std::try_to_lock);
    if (!held.owns_lock()) return false;
    empty_state(true);
    return true;
}

device& add_device(const std::string& path) {
    guard held(state_lock());
    auto& slot = state().devices[lower(path)];
    if (!slot) slot = std::make_unique<device>();
    return *slot;
}
void remove_device(const std::string& path) {
    guard held(state_lock());
    state().devices.erase(lower(path));
}
void set_provider(provider* p) {
    guard held(state_lock());
    state().model = p;
}

void set_tick(std::uint32_t ms) {
    guard held(state_lock());
    state().tick = ms;
    state().tick_runs = false;
}
void follow_system_clock() {
    guard held(state_lock());
    state().tick_runs = true;
}
void set_last_error(std::uint32_t error) { last_error_value = error; }

const std::vector<call>& transcript() { return state().transcript; }
void clear_transcript() {
    guard held(state_lock());
    state().transcript.clear();
}
void set_recording(bool on) {
    guard held(state_lock());
    state().recording = on;
}
std::size_t open_handles() {
    guard held(state_lock());
    return state().handles.size();
}

void fail_allocation(std::uint64_t n) {
    guard held(state_lock());
    state().fail_at = n == 0 ? 0 : state().allocations + n;
}
std::uint64_t allocations() {
    guard held(state_lock());
    return state().allocations;
}
std::int64_t live_allocations() {
    guard held(state_lock());
    return state().live;
}

}  // namespace canio::standin

namespace canio::platform {

using namespace canio::standin;

namespace native {

// The stand-in's own memory is the C runtime's: when it runs out, a call
// fails with error_not_enough_memory, as the system's does, and leaves the
// state as it was.
handle open_device(const char* path) noexcept {
    guard held(state_lock());
    auto& s = state();
    std::uint32_t error = error_file_not_found;
    device* d = nullptr;
    if (!with_memory([&] { d = find_device(path); })) {
        last_error_value = error_not_enough_memory;
        return invalid_handle;
    }
    std::uint64_t token = 0;
    if (d) {
        if (d->open_error != error_success)
            error = d->open_error;
        else if (d->is_exclusive && d->holders > 0)
            error = error_access_denied;
        else {
            error = error_success;
            ++d->holders;
        }
    } else if (s.model) {
        error = s.model->open(path, &token);
    }
    handle h = invalid_handle;
    if (error == error_success) {
        if (with_memory([&] { s.handles.emplace(s.next_handle, open_instance{path, d, token}); })) {
            h = s.next_handle;
            s.next_handle += 4;
        } else {
            if (d) --d->holders;
            else s.model->close(token);
            error = error_not_enough_memory;
        }
    }
    last_error_value = error;
    if (s.recording) {
        call c;
        c.kind = call::open;
        c.path = path;
        c.handle = h;
        c.ok = error == error_success;
        c.error = error;
        s.transcript.push_back(std::move(c));
    }
    return h;
}

namespace {

[[gnu::always_inline]] inline std::uint32_t answer(device& d, const std::string& path, std::uint32_t code,
                                                   const void* in, std::uint32_t in_len, void* out,
                                                   std::uint32_t out_len, std::uint32_t* returned) {
    handler* chosen = d.fallback ? &d.fallback : nullptr;
    for (auto& sc : d.scripts)
        if (sc.first == code) chosen = &sc.second;
    if (!chosen) return error_invalid_function;

    request_slot& r = slot();
    const bool reuse = !state().recording && !r.busy;
    request fresh;
    request& q = reuse ? r.scratch : fresh;
    q.path = path;
    q.code = code;
    if (in)
        q.in.assign(static_cast<const std::uint8_t*>(in), static_cast<const std::uint8_t*>(in) + in_len);
    else
        q.in.clear();
    q.has_in = in != nullptr;
    q.has_out = out != nullptr;
    q.in_len = in_len;
    q.out_len = out_len;
    if (reuse) r.busy = true;
    reply rep = (*chosen)(q);
    if (reuse) r.busy = false;
    if (out && out_len && !rep.data.empty()) {
        *returned = static_cast<std::uint32_t>(std::min<std::size_t>(rep.data.size(), out_len));
        std::memcpy(out, rep.data.data(), *returned);
    }
    return rep.error;
}

// Both forms of device_control, inlined into each with the scripted answer,
// so that no stand-in function calls another on a request (the benchmarks
// count the stand-in's functions inclusively).
[[gnu::always_inline]] inline bool control(handle h, std::uint32_t code, const void* in, std::uint32_t in_len,
                                           void* out, std::uint32_t out_len, std::uint32_t* returned) noexcept {
    guard held(state_lock());
    auto& s = state();
    *returned = 0;
    auto it = s.handles.find(h);
    // The transcript's entry is taken before the device answers: the reply
    // may overwrite the input, and a handler may close the handle.
    call c;
    if (s.recording) {
        c.kind = call::request;
        if (it != s.handles.end()) c.path = it->second.path;
        c.handle = h;
        c.code = code;
        c.has_in = in != nullptr;
        c.has_out = out != nullptr;
        c.in_len = in_len;
        c.out_len = out_len;
        if (in) c.sent.assign(static_cast<const std::uint8_t*>(in), static_cast<const std::uint8_t*>(in) + in_len);
    }
    std::uint32_t error = error_success;
    if (it == s.handles.end()) {
        error = error_invalid_handle;
    } else if (it->second.dev) {
        error = answer(*it->second.dev, it->second.path, code, in, in_len, out, out_len, returned);
    } else {
        // The model works on a copy, as the system's own transfer buffer does.
        std::vector<std::uint8_t> buffer;
        if (!with_memory([&] { buffer.resize(std::max(in_len, out_len)); })) error = error_not_enough_memory;
        if (error == error_success) {
            if (in) std::memcpy(buffer.data(), in, in_len);
            error = s.model->control(it->second.token, code, in ? buffer.data() : nullptr, in_len,
                                     out ? buffer.data() : nullptr, out_len, returned);
            *returned = std::min(*returned, out ? out_len : 0);
            if (out) std::memcpy(out, buffer.data(), *returned);
        }
    }
    // As DeviceIoControl: a completed request leaves the last error alone.
    if (error != error_success) last_error_value = error;
    if (s.recording) {
        c.ok = error == error_success;
        c.error = error;
        s.transcript.push_back(std::move(c));
    }
    return error == error_success;
}

}  // namespace

bool device_control(handle h, std::uint32_t code, const void* in, std::uint32_t in_len, void* out,
                    std::uint32_t out_len, std::uint32_t* returned) noexcept {
    return control(h, code, in, in_len, out, out_len, returned);
}

bool device_control(handle h, std::uint32_t code, const void* in, std::uint32_t in_len, void* out,
                    std::uint32_t out_len) noexcept {
    std::uint32_t returned = 0;
    return control(h, code, in, in_len, out, out_len, &returned);
}

void close_device(handle h) noexcept {
    guard held(state_lock());
    auto& s = state();
    call c;
    c.kind = call::close;
    c.handle = h;
    auto it = s.handles.find(h);
    if (it == s.handles.end()) {
        last_error_value = error_invalid_handle;
        c.error = error_invalid_handle;
    } else {
        if (s.recording) c.path = it->second.path;
        if (it->second.dev)
            --it->second.dev->holders;
        else
            s.model->close(it->second.token);
        s.handles.erase(it);
        c.ok = true;
    }
    record(std::move(c));
}

std::uint32_t last_error() noexcept { return last_error_value; }

void set_last_error(std::uint32_t error) noexcept { last_error_value = error; }

// The monotonic clock in milliseconds, cut to 32 bits as the system's tick
// count is; or the tick a test set.
std::uint32_t tick() noexcept {
    guard held(state_lock());
    if (!state().tick_runs) return state().tick;
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

void* allocate(std::size_t size) noexcept {
    guard held(state_lock());
    auto& s = state();
    ++s.allocations;
    if (s.fail_at != 0 && s.allocations == s.fail_at) return nullptr;
    void* p = std::malloc(size);
    if (p) ++s.live;
    return p;
}

void release(void* p) noexcept {
    if (!p) return;
    guard held(state_lock());
    --state().live;
    std::free(p);
}

}  // namespace native

// The stand-in's ANSI code page is Latin-1; other characters become '?', as
// the system's default character does.
int utf16_to_ansi(const char16_t* src, int src_len, char* dst, int dst_size) noexcept {
    if (src_len < 0) {
        src_len = 0;
        while (src[src_len] != 0) ++src_len;
        ++src_len;
    }
    if (dst_size == 0) return src_len;
    for (int i = 0; i < src_len; ++i) {
        if (i >= dst_size) {
            last_error_value = error_insufficient_buffer;
            return 0;
        }
        dst[i] = src[i] < 256 ? static_cast<char>(src[i]) : '?';
    }
    return src_len;
}

}  // namespace canio::platform
