// How the trace format's units reach a key's value in a line's struct.
#pragma once

#include "trace/format.h"

namespace canio::trace::line_keys {

template <class T>
T& member(void* line, const key_info& k) {
    return *reinterpret_cast<T*>(static_cast<char*>(line) + k.member);
}
template <class T>
const T& member(const void* line, const key_info& k) {
    return *reinterpret_cast<const T*>(static_cast<const char*>(line) + k.member);
}

inline bool is_number(key_type t) {
    return t == key_type::u32 || t == key_type::u64 || t == key_type::hex32 || t == key_type::hex64;
}

// An op line whose call succeeded (result 0) has its on_success keys; the
// other lines have none.
inline bool succeeded(const void* line, line_kind kind) {
    return kind != line_kind::op || static_cast<const op*>(line)->result == 0;
}

// The key is on the line.
inline bool present(const void* line, line_kind kind, const key_info& k) {
    switch (k.presence) {
    case key_presence::always: return true;
    case key_presence::on_success: return succeeded(line, kind);
    case key_presence::when_set:
        return k.type == key_type::flag ? member<bool>(line, k) : member<std::uint64_t>(line, k) != 0;
    case key_presence::writer_only: return member<text>(line, k).size != 0;
    }
    return true;
}

}  // namespace canio::trace::line_keys
