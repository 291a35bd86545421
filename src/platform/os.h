// The few system services the tracer needs besides the seam: an append-only
// file, the standard error, a microsecond clock, thread and process ids, the
// time of day and the environment. POSIX in os_posix.cpp, Win32 in
// os_win32.cpp. None of them goes through the seam, and none of them is
// traced.
#pragma once

#include <cstddef>
#include <cstdint>

namespace canio::platform::os {

using file = std::intptr_t;
inline constexpr file no_file = -1;

// Opens `path` for appending, created readable and writable by its owner
// only where the system has such permissions. no_file on failure, with the
// system's error number in *error.
file open_append(const char* path, std::uint32_t* error) noexcept;
file standard_error() noexcept;
// Opens an existing regular file for reading, without waiting (a FIFO or a
// device is refused, not opened). no_file on failure, the reason in *error:
// the system's error number, or not_a_regular_file.
file open_for_reading(const char* path, std::uint32_t* error) noexcept;
inline constexpr std::uint32_t not_a_regular_file = 0xFFFFFFFFu;
// What an *error of the opens above means, in a few words.
const char* open_failure_text(std::uint32_t error) noexcept;
// Reads up to `size` bytes; 0 at the end, -1 on an error.
std::ptrdiff_t read_some(file f, void* data, std::size_t size) noexcept;
// Writes all `size` bytes in one call where the system allows; false on failure.
bool write_all(file f, const char* data, std::size_t size) noexcept;
void close(file f) noexcept;  // leaves the standard error open

// Microseconds of a monotonic clock.
std::uint64_t microseconds() noexcept;
std::uint64_t thread_id() noexcept;
std::uint64_t process_id() noexcept;
// The time of day in UTC.
struct date_time {
    unsigned year, month, day, hour, minute, second;
};
date_time utc_time() noexcept;
// The value of an environment variable, null when it is not set. The result
// stays valid until the next call.
const char* environment(const char* name) noexcept;
// The C library's errno of the calling thread, which the tracer restores.
int c_error() noexcept;
void set_c_error(int value) noexcept;

}  // namespace canio::platform::os
