// The device-control layer: request codes, fixed request layouts, the
// in-place exchange with the kernel device driver and the result conventions
// every export uses.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "canio.h"
#include "core/bytes.h"
#include "core/layout.h"
#include "core/status.h"
#include "platform/platform.h"

static_assert(std::endian::native == std::endian::little, "request layouts are little-endian");

namespace canio {

using handle = platform::handle;
using platform::invalid_handle;

// Device type 0x8000, any access, buffered transfer.
constexpr std::uint32_t ioctl_code(std::uint32_t function) { return 0x80000000u | (function << 2); }

// Declares a request code next to the code that sends it, checked against
// the value its layout table gives, with the layouts of its input and output
// buffers (none without the buffer, raw for bytes without a layout); the
// request joins the catalogue the tracer decodes with.
#define CANIO_REQUEST(name, function, code, in, out)                                                \
    inline constexpr std::uint32_t name = ::canio::ioctl_code(function);                             \
    static_assert((name) == (code), #name " code");                                                  \
    inline const ::canio::request_info name##_request{name, #name, &::canio::layout_of<in>, &::canio::layout_of<out>}

// A request layout is written once as a list of fields (core/layout.h); its
// size and every field's offset are checked where it is defined. Packing to
// 4 keeps 64-bit words at the 4-byte offsets the driver uses while 32-bit
// words stay aligned; a layout that needs a word at an odd offset packs
// itself to 1.
#define CANIO_LAYOUT_BEGIN _Pragma("pack(push, 4)")
#define CANIO_LAYOUT_END _Pragma("pack(pop)")
#define CANIO_SIZE(type, size)                                                       \
    static_assert(sizeof(type) == (size), #type " size");                            \
    static_assert(std::is_trivially_copyable_v<type> && std::is_standard_layout_v<type>, \
                  #type " must be plain bytes")
#define CANIO_AT(type, field, offset) static_assert(offsetof(type, field) == (offset), #type "." #field " offset")

// Sets every byte of a layout to zero. GCC clears a value-initialised object
// of more than 64 bytes with `rep stos`, whose start-up costs more than all
// the rest a request does in the library; so layouts up to 512 bytes (the
// card-information and channel-status replies of every refresh among them)
// are cleared with unrolled 16-byte stores of zero, and larger ones go to the C
// library's memset through a call whose size the compiler does not see.
// Value-initialise layouts of 64 bytes or less.
void clear_bytes(void* area, std::size_t size) noexcept;
inline constexpr std::size_t inline_clear_limit = 512;

template <class Layout>
inline void clear(Layout& layout) noexcept {
    static_assert(std::is_trivially_copyable_v<Layout>, "only plain bytes are cleared");
    if constexpr (sizeof(Layout) <= inline_clear_limit) {
        auto* bytes = reinterpret_cast<unsigned char*>(&layout);
        constexpr std::uint64_t zero[2] = {0, 0};
        std::size_t i = 0;
#pragma GCC unroll 32
        for (; i + sizeof zero <= sizeof(Layout); i += sizeof zero) std::memcpy(bytes + i, zero, sizeof zero);
#pragma GCC unroll 16
        for (; i < sizeof(Layout); ++i) bytes[i] = 0;
    } else {
        clear_bytes(&layout, sizeof(Layout));
    }
}

// One buffer sent as input and output at once and overwritten by the reply.
template <class Layout>
inline bool exchange(handle h, std::uint32_t code, Layout& buffer) noexcept {
    return platform::device_control(h, code, &buffer, sizeof(Layout), &buffer, sizeof(Layout));
}

// No input buffer; the layout is the output only.
template <class Layout>
inline bool receive(handle h, std::uint32_t code, Layout& out) noexcept {
    return platform::device_control(h, code, nullptr, 0, &out, sizeof(Layout));
}

// No buffers at all.
inline bool signal(handle h, std::uint32_t code) noexcept {
    return platform::device_control(h, code, nullptr, 0, nullptr, 0);
}

// Result conventions.
inline canio_status plain(bool ok) noexcept { return ok ? CANIO_OK : CANIO_FAIL; }
// Reads the last error at once: no system call may come between.
inline canio_status translated(bool ok) noexcept {
    return ok ? CANIO_OK : translate_error(platform::last_error());
}

}  // namespace canio
