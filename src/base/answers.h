// What the seam's layers tell each other about the calls a layer answers
// itself instead of passing them on: the error of a call that no layer can
// serve, and the mark a layer below the tracer leaves on the thread when it
// answered its last call (the tracer writes it as "injected"). So the
// tracer, fault injection and replay share these without knowing each other.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/thread_slot.h"
#include "platform/win32_errors.h"

namespace canio::base {

// The error every call fails with once a layer cannot serve it (a replay
// mismatch, a recording or fault rules that cannot be used), which the
// library reports as CANIO_ERR_HARDWARE.
inline constexpr std::uint32_t unserved_error = platform::error_gen_failure;

// True while a layer marks what it answers (fault injection is in place).
inline std::atomic<bool> answers_marked{false};

// Marks the calling thread's last open, request or registry open as answered
// by the layer, or not.
inline void mark_answered(bool answered) noexcept {
    static constexpr char mark = 1;
    platform::set_thread_value(answered ? const_cast<char*>(&mark) : nullptr, platform::thread_slot::fault_answer);
}

// The calling thread's last open, request or registry open was answered by
// a layer, not the system.
inline bool answered() noexcept {
    return answers_marked.load(std::memory_order_relaxed) &&
           platform::thread_value(platform::thread_slot::fault_answer) != nullptr;
}

}  // namespace canio::base
