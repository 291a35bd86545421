// A lock of one atomic flag for the library's own tools (trace, replay and
// their heap): it allocates nothing, needs no set-up and no tear-down, so it
// can be used while the library loads and unloads. Held only for short,
// bounded work, never across a call into the system.
#pragma once

#include <atomic>

namespace canio::platform {

// Gives the rest of the thread's time slice to another thread (the system's
// own call, not the C++ runtime's).
void yield_thread() noexcept;

class spin_lock {
public:
    void lock() noexcept {
        while (flag_.test_and_set(std::memory_order_acquire))
            while (flag_.test(std::memory_order_relaxed)) yield_thread();
    }
    bool try_lock() noexcept { return !flag_.test_and_set(std::memory_order_acquire); }
    void unlock() noexcept { flag_.clear(std::memory_order_release); }

private:
    std::atomic_flag flag_ = ATOMIC_FLAG_INIT;
};

class spin_guard {
public:
    explicit spin_guard(spin_lock& l) noexcept : lock_(l) { lock_.lock(); }
    ~spin_guard() { lock_.unlock(); }
    spin_guard(const spin_guard&) = delete;
    spin_guard& operator=(const spin_guard&) = delete;

private:
    spin_lock& lock_;
};

}  // namespace canio::platform
