// The memory of the library's own tools (trace and replay), apart from the
// process heap: a private heap on Windows, an arena of mapped pages on
// POSIX. So a host's heap sees the same calls with a trace or a replay on as
// with both off, and a host whose heap fails still gets a trace. Every
// allocation may fail (null); nothing here aborts. Thread-safe.
#pragma once

#include <cstddef>

namespace canio::platform::private_heap {

// Null when the memory cannot be had, or the limit would be passed.
void* allocate(std::size_t size) noexcept;
// As allocate, keeping the first min(old, new) bytes; null leaves `p` as it was.
void* reallocate(void* p, std::size_t size) noexcept;
void release(void* p) noexcept;
// Gives all memory back to the system. Only while no block is in use, i.e.
// when the library unloads with nothing of the tools left running.
void destroy() noexcept;

// For tests: the most bytes the heap hands out at once (0: no limit), and
// what it hands out now.
void set_limit(std::size_t bytes) noexcept;
std::size_t in_use() noexcept;

}  // namespace canio::platform::private_heap
