// Request layouts written once: a layout is a list of fields
//
//   #define CANIO_FIELDS_word_pair_request(F) F(first, u32, 0, 4) F(second, u32, 4, 4)
//   CANIO_LAYOUT(word_pair_request, 8);
//
// (name, kind, offset, size in bytes) from which CANIO_LAYOUT makes the
// struct, the compile-time checks of its size and of every field's offset
// and size, and the field table the tracer decodes requests with. Kinds: u8,
// u16, u32, u64, i16, i32, i64; text (a char array), bytes (a byte array) and
// layout(type) (another layout or union inside, shown as bytes).
//
// Each request code names its input and output layouts (CANIO_REQUEST in
// core/device.h), so that a code leads to its name and its fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace canio {

enum class field_kind : std::uint8_t { unsigned_integer, signed_integer, text, bytes };

struct field_info {
    const char* name;
    std::uint32_t offset;
    std::uint32_t size;
    field_kind kind;
    std::uint8_t name_size;  // the name's length, so that a writer copies it without measuring it
};

struct layout_info {
    const char* name;
    std::uint32_t size;
    const field_info* fields;
    std::uint32_t count;
};

// A request's side without a buffer, and one whose bytes have no layout.
struct none;
struct raw;

// The field table of a layout (null for none and raw), found by argument-
// dependent lookup of the describe() that CANIO_LAYOUT writes beside it.
template <class Layout>
const layout_info* layout_of() noexcept {
    if constexpr (std::is_same_v<Layout, none> || std::is_same_v<Layout, raw>)
        return nullptr;
    else
        return &describe(static_cast<const Layout*>(nullptr));
}

// One request the library sends: its code, name and the layouts of its input
// and output buffers. Every CANIO_REQUEST adds one to the catalogue as the
// library loads.
struct request_info {
    std::uint32_t code;
    const char* name;
    const layout_info* (*in)() noexcept;
    const layout_info* (*out)() noexcept;
    const request_info* next;

    request_info(std::uint32_t c, const char* n, const layout_info* (*i)() noexcept,
                 const layout_info* (*o)() noexcept) noexcept;
};

// The catalogue's entry of `code`, null for a code the library does not send.
const request_info* find_request(std::uint32_t code) noexcept;
// The catalogue's first entry; the others follow by `next`.
const request_info* first_request() noexcept;

}  // namespace canio

#define CANIO_FIELD_TYPE_u8 std::uint8_t
#define CANIO_FIELD_TYPE_u16 std::uint16_t
#define CANIO_FIELD_TYPE_u32 std::uint32_t
#define CANIO_FIELD_TYPE_u64 std::uint64_t
#define CANIO_FIELD_TYPE_i16 std::int16_t
#define CANIO_FIELD_TYPE_i32 std::int32_t
#define CANIO_FIELD_TYPE_i64 std::int64_t
#define CANIO_FIELD_TYPE_text char
#define CANIO_FIELD_TYPE_bytes std::uint8_t
#define CANIO_FIELD_TYPE_layout(type) type

// An array's extent after the member's name; scalars and inner layouts have none.
#define CANIO_FIELD_SCALAR(size)
#define CANIO_FIELD_EXTENT_u8 CANIO_FIELD_SCALAR
#define CANIO_FIELD_EXTENT_u16 CANIO_FIELD_SCALAR
#define CANIO_FIELD_EXTENT_u32 CANIO_FIELD_SCALAR
#define CANIO_FIELD_EXTENT_u64 CANIO_FIELD_SCALAR
#define CANIO_FIELD_EXTENT_i16 CANIO_FIELD_SCALAR
#define CANIO_FIELD_EXTENT_i32 CANIO_FIELD_SCALAR
#define CANIO_FIELD_EXTENT_i64 CANIO_FIELD_SCALAR
#define CANIO_FIELD_EXTENT_text(size) [size]
#define CANIO_FIELD_EXTENT_bytes(size) [size]
#define CANIO_FIELD_EXTENT_layout(type) CANIO_FIELD_SCALAR

#define CANIO_FIELD_KIND_u8 ::canio::field_kind::unsigned_integer
#define CANIO_FIELD_KIND_u16 ::canio::field_kind::unsigned_integer
#define CANIO_FIELD_KIND_u32 ::canio::field_kind::unsigned_integer
#define CANIO_FIELD_KIND_u64 ::canio::field_kind::unsigned_integer
#define CANIO_FIELD_KIND_i16 ::canio::field_kind::signed_integer
#define CANIO_FIELD_KIND_i32 ::canio::field_kind::signed_integer
#define CANIO_FIELD_KIND_i64 ::canio::field_kind::signed_integer
#define CANIO_FIELD_KIND_text ::canio::field_kind::text
#define CANIO_FIELD_KIND_bytes ::canio::field_kind::bytes
#define CANIO_FIELD_KIND_layout(type) ::canio::field_kind::bytes

#define CANIO_FIELD_MEMBER(name, kind, offset, size) CANIO_FIELD_TYPE_##kind name CANIO_FIELD_EXTENT_##kind(size);
#define CANIO_FIELD_CHECK(name, kind, offset, size)                                   \
    static_assert(offsetof(self, name) == (offset), "offset of field " #name);        \
    static_assert(sizeof(self::name) == (size), "size of field " #name);
#define CANIO_FIELD_ENTRY(name, kind, offset, size) \
    {#name, static_cast<std::uint32_t>(offset), static_cast<std::uint32_t>(size), CANIO_FIELD_KIND_##kind, \
     static_cast<std::uint8_t>(sizeof #name - 1)},

// Defines the layout `type` from CANIO_FIELDS_type; `size` is its size in
// bytes. Written between CANIO_LAYOUT_BEGIN and CANIO_LAYOUT_END.
#define CANIO_LAYOUT(type, size)                                                                         \
    struct type {                                                                                        \
        CANIO_FIELDS_##type(CANIO_FIELD_MEMBER)                                                          \
    };                                                                                                   \
    CANIO_SIZE(type, size);                                                                              \
    struct type##_checks {                                                                               \
        using self = type;                                                                               \
        CANIO_FIELDS_##type(CANIO_FIELD_CHECK)                                                           \
    };                                                                                                   \
    inline constexpr ::canio::field_info type##_fields[] = {CANIO_FIELDS_##type(CANIO_FIELD_ENTRY)};     \
    inline constexpr ::canio::layout_info type##_layout{#type, static_cast<std::uint32_t>(size), type##_fields, \
                                                        sizeof type##_fields / sizeof type##_fields[0]}; \
    [[maybe_unused]] constexpr const ::canio::layout_info& describe(const type*) noexcept { return type##_layout; }
