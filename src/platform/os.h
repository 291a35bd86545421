// The few system services the tracer and the trace readers need besides the
// seam: a trace file opened with the checks an outside name needs, appends
// that stay whole across processes, files read without waiting on a FIFO,
// the standard error and input, a microsecond clock, thread and process ids, the time
// of day and the environment. POSIX in os_posix.cpp, Win32 in
// os_win32.cpp. None of them goes through the seam, and none of them is
// traced.
#pragma once

#include <cstddef>
#include <cstdint>

namespace canio::platform {
class spin_lock;
}

namespace canio::platform::os {

using file = std::intptr_t;
inline constexpr file no_file = -1;

// Why a file was not opened: a fixed phrase ("is a symbolic link"), and the
// system's error number where the system refused (0 where a check did).
struct refusal {
    const char* reason = nullptr;
    std::uint32_t error = 0;
};
// The reason and, with an error number, the system's text for it, as one
// line without a line break, cut to fit `size` (at least 1).
void describe(const refusal& why, char* out, std::size_t size) noexcept;

// Opens the trace file `path` for appending, so that no other user can turn
// the trace into a file of theirs or of the victim's: the last name is not
// followed when it is a symbolic link (a reparse point on Windows, or a
// final name not the one asked for: wine's view of a Unix link); only a
// regular file is taken, opened without blocking (a FIFO or device is never
// waited on; on POSIX it is looked at before it is opened); a new file is created
// readable and writable by its owner only (on Windows a descriptor of one
// entry for the token's user, protected from the folder's); an existing one is appended to only when it belongs to the
// user the process runs as (its effective user; on Windows the token's user
// or default owner) and has no other name (a hard link planted to another
// file of the user's). no_file with *why when refused.
file open_trace_file(const char* path, refusal* why) noexcept;

// Opens `path` for reading. With `regular_only`, anything but a regular file
// is refused with *why, without waiting on it: on POSIX without opening it,
// on Windows before a byte is read. Otherwise any file, as a command-line
// tool reads one (a pipe may then wait for its writer).
file open_read(const char* path, bool regular_only, refusal* why) noexcept;
// Reads up to `size` bytes: their count, 0 at the end, -1 on an error (the
// system's number in *error).
std::int64_t read(file f, char* data, std::size_t size, std::uint32_t* error) noexcept;

// What a name stands for: the file's device and index (together unique
// while it exists), its size, and whether it is a regular file.
struct file_identity {
    std::uint64_t device = 0, index = 0, size = 0;
    bool regular = false;
};
bool identify(file f, file_identity* out) noexcept;
// False when nothing can be opened under `path` (it is not there).
bool identify(const char* path, file_identity* out) noexcept;

file standard_error() noexcept;
// The standard error is open. A layer that speaks later asks this as the
// library loads: one closed then may by a later call be a file of the
// host's that took its number.
bool standard_error_open() noexcept;
// The standard input, for a tool that reads "-".
file standard_input() noexcept;
// Writes all `size` bytes in one call where the system allows; false on failure.
bool write_all(file f, const char* data, std::size_t size) noexcept;

enum class append_result { written, busy, failed };
// Writes all `size` bytes at the file's end as one record that the records
// other processes append this way never split or overwrite, whatever system
// they run on: under an exclusive lock of the one byte at
// append_lock_offset, far past any end so that readers are not held up
// (LockFileEx; on POSIX an open file description's lock, fcntl
// F_OFD_SETLKW), which wine keeps as a lock of the Unix file, so that
// processes of other wine servers and Linux processes exclude each other as
// Windows processes do. (An append-only handle alone is not enough: wine
// takes the end and then writes there.) With `wait` false it gives busy at
// once instead of waiting while another process holds the lock. A file that
// takes no lock (a console or a pipe) is written unlocked. Not a lock
// between threads of one process: the caller keeps its own threads' appends
// apart.
inline constexpr std::uint64_t append_lock_offset = std::uint64_t{0x7fffffff} << 32;
// A failed append says, in `failure`, how many of the bytes did land (a
// record cut short) and why, and whether the disk or quota was full, so
// that the record may be written once there is room again.
struct append_failure {
    std::size_t written = 0;
    bool no_room = false;
    refusal reason;
};
append_result append(file f, const char* data, std::size_t size, bool wait,
                     append_failure* failure = nullptr) noexcept;
// The file ends in a line break, or holds nothing (or is no regular file,
// or cannot be read: nothing to end then). A last line without one counts
// as ended when the file grows within 10 ms: another process is writing it
// (a reader may see the end of a write before all of it).
bool ends_in_line_break(file f) noexcept;
void close(file f) noexcept;  // leaves the standard error and input open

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
// stays valid until the next call. Null for every name in a process started
// with rights its starter need not have (setuid, setgid or file
// capabilities on POSIX), so that a variable any user can set chooses
// nothing such a process writes, reads or fails. Windows has no such start:
// a program runs as the user who started it.
const char* environment(const char* name) noexcept;
// Whether `name` is set (and not empty) though environment() gives null for
// it, because the process is privileged as above: to say so.
bool ignored_setting(const char* name) noexcept;
// The same for a variable that names something: an empty value counts as
// not set.
inline const char* setting(const char* name) noexcept {
    const char* value = environment(name);
    return value && *value ? value : nullptr;
}
// Holds `lock` while the process forks and frees it after, in the parent and
// the child, so that a child made while another thread held it finds it free
// and what it guards whole. The locks given are taken all or none (one that
// another thread holds is waited for with none held), so no order between
// them is needed. A lock given twice counts once; past 8 locks, false.
// Nothing on Windows, which has no fork.
bool hold_over_fork(spin_lock& lock) noexcept;
// The C library's errno of the calling thread, which the tracer restores.
int c_error() noexcept;
void set_c_error(int value) noexcept;

}  // namespace canio::platform::os
