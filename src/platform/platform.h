// The operating system as the library sees it: a handful of operations, and
// the only place that knows which system is underneath. On Windows they are
// the Win32 calls (win32.cpp); elsewhere and in unit tests they are the
// in-process stand-in (standin.cpp, standin_registry.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/backend.h"
#include "platform/win32_errors.h"

// Each operation below goes to the system's function unless a table is
// installed (tracing or replay on): one predictable branch, no indirect call.
// With none installed, the test is one compare with memory; with one, the
// table is read once: the Linux unload may change it meanwhile.
#define CANIO_PLATFORM_DISPATCH(op, ...)                                                  \
    if (__builtin_expect(observed_exports != nullptr, 0))                                 \
        if (const backend* b = installed_backend.load(std::memory_order_relaxed); b)     \
            return b->op(__VA_ARGS__);                                                    \
    return native::op(__VA_ARGS__)

namespace canio::platform {

inline constexpr handle invalid_handle = ~handle{0};

// Opens an existing device object for reading and writing, shared for
// reading and writing, synchronous. invalid_handle on failure, the reason
// in last_error().
inline handle open_device(const char* path) noexcept { CANIO_PLATFORM_DISPATCH(open_device, path); }

// One synchronous device-control request. A buffer may be absent (null and
// length 0); in and out may be the same buffer. True when the driver
// completed the request; on false the reason is in last_error(), and the
// output buffer may still have been written.
inline bool device_control(handle h, std::uint32_t code, const void* in, std::uint32_t in_len, void* out,
                           std::uint32_t out_len) noexcept {
    if (__builtin_expect(observed_exports != nullptr, 0))
        if (const backend* b = installed_backend.load(std::memory_order_relaxed); b) {
            std::uint32_t returned = 0;
            return b->device_control(h, code, in, in_len, out, out_len, &returned);
        }
    return native::device_control(h, code, in, in_len, out, out_len);
}

// Releases a handle. The outcome is not reported.
inline void close_device(handle h) noexcept { CANIO_PLATFORM_DISPATCH(close_device, h); }

// The calling thread's last system error.
inline std::uint32_t last_error() noexcept { CANIO_PLATFORM_DISPATCH(last_error); }

// Read-only registry walk under HKEY_LOCAL_MACHINE. Each returns a Win32
// error number, error_success on success.
inline constexpr reg_key reg_root = 0;  // HKEY_LOCAL_MACHINE itself

// Opens `path` below `parent` (reg_root or an opened key) for reading.
inline std::uint32_t reg_open(reg_key parent, const char* path, reg_key* out) noexcept {
    CANIO_PLATFORM_DISPATCH(reg_open, parent, path, out);
}
// Name of the subkey at `index` into `name` (size bytes, terminated);
// error_no_more_items past the last one.
inline std::uint32_t reg_enum_key(reg_key key, std::uint32_t index, char* name, std::uint32_t size) noexcept {
    CANIO_PLATFORM_DISPATCH(reg_enum_key, key, index, name, size);
}
// Copies the data of value `name` into `data`; *size is the buffer's size on
// entry and the data's size on return. error_more_data when the data is
// longer than the buffer, error_file_not_found when the value is absent. The
// value's type is not reported.
inline std::uint32_t reg_query_value(reg_key key, const char* name, void* data, std::uint32_t* size) noexcept {
    CANIO_PLATFORM_DISPATCH(reg_query_value, key, name, data, size);
}
inline void reg_close(reg_key key) noexcept { CANIO_PLATFORM_DISPATCH(reg_close, key); }

// The system's millisecond tick count, 32 bits, wrapping.
inline std::uint32_t tick() noexcept { CANIO_PLATFORM_DISPATCH(tick); }

// Converts `src_len` UTF-16 code units to the ANSI code page into `dst`
// (dst_size bytes), without a default character; returns the bytes written,
// 0 on failure. Writes no terminator unless one is among the source units.
int utf16_to_ansi(const char16_t* src, int src_len, char* dst, int dst_size) noexcept;

// Device and registry names compare as the system compares them: without
// regard to ASCII case.
constexpr char fold_name_char(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr bool same_name(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (fold_name_char(a[i]) != fold_name_char(b[i])) return false;
    return true;
}
// The same, each name with or without `prefix` (as a user names a request
// without its "IOCTL_CANIO_").
constexpr bool same_name_but_prefix(std::string_view a, std::string_view b, std::string_view prefix) noexcept {
    const auto bare = [prefix](std::string_view s) {
        return s.size() >= prefix.size() && same_name(s.substr(0, prefix.size()), prefix) ? s.substr(prefix.size()) : s;
    };
    return same_name(bare(a), bare(b));
}

// Heap for the few things the library keeps there; null on failure.
inline void* allocate(std::size_t size) noexcept { CANIO_PLATFORM_DISPATCH(allocate, size); }
inline void release(void* p) noexcept { CANIO_PLATFORM_DISPATCH(release, p); }

}  // namespace canio::platform

#undef CANIO_PLATFORM_DISPATCH
