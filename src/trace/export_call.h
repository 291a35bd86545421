// What the generated exports call while a trace is open: one export_call per
// call, which gathers the operations the call makes and writes the export's
// line and theirs in one piece when it returns.
#pragma once

#include <atomic>
#include <cstdint>
#include <type_traits>

#include "platform/backend.h"

namespace canio::trace {

// True while a trace is open; the exports test it before anything else.
extern std::atomic<bool> tracing;

// The exports test the seam's table instead, which the seam's own calls then
// read again: tracing installs a table, and with none installed (neither
// tracing nor replay) an export is this one test and a jump.
#define CANIO_TRACING() __builtin_expect(::canio::platform::installed_backend != nullptr, 0)

class export_call {
public:
    explicit export_call(const char* name) noexcept;
    export_call(const export_call&) = delete;
    export_call& operator=(const export_call&) = delete;

    void finish_integer(std::int64_t result) noexcept;
    void finish_pointer(const void* result) noexcept;
    void finish_void() noexcept;

private:
    void finish(std::uint8_t kind, std::int64_t result) noexcept;

    const char* name_;
    void* context_;  // the call's lines, null for an export called inside another
};

// Kept out of line and cold, so that an export with tracing off is one test
// and a jump to its implementation.
template <class Function, class... Args>
[[gnu::cold, gnu::noinline]] auto traced(const char* name, Function implementation, Args... args) noexcept {
    using result = decltype(implementation(args...));
    if (!tracing.load(std::memory_order_relaxed)) return implementation(args...);  // replay alone
    export_call call(name);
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
