// The tracer's system services on POSIX.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/os.h"

namespace canio::platform::os {

file open_append(const char* path, std::uint32_t* error) noexcept {
    int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) *error = static_cast<std::uint32_t>(errno);
    return fd < 0 ? no_file : static_cast<file>(fd);
}

file standard_error() noexcept { return STDERR_FILENO; }

file open_for_reading(const char* path, std::uint32_t* error) noexcept {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        *error = static_cast<std::uint32_t>(errno);
        return no_file;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        *error = not_a_regular_file;
        return no_file;
    }
    return static_cast<file>(fd);
}

const char* open_failure_text(std::uint32_t error) noexcept {
    return error == not_a_regular_file ? "not a regular file" : std::strerror(static_cast<int>(error));
}

std::ptrdiff_t read_some(file f, void* data, std::size_t size) noexcept {
    for (;;) {
        const ssize_t n = ::read(static_cast<int>(f), data, size);
        if (n < 0 && errno == EINTR) continue;
        return n;
    }
}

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

void close(file f) noexcept {
    if (f != no_file && f != STDERR_FILENO) ::close(static_cast<int>(f));
}

std::uint64_t microseconds() noexcept {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000u;
}

std::uint64_t thread_id() noexcept { return static_cast<std::uint64_t>(::syscall(SYS_gettid)); }

std::uint64_t process_id() noexcept { return static_cast<std::uint64_t>(::getpid()); }

date_time utc_time() noexcept {
    time_t now = ::time(nullptr);
    tm parts{};
    gmtime_r(&now, &parts);
    return {static_cast<unsigned>(parts.tm_year + 1900), static_cast<unsigned>(parts.tm_mon + 1),
            static_cast<unsigned>(parts.tm_mday),        static_cast<unsigned>(parts.tm_hour),
            static_cast<unsigned>(parts.tm_min),         static_cast<unsigned>(parts.tm_sec)};
}

const char* environment(const char* name) noexcept { return std::getenv(name); }

int c_error() noexcept { return errno; }
void set_c_error(int value) noexcept { errno = value; }

}  // namespace canio::platform::os
