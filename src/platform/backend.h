// The platform operations as a table: the system's own functions are one
// table (system_backend), and tracing or replay install another in front of
// them with use_backend. With none installed, the functions of platform.h go
// straight to the system's after one test of a pointer.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace canio::platform {

using handle = std::uint64_t;
using reg_key = std::uintptr_t;

struct backend {
    // Opens a device for reading and writing; the invalid handle on failure.
    handle (*open_device)(const char* path) noexcept;
    // One synchronous device-control request; *returned receives the bytes
    // the driver reports as written to the output buffer.
    bool (*device_control)(handle h, std::uint32_t code, const void* in, std::uint32_t in_len, void* out,
                           std::uint32_t out_len, std::uint32_t* returned) noexcept;
    void (*close_device)(handle h) noexcept;
    // The calling thread's last error.
    std::uint32_t (*last_error)() noexcept;
    // The registry walk under HKEY_LOCAL_MACHINE, as in platform.h.
    std::uint32_t (*reg_open)(reg_key parent, const char* path, reg_key* out) noexcept;
    std::uint32_t (*reg_enum_key)(reg_key key, std::uint32_t index, char* name, std::uint32_t size) noexcept;
    std::uint32_t (*reg_query_value)(reg_key key, const char* name, void* data, std::uint32_t* size) noexcept;
    void (*reg_close)(reg_key key) noexcept;
    // The millisecond tick.
    std::uint32_t (*tick)() noexcept;
    // The heap the library keeps its few blocks on.
    void* (*allocate)(std::size_t size) noexcept;
    void (*release)(void* p) noexcept;
};

// The system's table: the Win32 calls on Windows, the stand-in elsewhere.
const backend& system_backend() noexcept;

// Installs a table in front of the system (null: the system's again). Called
// as the library loads or by tests, while no other thread uses the library.
void use_backend(const backend* b) noexcept;
// Puts `b` in place of the installed table and leaves observed_exports as it
// is: the Linux unload, while threads of an ending process may be in calls.
void replace_backend(const backend* b) noexcept;

// The table calls go through now: the one installed, or the system's.
const backend& current_backend() noexcept;

// The installed table, null when calls go straight to the system. Atomic,
// read once a call: the Linux unload changes it while a thread of a process
// that ends may be reading it.
extern std::atomic<const backend*> installed_backend;
// The table use_backend installed, which only it changes: the exports and
// the functions of platform.h test it first, a plain read that is one
// compare with memory, so that with none installed they cost what they
// did; an export then counts itself in the tracer's path
// (tracer/export_call.h).
extern const backend* observed_exports;

// The system's own functions behind the table, with the same contracts as
// the functions of platform.h.
namespace native {
handle open_device(const char* path) noexcept;
bool device_control(handle h, std::uint32_t code, const void* in, std::uint32_t in_len, void* out,
                    std::uint32_t out_len, std::uint32_t* returned) noexcept;
// The same without the count of bytes returned: what the library's own calls
// take while no table is installed, so that they pass nothing more than before.
bool device_control(handle h, std::uint32_t code, const void* in, std::uint32_t in_len, void* out,
                    std::uint32_t out_len) noexcept;
void close_device(handle h) noexcept;
std::uint32_t last_error() noexcept;
// Sets the calling thread's last error (the tracer restores it with this).
void set_last_error(std::uint32_t error) noexcept;
std::uint32_t reg_open(reg_key parent, const char* path, reg_key* out) noexcept;
std::uint32_t reg_enum_key(reg_key key, std::uint32_t index, char* name, std::uint32_t size) noexcept;
std::uint32_t reg_query_value(reg_key key, const char* name, void* data, std::uint32_t* size) noexcept;
void reg_close(reg_key key) noexcept;
std::uint32_t tick() noexcept;
void* allocate(std::size_t size) noexcept;
void release(void* p) noexcept;
}  // namespace native

}  // namespace canio::platform

// The library-facing functions and the constants that go with the table.
#include "platform/platform.h"
