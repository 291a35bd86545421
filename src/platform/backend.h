// The platform operations as a table of functions, one slot per operation.
// Placeholder until the seam's dispatch lands: only the table's shape.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

namespace canio::platform {

struct backend {
    handle (*open_device)(const char* path) noexcept;
    bool (*device_control)(handle h, std::uint32_t code, const void* in, std::uint32_t in_len, void* out,
                           std::uint32_t out_len, std::uint32_t* returned) noexcept;
    void (*close_device)(handle h) noexcept;
    std::uint32_t (*last_error)() noexcept;
    std::uint32_t (*reg_open)(reg_key parent, const char* path, reg_key* out) noexcept;
    std::uint32_t (*reg_enum_key)(reg_key key, std::uint32_t index, char* name, std::uint32_t size) noexcept;
    std::uint32_t (*reg_query_value)(reg_key key, const char* name, void* data, std::uint32_t* size) noexcept;
    void (*reg_close)(reg_key key) noexcept;
    std::uint32_t (*tick)() noexcept;
    void* (*allocate)(std::size_t size) noexcept;
    void (*release)(void* p) noexcept;
};

}  // namespace canio::platform
