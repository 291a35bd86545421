// The platform operations on the Win32 API.
#include <windows.h>

#include "platform/platform.h"

namespace canio::platform {

// The casts between the two types must keep every bit, those of INVALID_HANDLE_VALUE included.
static_assert(sizeof(HANDLE) == sizeof(handle));

// Every error named in win32_errors.h has the number the system gives it.
#define CANIO_WIN32_ERROR_CHECK(constant, value, name) static_assert((constant) == (name), #name);
CANIO_WIN32_ERRORS(CANIO_WIN32_ERROR_CHECK)
#undef CANIO_WIN32_ERROR_CHECK

namespace {
HANDLE to_native(handle h) { return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(h)); }
// reg_root is a marker rather than a system handle; other values are HKEYs that reg_open gave out.
HKEY to_key(reg_key k) { return k == reg_root ? HKEY_LOCAL_MACHINE : reinterpret_cast<HKEY>(k); }
}  // namespace

namespace native {

handle open_device(const char* path) noexcept {
    // OPEN_EXISTING creates nothing. Without the overlapped flag, requests on the handle finish
    // before the call returns. A failure gives INVALID_HANDLE_VALUE, its reason in last_error().
    HANDLE h = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    return static_cast<handle>(reinterpret_cast<std::uintptr_t>(h));
}

bool device_control(handle h, std::uint32_t code, const void* in, std::uint32_t in_len, void* out,
                    std::uint32_t out_len, std::uint32_t* returned) noexcept {
    DWORD count = 0;
    // The API takes its input pointer without const, hence the cast.
    BOOL ok = DeviceIoControl(to_native(h), code, const_cast<void*>(in), in_len, out, out_len, &count, nullptr);
    *returned = count;
    return ok != 0;
}

bool device_control(handle h, std::uint32_t code, const void* in, std::uint32_t in_len, void* out,
                    std::uint32_t out_len) noexcept {
    DWORD returned = 0;
    // The count is not wanted here, but the API requires a place for it when no OVERLAPPED is
    // given.
    return DeviceIoControl(to_native(h), code, const_cast<void*>(in), in_len, out, out_len, &returned, nullptr) != 0;
}

void close_device(handle h) noexcept { CloseHandle(to_native(h)); }

std::uint32_t last_error() noexcept { return GetLastError(); }

void set_last_error(std::uint32_t error) noexcept { SetLastError(error); }

std::uint32_t reg_open(reg_key parent, const char* path, reg_key* out) noexcept {
    HKEY key = nullptr;
    LONG rc = RegOpenKeyExA(to_key(parent), path, 0, KEY_READ, &key);
    // The registry calls return their error instead of setting the last error; `*out` is written
    // on success only.
    if (rc == ERROR_SUCCESS) *out = reinterpret_cast<reg_key>(key);
    return static_cast<std::uint32_t>(rc);
}

std::uint32_t reg_enum_key(reg_key key, std::uint32_t index, char* name, std::uint32_t size) noexcept {
    return static_cast<std::uint32_t>(RegEnumKeyA(to_key(key), index, name, size));
}

std::uint32_t reg_query_value(reg_key key, const char* name, void* data, std::uint32_t* size) noexcept {
    // In: the room at `data`; out: the value's length, also with ERROR_MORE_DATA.
    DWORD len = *size;
    LONG rc = RegQueryValueExA(to_key(key), name, nullptr, nullptr, static_cast<BYTE*>(data), &len);
    *size = len;
    return static_cast<std::uint32_t>(rc);
}

void reg_close(reg_key key) noexcept { RegCloseKey(to_key(key)); }

// Milliseconds in 32 bits, back to 0 after about 49.7 days, so take differences in unsigned
// arithmetic.
std::uint32_t tick() noexcept { return GetTickCount(); }

// The memory is not zeroed; null when there is none.
void* allocate(std::size_t size) noexcept { return HeapAlloc(GetProcessHeap(), 0, size); }

void release(void* p) noexcept {
    // `p` must come from allocate(), which uses the same heap.
    if (p) HeapFree(GetProcessHeap(), 0, p);
}

}  // namespace native

int utf16_to_ansi(const char16_t* src, int src_len, char* dst, int dst_size) noexcept {
    // Returns 0 on failure. With an explicit `src_len` a closing zero is written only if the
    // source's length includes one.
    return WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<LPCWCH>(src), src_len, dst, dst_size, nullptr, nullptr);
}

}  // namespace canio::platform
