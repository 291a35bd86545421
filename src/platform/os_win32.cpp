// The tracer's system services on Win32.
#include <windows.h>

#include <cerrno>

#include "platform/os.h"

namespace canio::platform::os {

// The file is created with the default security of its folder: Windows has
// no owner-only mode bits to give it here.
file open_append(const char* path, std::uint32_t* error) noexcept {
    HANDLE h = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        *error = GetLastError();
        return no_file;
    }
    return reinterpret_cast<file>(h);
}

file standard_error() noexcept { return reinterpret_cast<file>(GetStdHandle(STD_ERROR_HANDLE)); }

file open_for_reading(const char* path, std::uint32_t* error) noexcept {
    HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        *error = GetLastError();
        return no_file;
    }
    if (GetFileType(h) != FILE_TYPE_DISK) {
        CloseHandle(h);
        *error = not_a_regular_file;
        return no_file;
    }
    return reinterpret_cast<file>(h);
}

const char* open_failure_text(std::uint32_t error) noexcept {
    switch (error) {
    case not_a_regular_file: return "not a regular file";
    case ERROR_FILE_NOT_FOUND: return "no such file";
    case ERROR_PATH_NOT_FOUND: return "no such folder";
    case ERROR_ACCESS_DENIED: return "access denied";
    default: return "the system refused it";
    }
}

std::ptrdiff_t read_some(file f, void* data, std::size_t size) noexcept {
    DWORD got = 0;
    const DWORD want = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
    if (!ReadFile(reinterpret_cast<HANDLE>(f), data, want, &got, nullptr)) return -1;
    return static_cast<std::ptrdiff_t>(got);
}

bool write_all(file f, const char* data, std::size_t size) noexcept {
    HANDLE h = reinterpret_cast<HANDLE>(f);
    while (size > 0) {
        DWORD chunk = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!WriteFile(h, data, chunk, &written, nullptr) || written == 0) return false;
        data += written;
        size -= written;
    }
    return true;
}

void close(file f) noexcept {
    if (f != no_file && f != standard_error()) CloseHandle(reinterpret_cast<HANDLE>(f));
}

std::uint64_t microseconds() noexcept {
    LARGE_INTEGER frequency, now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&now);
    const auto ticks = static_cast<std::uint64_t>(now.QuadPart);
    const auto per_second = static_cast<std::uint64_t>(frequency.QuadPart);
    return ticks / per_second * 1000000u + ticks % per_second * 1000000u / per_second;
}

std::uint64_t thread_id() noexcept { return GetCurrentThreadId(); }

std::uint64_t process_id() noexcept { return GetCurrentProcessId(); }

date_time utc_time() noexcept {
    SYSTEMTIME t;
    GetSystemTime(&t);
    return {t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond};
}

const char* environment(const char* name) noexcept {
    static char value[32768];
    DWORD n = GetEnvironmentVariableA(name, value, sizeof value);
    return n == 0 || n >= sizeof value ? nullptr : value;
}

int c_error() noexcept { return errno; }
void set_c_error(int value) noexcept { errno = value; }

}  // namespace canio::platform::os
