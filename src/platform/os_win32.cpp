// The tracer's system services on Win32.
#include <windows.h>
// After windows.h, which it needs.
#include <aclapi.h>

#include <cerrno>
#include <cstring>

#include "platform/os.h"

namespace canio::platform::os {

namespace {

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

// The token's user and its default owner (an administrator's files belong
// to the Administrators group), of the thread's token or the process's.
bool user_sids(unsigned char (&user)[SECURITY_MAX_SID_SIZE], unsigned char (&owner)[SECURITY_MAX_SID_SIZE]) {
    HANDLE token = nullptr;
    if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token) &&
        !OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return false;
    const bool known = token_sid(token, TokenUser, user) && token_sid(token, TokenOwner, owner);
    CloseHandle(token);
    return known;
}

// Whether the file's owner is the user the thread runs as: the token's
// user, or its default owner.
bool owned_by_user(HANDLE h) {
    unsigned char user[SECURITY_MAX_SID_SIZE], owner[SECURITY_MAX_SID_SIZE];
    PSID file_owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!user_sids(user, owner) || GetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &file_owner,
                                                   nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS)
        return false;
    const bool own = file_owner ? EqualSid(file_owner, user) || EqualSid(file_owner, owner) : false;
    LocalFree(descriptor);
    return own;
}

// The security of a new trace file, as the Linux build's mode 0600: one
// entry that lets the token's user read, write and delete it, protected
// from what the folder passes on, so that no one else may. (wine maps it to
// the Unix mode 0640.)
struct owner_only {
    SECURITY_DESCRIPTOR descriptor;
    alignas(8) unsigned char acl[sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + SECURITY_MAX_SID_SIZE];
    unsigned char user[SECURITY_MAX_SID_SIZE];
    SECURITY_ATTRIBUTES attributes;
};

bool make_owner_only(owner_only& o) {
    unsigned char default_owner[SECURITY_MAX_SID_SIZE];
    auto* acl = reinterpret_cast<PACL>(o.acl);
    if (!user_sids(o.user, default_owner) || !InitializeSecurityDescriptor(&o.descriptor, SECURITY_DESCRIPTOR_REVISION) ||
        !InitializeAcl(acl, sizeof o.acl, ACL_REVISION) ||
        !AddAccessAllowedAce(acl, ACL_REVISION, FILE_GENERIC_READ | FILE_GENERIC_WRITE | DELETE, o.user) ||
        !SetSecurityDescriptorDacl(&o.descriptor, TRUE, acl, FALSE) ||
        !SetSecurityDescriptorControl(&o.descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED))
        return false;
    o.attributes = {sizeof o.attributes, &o.descriptor, FALSE};
    return true;
}

// The last part of a name, after its last separator.
const char* last_part(const char* name) {
    const char* last = name;
    for (const char* c = name; *c; ++c)
        if (*c == '\\' || *c == '/') last = c + 1;
    return last;
}

// Whether the opened file's last name is the one asked for. Under wine a
// Unix symbolic link is opened as its target and shows no reparse point;
// the handle's final name then is the target's. A name the system cannot
// give counts as the same (the other checks stand).
bool named_as_asked(HANDLE h, const char* path) {
    char final[1024], asked[1024];
    const DWORD n = GetFinalPathNameByHandleA(h, final, sizeof final, FILE_NAME_NORMALIZED);
    if (n == 0 || n >= sizeof final) return true;
    const DWORD m = GetLongPathNameA(path, asked, sizeof asked);
    return lstrcmpiA(last_part(final), last_part(m > 0 && m < sizeof asked ? asked : path)) == 0;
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
    if (why.error && n == 0) {
        // "error N", written here: the library links no printf.
        char digits[12];
        std::size_t d = 0;
        for (DWORD e = why.error; e; e /= 10) digits[d++] = static_cast<char>('0' + e % 10);
        std::memcpy(text, "error ", 6);
        for (n = 6; d > 0;) text[n++] = digits[--d];
        text[n] = 0;
    }
    // "reason" or "reason (text)", cut to fit.
    std::size_t at = 0;
    const auto add = [&](const char* s) {
        while (*s && at + 1 < size) out[at++] = *s++;
    };
    if (size == 0) return;
    add(reason);
    if (n) {
        add(" (");
        add(text);
        add(")");
    }
    out[at] = 0;
}

// The reparse-point flag opens a symbolic link or junction itself, which is
// then refused; read access is there for the lock (which wants read or
// write data), append-only access makes every write land at the end. An
// existing file is opened first, and only a name where none is is created
// (owner-only, and never through a link: a dangling link's name exists to
// the create and is refused), so that the security is set on creation only
// and a link's target is neither made nor opened.
file open_trace_file(const char* path, refusal* why) noexcept {
    constexpr DWORD access = FILE_APPEND_DATA | FILE_READ_DATA | FILE_READ_ATTRIBUTES | READ_CONTROL | SYNCHRONIZE;
    constexpr DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    constexpr DWORD flags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT;
    HANDLE h = INVALID_HANDLE_VALUE;
    bool existed = true;
    for (int attempt = 0; attempt < 2 && h == INVALID_HANDLE_VALUE; ++attempt) {
        h = CreateFileA(path, access, share, nullptr, OPEN_EXISTING, flags, nullptr);
        if (h != INVALID_HANDLE_VALUE) break;
        DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND) return refuse_open(why, path, "cannot be opened", error);
        owner_only security;
        if (!make_owner_only(security)) return refuse(why, "cannot be created", GetLastError());
        h = CreateFileA(path, access, share, &security.attributes, CREATE_NEW, flags, nullptr);
        existed = h == INVALID_HANDLE_VALUE;
        error = GetLastError();
        if (h == INVALID_HANDLE_VALUE && error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
            return refuse_open(why, path, "cannot be created", error);
    }
    if (h == INVALID_HANDLE_VALUE) return refuse(why, "is a symbolic link");
    DWORD links = 0;
    const char* reason = not_regular(h, &links);
    if (!reason && !named_as_asked(h, path)) reason = "is a symbolic link";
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

// An append-only handle writes at the end, but under wine not as one step
// with other processes' writes (it takes the end, then writes there): each
// record is written under a lock of one byte of the file, which wine keeps
// as a lock of the Unix file, so that other wine servers' processes and
// Linux processes (which lock the same byte, os_posix.cpp) see it too, as
// every process does on Windows. A lock the system does not take (a console
// or a pipe) leaves the record unlocked.
namespace {

// All `size` bytes, or false with what landed and why in `failure`.
bool write_record(file f, const char* data, std::size_t size, append_failure* failure) noexcept {
    HANDLE h = handle_of(f);
    std::size_t done = 0;
    while (done < size) {
        const std::size_t left = size - done;
        const DWORD chunk = left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left);
        DWORD written = 0;
        const bool wrote = WriteFile(h, data + done, chunk, &written, nullptr) != 0;
        // The last error only when the call failed (it is stale otherwise); a
        // write that took nothing is a full disk, as on POSIX.
        const DWORD e = wrote ? ERROR_DISK_FULL : GetLastError();
        done += written;
        if (!wrote || written == 0) {
            if (failure)
                *failure = {done, e == ERROR_DISK_FULL || e == ERROR_HANDLE_DISK_FULL, {"cannot be written", e}};
            return false;
        }
    }
    return true;
}

}  // namespace

append_result append(file f, const char* data, std::size_t size, bool wait, append_failure* failure) noexcept {
    HANDLE h = handle_of(f);
    OVERLAPPED byte{};
    byte.Offset = static_cast<DWORD>(append_lock_offset);
    byte.OffsetHigh = static_cast<DWORD>(append_lock_offset >> 32);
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

bool hold_over_fork(spin_lock&) noexcept { return true; }

int c_error() noexcept { return errno; }
void set_c_error(int value) noexcept { errno = value; }

}  // namespace canio::platform::os
