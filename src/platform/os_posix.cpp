// The tracer's system services on POSIX.
#include <fcntl.h>
#include <pthread.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/os.h"
#include "platform/spin_lock.h"

namespace canio::platform::os {

namespace {

file refuse(refusal* why, const char* reason, int error = 0) {
    *why = {reason, static_cast<std::uint32_t>(error)};
    return no_file;
}

// The phrase for a file that is not a regular one, null for a regular file.
const char* not_regular(const struct stat& st) {
    if (S_ISREG(st.st_mode)) return nullptr;
    if (S_ISLNK(st.st_mode)) return "is a symbolic link";
    if (S_ISDIR(st.st_mode)) return "is a directory, not a regular file";
    if (S_ISFIFO(st.st_mode)) return "is a FIFO, not a regular file";
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "is a device, not a regular file";
    return "is not a regular file";
}

// The phrase for an existing trace file that is not the user's own, plain
// file, null when it may be appended to.
const char* not_own_file(const struct stat& st) {
    if (const char* kind = not_regular(st)) return kind;
    if (st.st_uid != ::geteuid()) return "belongs to another user";
    if (st.st_nlink != 1) return "has another name (a hard link)";
    return nullptr;
}

}  // namespace

void describe(const refusal& why, char* out, std::size_t size) noexcept {
    char text[256] = "";
    // The GNU strerror_r may return its own string instead of filling ours.
    const char* said = why.error ? strerror_r(static_cast<int>(why.error), text, sizeof text) : nullptr;
    (void)std::snprintf(out, size, said ? "%s (%s)" : "%s", why.reason ? why.reason : "cannot be used", said);
}

// The name is looked at first and only then opened, so that a FIFO or a
// device is never opened at all; what was opened is looked at again, since
// the name may have been changed in between. A file that appears between
// the look and the create is looked at again once.
file open_trace_file(const char* path, refusal* why) noexcept {
    // Read as well as appended to: a session looks at the file's last byte.
    constexpr int flags = O_RDWR | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    for (int attempt = 0; attempt < 2; ++attempt) {
        struct stat named{};
        if (::lstat(path, &named) != 0) {
            if (errno != ENOENT) return refuse(why, "cannot be opened", errno);
            const int fd = ::open(path, flags | O_CREAT | O_EXCL, 0600);
            if (fd >= 0) return fd;
            if (errno == EEXIST) continue;
            return refuse(why, "cannot be created", errno);
        }
        if (const char* reason = not_own_file(named)) return refuse(why, reason);
        const int fd = ::open(path, flags);
        if (fd < 0) {
            if (errno == ENOENT) continue;
            return errno == ELOOP ? refuse(why, "is a symbolic link") : refuse(why, "cannot be opened", errno);
        }
        struct stat opened{};
        const char* reason = ::fstat(fd, &opened) != 0 ? "cannot be opened" : not_own_file(opened);
        if (!reason && (opened.st_dev != named.st_dev || opened.st_ino != named.st_ino))
            reason = "changed while it was opened";
        if (!reason) return fd;
        ::close(fd);
        return refuse(why, reason);
    }
    return refuse(why, "changed while it was opened");
}

file open_read(const char* path, bool regular_only, refusal* why) noexcept {
    struct stat st{};
    if (regular_only) {
        if (::stat(path, &st) != 0) return refuse(why, "cannot be opened for reading", errno);
        if (const char* kind = not_regular(st)) return refuse(why, kind);
    }
    const int fd = ::open(path, O_RDONLY | O_NOCTTY | O_CLOEXEC | (regular_only ? O_NONBLOCK : 0));
    if (fd < 0) return refuse(why, "cannot be opened for reading", errno);
    if (regular_only) {
        // The name may have been changed to a FIFO after the look.
        const char* kind = ::fstat(fd, &st) != 0 ? "cannot be opened for reading" : not_regular(st);
        if (kind) {
            ::close(fd);
            return refuse(why, kind);
        }
    }
    return fd;
}

std::int64_t read(file f, char* data, std::size_t size, std::uint32_t* error) noexcept {
    for (;;) {
        const ssize_t n = ::read(static_cast<int>(f), data, size);
        if (n >= 0) return n;
        if (errno == EINTR) continue;
        *error = static_cast<std::uint32_t>(errno);
        return -1;
    }
}

namespace {

file_identity identity_of(const struct stat& st) {
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
            static_cast<std::uint64_t>(st.st_size), S_ISREG(st.st_mode)};
}

}  // namespace

bool identify(file f, file_identity* out) noexcept {
    struct stat st{};
    if (::fstat(static_cast<int>(f), &st) != 0) return false;
    *out = identity_of(st);
    return true;
}

bool identify(const char* path, file_identity* out) noexcept {
    struct stat st{};
    if (::stat(path, &st) != 0) return false;
    *out = identity_of(st);
    return true;
}

file standard_error() noexcept { return STDERR_FILENO; }
bool standard_error_open() noexcept { return ::fcntl(STDERR_FILENO, F_GETFD) != -1; }
file standard_input() noexcept { return STDIN_FILENO; }

bool write_all(file f, const char* data, std::size_t size) noexcept {
    while (size > 0) {
        ssize_t n = ::write(static_cast<int>(f), data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// O_APPEND makes one write land whole at the end among other appends; the
// lock keeps it out of a wine process's append, which takes the end and then
// writes there, and which holds the same byte's lock meanwhile.
namespace {

// All `size` bytes, or false with what landed and why in `failure`.
bool write_record(int fd, const char* data, std::size_t size, append_failure* failure) noexcept {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int e = n < 0 ? errno : ENOSPC;
            if (failure) *failure = {done, e == ENOSPC || e == EDQUOT, {"cannot be written", static_cast<std::uint32_t>(e)}};
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

append_result append(file f, const char* data, std::size_t size, bool wait, append_failure* failure) noexcept {
    const int fd = static_cast<int>(f);
    struct flock byte{};
    byte.l_type = F_WRLCK;
    byte.l_whence = SEEK_SET;
    byte.l_start = static_cast<off_t>(append_lock_offset);
    byte.l_len = 1;
    int locked;
    while ((locked = ::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &byte)) != 0 && errno == EINTR) {
    }
    if (locked != 0 && !wait && (errno == EAGAIN || errno == EACCES)) return append_result::busy;
    const bool written = write_record(fd, data, size, failure);
    if (locked == 0) {
        byte.l_type = F_UNLCK;
        (void)::fcntl(fd, F_OFD_SETLK, &byte);
    }
    return written ? append_result::written : append_result::failed;
}

bool ends_in_line_break(file f) noexcept {
    struct stat st{};
    if (::fstat(static_cast<int>(f), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) return true;
    char last = '\n';
    if (::pread(static_cast<int>(f), &last, 1, st.st_size - 1) != 1 || last == '\n') return true;
    timespec pause{0, 10000000};
    while (::nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
    struct stat later{};
    return ::fstat(static_cast<int>(f), &later) != 0 || later.st_size != st.st_size;
}

void close(file f) noexcept {
    if (f != no_file && f != STDERR_FILENO && f != STDIN_FILENO) ::close(static_cast<int>(f));
}

std::uint64_t microseconds() noexcept {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000u;
}

// Asked of the system once a thread (a system call each time would be most
// of a traced call's cost); initial-exec TLS, which takes no memory.
std::uint64_t thread_id() noexcept {
    __attribute__((tls_model("initial-exec"))) static thread_local std::uint64_t id = 0;
    if (id == 0) id = static_cast<std::uint64_t>(::syscall(SYS_gettid));
    return id;
}

std::uint64_t process_id() noexcept { return static_cast<std::uint64_t>(::getpid()); }

date_time utc_time() noexcept {
    time_t now = ::time(nullptr);
    tm parts{};
    gmtime_r(&now, &parts);
    return {static_cast<unsigned>(parts.tm_year + 1900), static_cast<unsigned>(parts.tm_mon + 1),
            static_cast<unsigned>(parts.tm_mday),        static_cast<unsigned>(parts.tm_hour),
            static_cast<unsigned>(parts.tm_min),         static_cast<unsigned>(parts.tm_sec)};
}

// The loader's secure mode (AT_SECURE): the program was started setuid,
// setgid or with file capabilities, or by a process whose effective ids
// were not its real ones. Ids changed later by the process itself leave its
// environment its starter's.
const char* environment(const char* name) noexcept { return ::secure_getenv(name); }

bool ignored_setting(const char* name) noexcept {
    const char* value = ::getauxval(AT_SECURE) != 0 ? std::getenv(name) : nullptr;
    return value && *value;
}

namespace {

// The locks held over a fork, registered with pthread_atfork once. glibc
// drops the handlers of a library that dlclose unloads.
constexpr int fork_slots = 8;
std::atomic<spin_lock*> fork_locks[fork_slots] = {};
std::atomic<int> fork_lock_count{0};
spin_lock registering;
int held_over_fork = 0;  // how many the fork in progress took

void take_fork_locks() {
    const int n = fork_lock_count.load(std::memory_order_acquire);
    for (;;) {
        int taken = 0;
        while (taken < n && fork_locks[taken].load(std::memory_order_relaxed)->try_lock()) ++taken;
        if (taken == n) break;
        while (taken > 0) fork_locks[--taken].load(std::memory_order_relaxed)->unlock();
        yield_thread();
    }
    held_over_fork = n;
}

void free_fork_locks() {
    for (int i = held_over_fork; i-- > 0;) fork_locks[i].load(std::memory_order_relaxed)->unlock();
}

}  // namespace

bool hold_over_fork(spin_lock& lock) noexcept {
    spin_guard held(registering);
    const int n = fork_lock_count.load(std::memory_order_relaxed);
    for (int i = 0; i < n; ++i)
        if (fork_locks[i].load(std::memory_order_relaxed) == &lock) return true;
    if (n == fork_slots) return false;
    if (n == 0 && ::pthread_atfork(take_fork_locks, free_fork_locks, free_fork_locks) != 0) return false;
    fork_locks[n].store(&lock, std::memory_order_relaxed);
    fork_lock_count.store(n + 1, std::memory_order_release);
    return true;
}

int c_error() noexcept { return errno; }
void set_c_error(int value) noexcept { errno = value; }

}  // namespace canio::platform::os
