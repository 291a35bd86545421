// The tracer's system services on Win32.
#include <windows.h>
// After windows.h, which it needs.
#include <aclapi.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/os.h"

namespace canio::platform::os {

namespace {

// The byte every append locks: far past the end of any trace, since a lock
// on Windows also keeps other handles from reading what it covers.
constexpr DWORD lock_offset_high = 0x7fffffff;

file refuse(refusal* why, const char* reason, DWORD error = 0) {
    *why = {reason, error};
    return no_file;
}

HANDLE handle_of(file f) { return reinterpret_cast<HANDLE>(f); }

// A name that cannot be opened as a file: a directory says so.
file refuse_open(refusal* why, const char* path, const char* reason, DWORD error) {
    const DWORD attributes = GetFileAttributesA(path);
    if (error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return refuse(why, "is a directory, not a regular file");
    return refuse(why, reason, error);
}

// The phrase for an opened handle that is not a plain disk file, null for
// one; *links gets its number of names.
const char* not_regular(HANDLE h, DWORD* links) {
    switch (GetFileType(h)) {
    case FILE_TYPE_DISK: break;
    case FILE_TYPE_PIPE: return "is a pipe, not a regular file";
    case FILE_TYPE_CHAR: return "is a device, not a regular file";
    default: return "is not a regular file";
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h, &info)) return "is not a regular file";
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return "is a symbolic link (a reparse point)";
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return "is a directory, not a regular file";
    *links = info.nNumberOfLinks;
    return nullptr;
}

// The SID that a token's information of `kind` holds first (TokenUser's user,
// TokenOwner's default owner), copied into `out`.
bool token_sid(HANDLE token, TOKEN_INFORMATION_CLASS kind, unsigned char (&out)[SECURITY_MAX_SID_SIZE]) {
    alignas(8) unsigned char buffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    DWORD size = 0;
    if (!GetTokenInformation(token, kind, buffer, sizeof buffer, &size)) return false;
    PSID sid = kind == TokenUser ? reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid
                                 : reinterpret_cast<TOKEN_OWNER*>(buffer)->Owner;
    return CopySid(sizeof out, out, sid) != 0;
}

// Whether the object's owner is the user the thread runs as: the token's
// user, or its default owner (an administrator's files belong to the
// Administrators group). `unowned` is the answer for an object the system
// keeps no owner of (wine's named objects).
bool owned_by_user(HANDLE h, SE_OBJECT_TYPE type = SE_FILE_OBJECT, bool unowned = false) {
    HANDLE token = nullptr;
    if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token) &&
        !OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return false;
    unsigned char user[SECURITY_MAX_SID_SIZE], owner[SECURITY_MAX_SID_SIZE];
    const bool known = token_sid(token, TokenUser, user) && token_sid(token, TokenOwner, owner);
    CloseHandle(token);
    PSID file_owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!known || GetSecurityInfo(h, type, OWNER_SECURITY_INFORMATION, &file_owner, nullptr, nullptr, nullptr,
                                  &descriptor) != ERROR_SUCCESS)
        return false;
    const bool own = file_owner ? EqualSid(file_owner, user) || EqualSid(file_owner, owner) : unowned;
    LocalFree(descriptor);
    return own;
}

}  // namespace

void describe(const refusal& why, char* out, std::size_t size) noexcept {
    const char* reason = why.reason ? why.reason : "cannot be used";
    char text[256] = "";
    DWORD n = why.error ? FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                         why.error, 0, text, sizeof text, nullptr)
                        : 0;
    // The system's text ends in a full stop and a line break.
    while (n > 0 && std::strchr(".\r\n ", text[n - 1])) text[--n] = 0;
    if (why.error && n == 0)
        (void)std::snprintf(out, size, "%s (error %lu)", reason, static_cast<unsigned long>(why.error));
    else
        (void)std::snprintf(out, size, n ? "%s (%s)" : "%s", reason, text);
}

// The file is created with the default security of its folder: Windows has
// no owner-only mode bits to give it here. The reparse-point flag opens a
// symbolic link or junction itself, which is then refused; read access is
// there for the lock (which wants read or write data), append-only access
// makes every write land at the end.
file open_trace_file(const char* path, refusal* why) noexcept {
    HANDLE h = CreateFileA(path, FILE_APPEND_DATA | FILE_READ_DATA | FILE_READ_ATTRIBUTES | READ_CONTROL | SYNCHRONIZE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return refuse_open(why, path, "cannot be opened", GetLastError());
    const bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
    DWORD links = 0;
    const char* reason = not_regular(h, &links);
    if (!reason && existed && !owned_by_user(h)) reason = "belongs to another user";
    if (!reason && existed && links != 1) reason = "has another name (a hard link)";
    if (!reason) return reinterpret_cast<file>(h);
    CloseHandle(h);
    return refuse(why, reason);
}

file open_read(const char* path, bool regular_only, refusal* why) noexcept {
    HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return refuse_open(why, path, "cannot be opened for reading", GetLastError());
    DWORD links = 0;
    const char* kind = regular_only ? not_regular(h, &links) : nullptr;
    if (!kind) return reinterpret_cast<file>(h);
    CloseHandle(h);
    return refuse(why, kind);
}

std::int64_t read(file f, char* data, std::size_t size, std::uint32_t* error) noexcept {
    DWORD got = 0;
    const DWORD want = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
    if (ReadFile(handle_of(f), data, want, &got, nullptr)) return got;
    const DWORD e = GetLastError();
    if (e == ERROR_BROKEN_PIPE || e == ERROR_HANDLE_EOF) return 0;  // a pipe's writer has gone
    *error = e;
    return -1;
}

namespace {

bool identity_of(HANDLE h, file_identity* out) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h, &info)) return false;
    *out = {info.dwVolumeSerialNumber, static_cast<std::uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow,
            static_cast<std::uint64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow,
            GetFileType(h) == FILE_TYPE_DISK && !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)};
    return true;
}

}  // namespace

bool identify(file f, file_identity* out) noexcept { return identity_of(handle_of(f), out); }

bool identify(const char* path, file_identity* out) noexcept {
    HANDLE h = CreateFileA(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const bool known = identity_of(h, out);
    CloseHandle(h);
    return known;
}

file standard_error() noexcept { return reinterpret_cast<file>(GetStdHandle(STD_ERROR_HANDLE)); }
bool standard_error_open() noexcept {
    const HANDLE h = GetStdHandle(STD_ERROR_HANDLE);
    return h != nullptr && h != INVALID_HANDLE_VALUE;
}
file standard_input() noexcept { return reinterpret_cast<file>(GetStdHandle(STD_INPUT_HANDLE)); }

bool write_all(file f, const char* data, std::size_t size) noexcept {
    HANDLE h = handle_of(f);
    while (size > 0) {
        DWORD chunk = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!WriteFile(h, data, chunk, &written, nullptr) || written == 0) return false;
        data += written;
        size -= written;
    }
    return true;
}

namespace {

// An append-only handle writes at the end, but not as one step with other
// processes' writes everywhere (wine takes the end and writes in two
// steps): each record is written under a lock of the file's, held by every
// process that appends to it. The lock is a word of memory the processes
// share, named after the file's identity (volume and file index), so that
// taking it is no call into the system: under wine a lock or mutex of the
// system costs a round trip to its server, far more than the write. A word
// that another user made, or one that cannot be had, gives way to a lock
// of a byte of the file (LockFileEx).
struct append_lock {
    HANDLE file = nullptr;      // the handle the lock was made for
    HANDLE mapping = nullptr;
    volatile LONG* holder = nullptr;  // the pid of the process writing, 0 when none
};
append_lock shared_lock;
volatile LONG making_lock = 0;

void put_hex(char*& w, std::uint64_t v, int digits) {
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) *w++ = "0123456789abcdef"[(v >> shift) & 15];
}

// The shared word of `h`'s file, made on its first append; null when there
// is none to be had.
volatile LONG* holder_word(HANDLE h) {
    while (InterlockedCompareExchange(&making_lock, 1, 0) != 0) SwitchToThread();
    if (shared_lock.file != h) {
        if (shared_lock.holder) UnmapViewOfFile(const_cast<LONG*>(shared_lock.holder));
        if (shared_lock.mapping) CloseHandle(shared_lock.mapping);
        shared_lock = append_lock{};
        shared_lock.file = h;
        BY_HANDLE_FILE_INFORMATION info{};
        if (GetFileInformationByHandle(h, &info)) {
            char name[64] = "Local\\canio-trace-append-";
            char* w = name + std::strlen(name);
            put_hex(w, info.dwVolumeSerialNumber, 8);
            *w++ = '-';
            put_hex(w, static_cast<std::uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow, 16);
            *w = 0;
            HANDLE m = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 64, name);
            void* view = m && owned_by_user(m, SE_KERNEL_OBJECT, true)
                             ? MapViewOfFile(m, FILE_MAP_ALL_ACCESS, 0, 0, 64)
                             : nullptr;
            if (view) {
                shared_lock.mapping = m;
                shared_lock.holder = static_cast<volatile LONG*>(view);
            } else if (m) {
                CloseHandle(m);
            }
        }
    }
    volatile LONG* word = shared_lock.holder;
    InterlockedExchange(&making_lock, 0);
    return word;
}

bool process_ended(DWORD pid) {
    HANDLE p = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (!p) return GetLastError() == ERROR_INVALID_PARAMETER;  // no such process
    const bool ended = WaitForSingleObject(p, 0) == WAIT_OBJECT_0;
    CloseHandle(p);
    return ended;
}

// Takes the word for this process. A holder that has held it half a second
// is looked at: one that has ended loses it; one that holds it two seconds
// is not waited for longer (false: the record goes out unlocked rather than
// the host wait on).
enum class taken { yes, busy, given_up };
taken take(volatile LONG* holder, bool wait) {
    const auto me = static_cast<LONG>(GetCurrentProcessId());
    if (InterlockedCompareExchange(holder, me, 0) == 0) return taken::yes;
    if (!wait) return taken::busy;
    const DWORD since = GetTickCount();
    bool looked = false;
    for (unsigned spins = 0;; ++spins) {
        const LONG other = *holder;
        if (other == 0) {
            if (InterlockedCompareExchange(holder, me, 0) == 0) return taken::yes;
            continue;
        }
        const DWORD waited = GetTickCount() - since;
        if (waited > 500 && !looked) {
            looked = true;
            if (process_ended(static_cast<DWORD>(other)) && InterlockedCompareExchange(holder, me, other) == other)
                return taken::yes;
        }
        if (waited > 2000) return taken::given_up;
        if (spins < 64)
            YieldProcessor();
        else if (spins < 1024)
            SwitchToThread();
        else
            Sleep(1);
    }
}

}  // namespace

namespace {

// All `size` bytes, or false with what landed and why in `failure`.
bool write_record(file f, const char* data, std::size_t size, append_failure* failure) noexcept {
    HANDLE h = handle_of(f);
    std::size_t done = 0;
    while (done < size) {
        const std::size_t left = size - done;
        const DWORD chunk = left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left);
        DWORD written = 0;
        if (!WriteFile(h, data + done, chunk, &written, nullptr) || written == 0) {
            const DWORD e = written == 0 && GetLastError() == 0 ? ERROR_DISK_FULL : GetLastError();
            if (failure)
                *failure = {done, e == ERROR_DISK_FULL || e == ERROR_HANDLE_DISK_FULL, {"cannot be written", e}};
            return false;
        }
        done += written;
    }
    return true;
}

}  // namespace

append_result append(file f, const char* data, std::size_t size, bool wait, append_failure* failure) noexcept {
    HANDLE h = handle_of(f);
    if (volatile LONG* holder = holder_word(h)) {
        const taken t = take(holder, wait);
        if (t == taken::busy) return append_result::busy;
        const bool written = write_record(f, data, size, failure);
        if (t == taken::yes) InterlockedExchange(holder, 0);
        return written ? append_result::written : append_result::failed;
    }
    OVERLAPPED byte{};
    byte.OffsetHigh = lock_offset_high;
    const DWORD flags = LOCKFILE_EXCLUSIVE_LOCK | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
    const bool locked = LockFileEx(h, flags, 0, 1, 0, &byte) != 0;
    if (!locked && !wait && GetLastError() == ERROR_LOCK_VIOLATION) return append_result::busy;
    const bool written = write_record(f, data, size, failure);
    if (locked) UnlockFileEx(h, 0, 1, 0, &byte);
    return written ? append_result::written : append_result::failed;
}

bool ends_in_line_break(file f) noexcept {
    HANDLE h = handle_of(f);
    LARGE_INTEGER size{};
    if (GetFileType(h) != FILE_TYPE_DISK || !GetFileSizeEx(h, &size) || size.QuadPart == 0) return true;
    OVERLAPPED at{};
    const auto last_at = static_cast<std::uint64_t>(size.QuadPart - 1);
    at.Offset = static_cast<DWORD>(last_at);
    at.OffsetHigh = static_cast<DWORD>(last_at >> 32);
    char last = '\n';
    DWORD n = 0;
    if (!ReadFile(h, &last, 1, &n, &at) || n != 1 || last == '\n') return true;
    Sleep(10);
    LARGE_INTEGER later{};
    return !GetFileSizeEx(h, &later) || later.QuadPart != size.QuadPart;
}

void close(file f) noexcept {
    if (f == no_file || f == standard_error() || f == standard_input()) return;
    if (shared_lock.file == handle_of(f)) {
        if (shared_lock.holder) UnmapViewOfFile(const_cast<LONG*>(shared_lock.holder));
        if (shared_lock.mapping) CloseHandle(shared_lock.mapping);
        shared_lock = append_lock{};
    }
    CloseHandle(handle_of(f));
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

bool ignored_setting(const char*) noexcept { return false; }

int c_error() noexcept { return errno; }
void set_c_error(int value) noexcept { errno = value; }

}  // namespace canio::platform::os
