// What the generated exports call while a trace is open: one export_call per
// call, which writes the call's arguments, gathers the operations the call
// makes and writes the export's line and theirs in one piece when it
// returns.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "canio.h"
#include "platform/backend.h"

namespace canio::trace {

// True while a trace is open; the exports test it before anything else.
extern std::atomic<bool> tracing;

// The export calls inside traced() now, and whether the seam was closed as
// the library unloads (close_calls in trace.h): a call counts itself before
// it looks at the flag, and the unload sets the flag before it looks at the
// count (both sequentially consistent), so that either the unload sees the
// call and releases nothing, or the call sees the flag and uses nothing the
// unload releases.
extern std::atomic<std::uint32_t> calls_inside;
extern std::atomic<bool> seam_closed;

// Counts the call in and says whether the seam is still open; counts it
// out. Out of line, so that each export's traced path holds two calls, not
// the atomics.
bool count_in() noexcept;
void count_out() noexcept;

struct counted_call {
    counted_call() noexcept : open(count_in()) {}
    ~counted_call() { count_out(); }
    counted_call(const counted_call&) = delete;
    counted_call& operator=(const counted_call&) = delete;
    const bool open;
};

// The exports test the seam's table instead, which the seam's own calls then
// read again: tracing installs a table, and with none installed (neither
// tracing nor replay) an export is this one test and a jump.
#define CANIO_TRACING() __builtin_expect(::canio::platform::observed_exports != nullptr, 0)

// How an argument is shown: an integer as a number, a handle as "0x…", an
// input text as a string, a channel record as its channel's name, any other
// pointer as null or "ptr".
enum class argument : std::uint8_t { number, real, handle, text, record, pointer };

// A parameter of an export, as the generated export layer lists them; the
// name's length is counted as the list is made.
struct parameter {
    const char* name;
    argument kind;
    std::uint32_t name_size;
    constexpr parameter(const char* n, argument k) noexcept : name(n), kind(k), name_size(0) {
        while (n[name_size]) ++name_size;
    }
};

// An export's name, its length counted where the generated export names it.
struct export_name {
    const char* data;
    std::uint32_t size;
    template <std::size_t N>
    constexpr export_name(const char (&name)[N]) noexcept : data(name), size(N - 1) {}
};
struct parameters {
    const parameter* list = nullptr;
    std::size_t count = 0;
    constexpr parameters() noexcept = default;
    template <std::size_t N>
    constexpr parameters(const parameter (&l)[N]) noexcept : list(l), count(N) {}
};

class export_call {
public:
    explicit export_call(export_name name) noexcept;
    export_call(const export_call&) = delete;
    export_call& operator=(const export_call&) = delete;

    // The arguments, in the order of the parameters.
    void integer(const parameter& p, std::uint64_t bits, bool is_signed) noexcept;
    void real(const parameter& p, double value) noexcept;
    void text(const parameter& p, const char* value) noexcept;
    void record(const parameter& p, const canio_channel_entry* value) noexcept;
    void pointer(const parameter& p, bool present) noexcept;

    void finish_integer(std::int64_t result) noexcept;
    void finish_pointer(const void* result) noexcept;
    void finish_void() noexcept;

private:
    void finish(std::uint8_t kind, std::int64_t result) noexcept;

    export_name name_;
    void* context_;  // the call's lines, null for an export called inside another
};

template <class Value>
void add_argument(export_call& call, const parameter& p, Value v) noexcept {
    if constexpr (std::is_pointer_v<Value>) {
        if constexpr (std::is_same_v<std::remove_cv_t<std::remove_pointer_t<Value>>, char>)
            if (p.kind == argument::text) return call.text(p, v);
        if constexpr (std::is_same_v<std::remove_cv_t<std::remove_pointer_t<Value>>, canio_channel_entry>)
            if (p.kind == argument::record) return call.record(p, v);
        call.pointer(p, v != nullptr);  // a function pointer too
    } else if constexpr (std::is_floating_point_v<Value>) {
        call.real(p, static_cast<double>(v));
    } else {
        call.integer(p, static_cast<std::uint64_t>(v), std::is_signed_v<Value>);
    }
}

// Kept out of line and cold, so that an export with tracing off is one test
// and a jump to its implementation.
template <class Function, class... Args>
[[gnu::cold, gnu::noinline]] auto traced(export_name name, parameters list, Function implementation,
                                         Args... args) noexcept {
    using result = decltype(implementation(args...));
    const counted_call counted;
    // Closed: the table in place now fails the call, or is the system's.
    if (!counted.open) return implementation(args...);
    if (!tracing.load(std::memory_order_relaxed)) return implementation(args...);  // replay or faults alone
    export_call call(name);
    std::size_t i = 0;
    (add_argument(call, list.list[i++], args), ...);
    if constexpr (std::is_void_v<result>) {
        implementation(args...);
        call.finish_void();
    } else {
        result r = implementation(args...);
        if constexpr (std::is_pointer_v<result>)
            call.finish_pointer(r);
        else
            call.finish_integer(static_cast<std::int64_t>(r));
        return r;
    }
}

}  // namespace canio::trace
