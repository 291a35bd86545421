// The trace format's tables of keys, one for each line kind, and the writer
// that makes every line from them.
#include "trace/format.h"

#include <cstring>
#include <iterator>

#include "platform/platform.h"
#include "trace/hex.h"
#include "trace/json.h"
#include "trace/line_keys.h"

namespace canio::trace {

using namespace line_keys;

namespace {

#define CANIO_KEY_OF(line, name, type, role, presence, member, label) \
    key_info { name, key_type::type, key_role::role, key_presence::presence, offsetof(line, member), label }
#define CANIO_KEY(name, type, role, presence, member, label) CANIO_KEY_OF(op, name, type, role, presence, member, label)
#define CANIO_LAST_ERROR CANIO_KEY(key::last_error, u32, served, always, last_error, nullptr)
// On the calls a fault rule can answer: written only when one did.
#define CANIO_INJECTED CANIO_KEY(key::injected, flag, shown, when_set, injected, nullptr)

constexpr key_info reg_open_keys[] = {
    CANIO_KEY(key::parent, u64, shown, always, parent, nullptr),
    CANIO_KEY(key::parent_path, text, matched, always, parent_path, "parent"),
    CANIO_KEY(key::path, text, matched, always, path, "path"),
    CANIO_KEY(key::result, u32, served, always, result, nullptr),
    CANIO_KEY(key::key, u64, shown, on_success, key, nullptr),
    CANIO_KEY(key::key_path, text, served, on_success, key_path, nullptr),
    CANIO_INJECTED,
    CANIO_LAST_ERROR,
};
constexpr key_info reg_enum_key_keys[] = {
    CANIO_KEY(key::key, u64, shown, always, key, nullptr),
    CANIO_KEY(key::key_path, text, matched, always, key_path, "key"),
    CANIO_KEY(key::index, u32, matched, always, index, "index"),
    CANIO_KEY(key::size, u32, matched, always, size, "size"),
    CANIO_KEY(key::result, u32, served, always, result, nullptr),
    CANIO_KEY(key::name, text, served, on_success, name, nullptr),
    CANIO_LAST_ERROR,
};
constexpr key_info reg_query_value_keys[] = {
    CANIO_KEY(key::key, u64, shown, always, key, nullptr),
    CANIO_KEY(key::key_path, text, matched, always, key_path, "key"),
    CANIO_KEY(key::name, text, matched, always, name, "name"),
    CANIO_KEY(key::size, u32, matched, always, size, "size"),
    CANIO_KEY(key::result, u32, served, always, result, nullptr),
    CANIO_KEY(key::returned_size, u32, served, always, returned_size, nullptr),
    CANIO_KEY(key::data, data, served, on_success, value, nullptr),
    CANIO_LAST_ERROR,
};
constexpr key_info reg_close_keys[] = {
    CANIO_KEY(key::key, u64, shown, always, key, nullptr),
    CANIO_KEY(key::key_path, text, matched, always, key_path, "key"),
    CANIO_LAST_ERROR,
};
constexpr key_info open_keys[] = {
    CANIO_KEY(key::path, text, matched, always, path, ""),
    CANIO_KEY(key::handle, hex64, served, always, handle, nullptr),
    CANIO_INJECTED,
    CANIO_LAST_ERROR,
};
constexpr key_info request_keys[] = {
    CANIO_KEY(key::handle, hex64, shown, always, handle, nullptr),
    CANIO_KEY(key::path, text, matched, always, path, ""),
    CANIO_KEY(key::code, hex32, matched, always, code, "code"),
    CANIO_KEY(key::name, text, named, always, name, ""),
    CANIO_KEY(key::in_len, u32, matched, always, in_len, "in_len"),
    CANIO_KEY(key::out_len, u32, matched, always, out_len, "out_len"),
    CANIO_KEY(key::in, data, matched, always, in, nullptr),
    CANIO_KEY(key::ok, flag, served, always, ok, nullptr),
    CANIO_KEY(key::returned, u32, served, always, returned, nullptr),
    CANIO_KEY(key::out, changes, served, always, out, nullptr),
    CANIO_KEY(key::out_lost, u32, served, when_set, out_lost, nullptr),
    CANIO_INJECTED,
    CANIO_KEY(key::fields, json, shown, writer_only, fields, nullptr),
    CANIO_LAST_ERROR,
};
constexpr key_info close_keys[] = {
    CANIO_KEY(key::handle, hex64, shown, always, handle, nullptr),
    CANIO_KEY(key::path, text, matched, always, path, ""),
    CANIO_LAST_ERROR,
};
constexpr key_info tick_keys[] = {
    CANIO_KEY(key::value, u32, served, always, tick, nullptr),
    CANIO_LAST_ERROR,
};
constexpr key_info alloc_keys[] = {
    CANIO_KEY(key::size, u64, shown, always, size, nullptr),
    CANIO_KEY(key::block, hex64, shown, always, block, nullptr),
    CANIO_LAST_ERROR,
};
constexpr key_info release_keys[] = {
    CANIO_KEY(key::block, hex64, shown, always, block, nullptr),
    CANIO_LAST_ERROR,
};

// The other lines' keys: shown by canio-trace, not matched or served by
// replay (replay reads the export lines to place its ops). An export line's
// "args" is written only: a reader finds it in the line's tree. The
// version and the result are written and read from the whole line (the
// version is this format's, the result by its kind), whatever member they
// name.
constexpr key_info session_keys[] = {
    CANIO_KEY_OF(session_line, key::canio_trace, version, shown, always, library, nullptr),
    CANIO_KEY_OF(session_line, key::library, text, shown, always, library, nullptr),
    CANIO_KEY_OF(session_line, key::system, text, shown, always, system, nullptr),
    CANIO_KEY_OF(session_line, key::pid, u64, shown, always, pid, nullptr),
    CANIO_KEY_OF(session_line, key::started, text, shown, always, started, nullptr),
};
constexpr key_info export_keys[] = {
    CANIO_KEY_OF(export_line, key::export_call, text, shown, always, name, nullptr),
    CANIO_KEY_OF(export_line, key::args, json, shown, writer_only, args, nullptr),
    CANIO_KEY_OF(export_line, key::thread, u64, shown, always, thread, nullptr),
    CANIO_KEY_OF(export_line, key::start_us, u64, shown, always, start_us, nullptr),
    CANIO_KEY_OF(export_line, key::dur_us, u64, shown, always, dur_us, nullptr),
    CANIO_KEY_OF(export_line, key::result, result, shown, always, kind, nullptr),
    CANIO_KEY_OF(export_line, key::last_error, u32, shown, always, last_error, nullptr),
    CANIO_KEY_OF(export_line, key::ops, u32, shown, always, ops, nullptr),
};
constexpr key_info lost_keys[] = {
    CANIO_KEY_OF(lost_line, key::lost_lines, u64, shown, always, lines, nullptr),
};

#undef CANIO_INJECTED
#undef CANIO_LAST_ERROR
#undef CANIO_KEY
#undef CANIO_KEY_OF

template <std::size_t N>
constexpr op_info kind(op_kind k, const char* name, op_stream stream, const key_info (&keys)[N]) {
    return {name, keys, N, k, stream};
}

constexpr op_info kinds[op_kind_count] = {
    kind(op_kind::reg_open, "reg_open", op_stream::registry, reg_open_keys),
    kind(op_kind::reg_enum_key, "reg_enum_key", op_stream::registry, reg_enum_key_keys),
    kind(op_kind::reg_query_value, "reg_query_value", op_stream::registry, reg_query_value_keys),
    kind(op_kind::reg_close, "reg_close", op_stream::registry, reg_close_keys),
    kind(op_kind::open, "open", op_stream::device, open_keys),
    kind(op_kind::request, "request", op_stream::device, request_keys),
    kind(op_kind::close, "close", op_stream::device, close_keys),
    kind(op_kind::tick, "tick", op_stream::tick, tick_keys),
    kind(op_kind::alloc, "alloc", op_stream::heap, alloc_keys),
    kind(op_kind::release, "release", op_stream::heap, release_keys),
};

constexpr line_info other_lines[] = {
    {line_kind::session, session_keys, std::size(session_keys)},
    {line_kind::export_call, export_keys, std::size(export_keys)},
    {line_kind::lost, lost_keys, std::size(lost_keys)},
};

void write_value(text_buffer& out, const void* line, const key_info& k) {
    switch (k.type) {
    case key_type::u32:
    case key_type::u64: json::unsigned_integer(out, member<std::uint64_t>(line, k)); break;
    case key_type::hex32:
    case key_type::hex64: json::hex_number(out, member<std::uint64_t>(line, k)); break;
    case key_type::text: json::text(out, member<text>(line, k).view()); break;
    case key_type::json: out += member<text>(line, k).view(); break;
    case key_type::flag: out += member<bool>(line, k) ? "true" : "false"; break;
    case key_type::data: {
        const data& d = member<data>(line, k);
        json::hex_bytes(out, d.present ? (d.bytes ? d.bytes : reinterpret_cast<const std::uint8_t*>("")) : nullptr,
                        d.size);
        break;
    }
    case key_type::changes: {
        const changes& c = member<changes>(line, k);
        if (!c.present) {
            out += "null";
            break;
        }
        out += '[';
        for (std::uint32_t i = 0; i < c.count; ++i) {
            if (i) out += ',';
            out += '[';
            json::unsigned_integer(out, c.runs[i].offset);
            out += ",\"";
            hex::bytes(out, c.runs[i].bytes, c.runs[i].size);
            out += "\"]";
        }
        out += ']';
        break;
    }
    case key_type::result: {
        const auto& e = *static_cast<const export_line*>(line);
        switch (e.kind) {
        case export_line::integer: json::integer(out, e.result); break;
        case export_line::pointer: json::hex_number(out, static_cast<std::uint64_t>(e.result)); break;
        case export_line::none: out += "null"; break;
        }
        break;
    }
    case key_type::version: json::unsigned_integer(out, format_version); break;
    }
}

// The keys of `line` that are on it, each as ,"name":value (the first
// without the comma when `first`).
void write_keys(text_buffer& out, const void* line, line_kind kind, const key_info* keys, std::size_t count,
                bool first) {
    for (std::size_t n = 0; n < count; ++n) {
        const key_info& k = keys[n];
        if (!present(line, kind, k)) continue;
        out += first ? "\"" : ",\"";
        first = false;
        out += k.name;
        out += "\":";
        write_value(out, line, k);
    }
}

void write_line(text_buffer& out, const void* line, line_kind kind) {
    const line_info& i = info(kind);
    out += '{';
    write_keys(out, line, kind, i.keys, i.key_count, true);
    out += "}\n";
}

bool same_data(const data& a, const data& b) {
    return a.present == b.present && a.size == b.size && (a.size == 0 || std::memcmp(a.bytes, b.bytes, a.size) == 0);
}

}  // namespace

const op_info& info(op_kind kind) noexcept { return kinds[static_cast<int>(kind)]; }

bool find_kind(std::string_view name, op_kind* kind) noexcept {
    for (const op_info& k : kinds)
        if (name == k.name) {
            *kind = k.kind;
            return true;
        }
    return false;
}

const line_info& info(line_kind kind) noexcept {
    for (const line_info& l : other_lines)
        if (l.kind == kind) return l;
    return other_lines[0];
}

void request_fields(text_buffer& out, const request_info& request, const op& o, bool one_buffer,
                    text_buffer& scratch) noexcept {
    const layout_info* in_layout = request.in();
    const layout_info* out_layout = request.out();
    const std::uint8_t* in = o.in.bytes ? o.in.bytes : reinterpret_cast<const std::uint8_t*>("");
    out += '{';
    if (o.in.present && in_layout) {
        out += "\"in\":";
        json::fields(out, *in_layout, in, o.in.size);
    }
    if (o.out.present && out_layout) {
        // No field lies past the layout, whatever length a line gives.
        const std::size_t size = o.out_len < out_layout->size ? static_cast<std::size_t>(o.out_len) : out_layout->size;
        scratch.clear();
        if (scratch.room(size)) {
            char* r = scratch.end();
            std::memset(r, 0, size);
            if (one_buffer && o.in.present) std::memcpy(r, in, o.in.size < size ? o.in.size : size);
            for (std::uint32_t i = 0; i < o.out.count; ++i) {
                const trace::change& run = o.out.runs[i];
                if (run.offset < size)
                    std::memcpy(r + run.offset, run.bytes, run.size < size - run.offset ? run.size : size - run.offset);
            }
            scratch.grow(size);
        }
        if (o.in.present && in_layout) out += ',';
        out += "\"out\":";
        json::fields(out, *out_layout, reinterpret_cast<const unsigned char*>(scratch.data()), scratch.size());
    }
    out += '}';
}

void write(text_buffer& out, const op& o) noexcept {
    const op_info& i = info(o.kind);
    out += "{\"";
    out += key::op;
    out += "\":\"";
    out += i.name;
    out += '"';
    write_keys(out, &o, line_kind::op, i.keys, i.key_count, false);
    out += "}\n";
}

void write(text_buffer& out, const export_line& e) noexcept { write_line(out, &e, line_kind::export_call); }
void write(text_buffer& out, const session_line& s) noexcept { write_line(out, &s, line_kind::session); }
void write(text_buffer& out, const lost_line& l) noexcept { write_line(out, &l, line_kind::lost); }

bool matches(const op& recorded, const op& live) noexcept {
    if (recorded.kind != live.kind) return false;
    const op_info& i = info(recorded.kind);
    for (std::size_t n = 0; n < i.key_count; ++n) {
        const key_info& k = i.keys[n];
        if (k.role != key_role::matched) continue;
        if (is_number(k.type)) {
            if (member<std::uint64_t>(&recorded, k) != member<std::uint64_t>(&live, k)) return false;
        } else if (k.type == key_type::text) {
            if (!platform::same_name(member<text>(&recorded, k).view(), member<text>(&live, k).view())) return false;
        } else if (k.type == key_type::data) {
            if (!same_data(member<data>(&recorded, k), member<data>(&live, k))) return false;
        }
    }
    return true;
}

line_kind kind_of(const json_tree& line, const json_node& object) noexcept {
    if (object.kind != json_node::object) return line_kind::unknown;
    if (line.member(object, info(line_kind::session).keys[0].name)) return line_kind::session;
    if (line.member(object, info(line_kind::export_call).keys[0].name)) return line_kind::export_call;
    if (line.member(object, key::op)) return line_kind::op;
    if (line.member(object, info(line_kind::lost).keys[0].name)) return line_kind::lost;
    return line_kind::unknown;
}

}  // namespace canio::trace
