#include "trace/format.h"

#include <cstring>
#include <utility>

#include "base/hex_digits.h"
#include "platform/platform.h"
#include "trace/hex.h"
#include "trace/json.h"

namespace canio::trace {

namespace {

#define CANIO_KEY(name, type, role, presence, member, label) \
    key_info { name, key_type::type, key_role::role, key_presence::presence, offsetof(op, member), label }
#define CANIO_LAST_ERROR CANIO_KEY("last_error", u32, served, always, last_error, nullptr)
// On the calls a fault rule can answer: written only when one did.
#define CANIO_INJECTED CANIO_KEY("injected", flag, shown, when_set, injected, nullptr)

constexpr key_info reg_open_keys[] = {
    CANIO_KEY("parent", u64, shown, always, parent, nullptr),
    CANIO_KEY("parent_path", text, matched, always, parent_path, "parent"),
    CANIO_KEY("path", text, matched, always, path, "path"),
    CANIO_KEY("result", u32, served, always, result, nullptr),
    CANIO_KEY("key", u64, shown, on_success, key, nullptr),
    CANIO_KEY("key_path", text, served, on_success, key_path, nullptr),
    CANIO_INJECTED,
    CANIO_LAST_ERROR,
};
constexpr key_info reg_enum_key_keys[] = {
    CANIO_KEY("key", u64, shown, always, key, nullptr),
    CANIO_KEY("key_path", text, matched, always, key_path, "key"),
    CANIO_KEY("index", u32, matched, always, index, "index"),
    CANIO_KEY("size", u32, matched, always, size, "size"),
    CANIO_KEY("result", u32, served, always, result, nullptr),
    CANIO_KEY("name", text, served, on_success, name, nullptr),
    CANIO_LAST_ERROR,
};
constexpr key_info reg_query_value_keys[] = {
    CANIO_KEY("key", u64, shown, always, key, nullptr),
    CANIO_KEY("key_path", text, matched, always, key_path, "key"),
    CANIO_KEY("name", text, matched, always, name, "name"),
    CANIO_KEY("size", u32, matched, always, size, "size"),
    CANIO_KEY("result", u32, served, always, result, nullptr),
    CANIO_KEY("returned_size", u32, served, always, returned_size, nullptr),
    CANIO_KEY("data", data, served, on_success, value, nullptr),
    CANIO_LAST_ERROR,
};
constexpr key_info reg_close_keys[] = {
    CANIO_KEY("key", u64, shown, always, key, nullptr),
    CANIO_KEY("key_path", text, matched, always, key_path, "key"),
    CANIO_LAST_ERROR,
};
constexpr key_info open_keys[] = {
    CANIO_KEY("path", text, matched, always, path, ""),
    CANIO_KEY("handle", hex64, served, always, handle, nullptr),
    CANIO_INJECTED,
    CANIO_LAST_ERROR,
};
constexpr key_info request_keys[] = {
    CANIO_KEY("handle", hex64, shown, always, handle, nullptr),
    CANIO_KEY("path", text, matched, always, path, ""),
    CANIO_KEY("code", hex32, matched, always, code, "code"),
    CANIO_KEY("name", text, named, always, name, ""),
    CANIO_KEY("in_len", u32, matched, always, in_len, "in_len"),
    CANIO_KEY("out_len", u32, matched, always, out_len, "out_len"),
    CANIO_KEY("in", data, matched, always, in, nullptr),
    CANIO_KEY("ok", flag, served, always, ok, nullptr),
    CANIO_KEY("returned", u32, served, always, returned, nullptr),
    CANIO_KEY("out", changes, served, always, out, nullptr),
    CANIO_KEY("out_lost", u32, served, when_set, out_lost, nullptr),
    CANIO_INJECTED,
    CANIO_KEY("fields", json, shown, writer_only, fields, nullptr),
    CANIO_LAST_ERROR,
};
constexpr key_info close_keys[] = {
    CANIO_KEY("handle", hex64, shown, always, handle, nullptr),
    CANIO_KEY("path", text, matched, always, path, ""),
    CANIO_LAST_ERROR,
};
constexpr key_info tick_keys[] = {
    CANIO_KEY("value", u32, served, always, tick, nullptr),
    CANIO_LAST_ERROR,
};
constexpr key_info alloc_keys[] = {
    CANIO_KEY("size", u64, shown, always, size, nullptr),
    CANIO_KEY("block", hex64, shown, always, block, nullptr),
    CANIO_LAST_ERROR,
};
constexpr key_info release_keys[] = {
    CANIO_KEY("block", hex64, shown, always, block, nullptr),
    CANIO_LAST_ERROR,
};

#undef CANIO_INJECTED
#undef CANIO_LAST_ERROR
#undef CANIO_KEY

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

template <class T>
T& member(op& o, const key_info& k) {
    return *reinterpret_cast<T*>(reinterpret_cast<char*>(&o) + k.member);
}
template <class T>
const T& member(const op& o, const key_info& k) {
    return *reinterpret_cast<const T*>(reinterpret_cast<const char*>(&o) + k.member);
}

bool is_number(key_type t) {
    return t == key_type::u32 || t == key_type::u64 || t == key_type::hex32 || t == key_type::hex64;
}

// The key is on the line of `o`.
bool present(const op& o, const key_info& k) {
    switch (k.presence) {
    case key_presence::always: return true;
    case key_presence::on_success: return o.result == 0;
    case key_presence::when_set:
        return k.type == key_type::flag ? member<bool>(o, k) : member<std::uint64_t>(o, k) != 0;
    case key_presence::writer_only: return member<text>(o, k).size != 0;
    }
    return true;
}

void write_value(text_buffer& out, const op& o, const key_info& k) {
    switch (k.type) {
    case key_type::u32:
    case key_type::u64: json::unsigned_integer(out, member<std::uint64_t>(o, k)); break;
    case key_type::hex32:
    case key_type::hex64: json::hex_number(out, member<std::uint64_t>(o, k)); break;
    case key_type::text: json::text(out, member<text>(o, k).view()); break;
    case key_type::json: out += member<text>(o, k).view(); break;
    case key_type::flag: out += member<bool>(o, k) ? "true" : "false"; break;
    case key_type::data: {
        const data& d = member<data>(o, k);
        json::hex_bytes(out, d.present ? (d.bytes ? d.bytes : reinterpret_cast<const std::uint8_t*>("")) : nullptr,
                        d.size);
        break;
    }
    case key_type::changes: {
        const changes& c = member<changes>(o, k);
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
    }
}

// ---- reading

class reader {
public:
    reader(const json_tree& tree, const json_node& object, pool& store, text_buffer& why)
        : tree_(tree), object_(object), store_(store), why_(why) {}

    const json_node* find(const char* name) const { return tree_.member(object_, name); }

    bool number(const char* name, std::uint64_t max, std::uint64_t* out) {
        const json_node* n = find(name);
        if (!n || n->kind != json_node::number || !n->is_u64 || n->u64 > max)
            return bad(name, max == UINT32_MAX ? "an integer from 0 to 4294967295" : "an integer from 0");
        *out = n->u64;
        return true;
    }
    bool hex(const char* name, std::uint64_t max, std::uint64_t* out) {
        const json_node* n = find(name);
        if (!n || n->kind != json_node::string || !hex::parse_number(n->chars, out) || *out > max)
            return bad(name, max == UINT32_MAX ? "a string \"0x\" and 1 to 8 lower-case hex digits"
                                               : "a string \"0x\" and 1 to 16 lower-case hex digits");
        return true;
    }
    // A text of single bytes without NUL (the library passes texts as C strings).
    bool text_value(const char* name, text* out) {
        const json_node* n = find(name);
        if (!n || n->kind != json_node::string) return bad(name, "a string");
        return text_of(*n, name, out);
    }
    bool text_of(const json_node& n, const char* name, text* out) {
        if (std::memchr(n.chars.data(), 0, n.chars.size())) return bad(name, "a string without NUL characters");
        char* bytes = n.chars.empty() ? nullptr : static_cast<char*>(store_.take(n.chars.size()));
        if (!n.chars.empty() && !bytes) return no_memory();
        std::size_t size = 0;
        if (bytes && !json::read_text(n.chars, bytes, &size))
            return bad(name, "a string of characters U+0000 to U+00FF (one byte each)");
        out->data = bytes;
        out->size = static_cast<std::uint32_t>(size);
        return true;
    }
    // Null or hex bytes; false (nothing said) for anything else, *memory
    // false when there was no room for them.
    bool take_hex(const json_node& n, data* out, bool* memory) {
        *memory = true;
        if (n.kind == json_node::null) {
            *out = data{};
            return true;
        }
        if (n.kind != json_node::string || n.chars.size() % 2 != 0 || n.chars.size() / 2 > UINT32_MAX) return false;
        const std::size_t size = n.chars.size() / 2;
        auto* bytes = size ? static_cast<std::uint8_t*>(store_.take(size)) : nullptr;
        if (size && !bytes) return *memory = false;
        if (!hex::parse_bytes(n.chars, bytes)) return false;
        *out = data{bytes, static_cast<std::uint32_t>(size), true};
        return true;
    }
    bool hex_data(const json_node& n, const char* name, data* out) {
        bool memory = true;
        if (take_hex(n, out, &memory)) return true;
        return memory ? bad(name, "lower-case hex bytes or null") : no_memory();
    }
    bool data_value(const char* name, data* out) {
        const json_node* n = find(name);
        if (!n) return bad(name, "");
        return hex_data(*n, name, out);
    }
    // null, or [[offset, "hex"], ...]
    bool changes_value(const char* name, changes* out) {
        const json_node* n = find(name);
        if (n && n->kind == json_node::null) {
            *out = changes{};
            return true;
        }
        const char* what = "null or a list of [offset, \"hex bytes\"] pairs";
        if (!n || n->kind != json_node::array) return bad(name, what);
        auto* runs = n->count ? static_cast<change*>(store_.take(n->count * sizeof(change))) : nullptr;
        if (n->count && !runs) return no_memory();
        std::uint32_t i = 0;
        for (const json_node* pair = tree_.first(*n); pair; pair = tree_.next(*pair), ++i) {
            const json_node* offset = pair->kind == json_node::array ? tree_.first(*pair) : nullptr;
            const json_node* bytes = offset ? tree_.next(*offset) : nullptr;
            data d;
            bool memory = true;
            if (pair->count != 2 || offset->kind != json_node::number || !offset->is_u64 || offset->u64 > UINT32_MAX ||
                !take_hex(*bytes, &d, &memory) || !d.present || d.size == 0)
                return memory ? bad(name, what) : no_memory();
            runs[i] = change{static_cast<std::uint32_t>(offset->u64), d.bytes, d.size};
        }
        *out = changes{runs, n->count, true};
        return true;
    }
    bool flag(const char* name, bool* out) {
        const json_node* n = find(name);
        if (!n || n->kind != json_node::boolean) return bad(name, "true or false");
        *out = n->truth;
        return true;
    }

    bool bad(const char* name, const char* what) {
        why_ += '"';
        why_ += name;
        why_ += find(name) ? "\" is not " : "\" is missing";
        if (find(name)) why_ += what;
        return false;
    }
    bool wrong(const char* what) {
        why_ += what;
        return false;
    }
    bool no_memory() { return wrong("no memory to keep the line"); }

private:
    const json_tree& tree_;
    const json_node& object_;
    pool& store_;
    text_buffer& why_;
};

bool read_key(reader& r, op& o, const key_info& k) {
    if (k.presence == key_presence::writer_only) return true;
    if (k.presence == key_presence::when_set && !r.find(k.name)) return true;
    if (k.presence == key_presence::on_success && o.result != 0) return true;
    switch (k.type) {
    case key_type::u32: return r.number(k.name, UINT32_MAX, &member<std::uint64_t>(o, k));
    case key_type::u64: return r.number(k.name, UINT64_MAX, &member<std::uint64_t>(o, k));
    case key_type::hex32: return r.hex(k.name, UINT32_MAX, &member<std::uint64_t>(o, k));
    case key_type::hex64: return r.hex(k.name, UINT64_MAX, &member<std::uint64_t>(o, k));
    case key_type::text: return r.text_value(k.name, &member<text>(o, k));
    case key_type::json: return true;
    case key_type::flag: return r.flag(k.name, &member<bool>(o, k));
    case key_type::data: return r.data_value(k.name, &member<data>(o, k));
    case key_type::changes: return r.changes_value(k.name, &member<changes>(o, k));
    }
    return true;
}

// The values of one op that must agree with each other.
bool consistent(reader& r, const op& o) {
    switch (o.kind) {
    case op_kind::reg_enum_key:
        if (o.result == 0 && o.name.size >= o.size) return r.wrong("\"name\" and its terminator do not fit \"size\"");
        return true;
    case op_kind::reg_query_value:
        if (o.result == 0 && (!o.value.present || o.value.size != (o.size < o.returned_size ? o.size : o.returned_size)))
            return r.wrong("\"data\" is not the first min(size, returned_size) bytes");
        return true;
    case op_kind::request: {
        if (o.in.present ? o.in.size != o.in_len : o.in_len != 0)
            return r.wrong("\"in\" does not hold in_len bytes");
        if (!o.out.present && o.out_len != 0) return r.wrong("\"out\" is null for an output buffer of out_len bytes");
        std::uint64_t end = 0;
        for (std::uint32_t i = 0; i < o.out.count; ++i) {
            const change& c = o.out.runs[i];
            if (c.offset < end || std::uint64_t{c.offset} + c.size > o.out_len)
                return r.wrong("\"out\" holds runs out of order, overlapping or past out_len");
            end = std::uint64_t{c.offset} + c.size;
        }
        if (o.out_lost > o.out_len || (o.out_lost != 0 && o.out.count != 0))
            return r.wrong("\"out_lost\" is more than out_len, or stands beside kept runs");
        return true;
    }
    default: return true;
    }
}

bool same_data(const data& a, const data& b) {
    return a.present == b.present && a.size == b.size && (a.size == 0 || std::memcmp(a.bytes, b.bytes, a.size) == 0);
}

bool named_in_description(const key_info& k) {
    return (k.role == key_role::matched || k.role == key_role::named) && k.label &&
           k.type != key_type::data && k.type != key_type::changes;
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
    out += "{\"op\":\"";
    out += i.name;
    out += '"';
    for (std::size_t n = 0; n < i.key_count; ++n) {
        const key_info& k = i.keys[n];
        if (!present(o, k)) continue;
        out += ",\"";
        out += k.name;
        out += "\":";
        write_value(out, o, k);
    }
    out += "}\n";
}

bool read(const json_tree& line, const json_node& object, pool& store, op* o, text_buffer& why) noexcept {
    reader r(line, object, store, why);
    const json_node* kind_node = line.member(object, "op");
    if (!kind_node || kind_node->kind != json_node::string) return r.bad("op", "a string");
    op read_op;
    if (!find_kind(kind_node->chars, &read_op.kind)) {
        why += "unknown op ";
        json::text(why, kind_node->chars);
        return false;
    }
    const op_info& i = info(read_op.kind);
    for (std::size_t n = 0; n < i.key_count; ++n)
        if (!read_key(r, read_op, i.keys[n])) return false;
    if (!consistent(r, read_op)) return false;
    *o = read_op;
    return true;
}

bool matches(const op& recorded, const op& live) noexcept {
    if (recorded.kind != live.kind) return false;
    const op_info& i = info(recorded.kind);
    for (std::size_t n = 0; n < i.key_count; ++n) {
        const key_info& k = i.keys[n];
        if (k.role != key_role::matched) continue;
        if (is_number(k.type)) {
            if (member<std::uint64_t>(recorded, k) != member<std::uint64_t>(live, k)) return false;
        } else if (k.type == key_type::text) {
            if (!platform::same_name(member<text>(recorded, k).view(), member<text>(live, k).view())) return false;
        } else if (k.type == key_type::data) {
            if (!same_data(member<data>(recorded, k), member<data>(live, k))) return false;
        }
    }
    return true;
}

void quoted(text_buffer& out, std::string_view t) noexcept {
    out += '"';
    for (char ch : t) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7f) {
            const char escape[4] = {'\\', 'x', base::hex_digits[c >> 4], base::hex_digits[c & 15]};
            out.append(escape, 4);
        } else if (c == '"') {
            out += "\\\"";
        } else if (c >= 0x80) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += ch;
        }
    }
    out += '"';
}

void error_text(text_buffer& out, std::uint64_t error) noexcept {
    out += "error ";
    json::unsigned_integer(out, error);
    if (const char* name = error <= UINT32_MAX ? platform::error_name(static_cast<std::uint32_t>(error)) : nullptr) {
        out += " (";
        out += name;
        out += ')';
    }
}

void describe(text_buffer& out, const op& o) noexcept {
    const op_info& i = info(o.kind);
    out += i.name;
    for (int pass = 0; pass < 2; ++pass)
    for (std::size_t n = 0; n < i.key_count; ++n) {
        const key_info& k = i.keys[n];
        if (!named_in_description(k) || (k.role == key_role::named) != (pass == 0)) continue;
        out += ' ';
        if (*k.label) {
            out += k.label;
            out += ' ';
        }
        if (k.type == key_type::hex32 || k.type == key_type::hex64)
            hex::number(out, member<std::uint64_t>(o, k));
        else if (is_number(k.type))
            json::unsigned_integer(out, member<std::uint64_t>(o, k));
        else if (k.role == key_role::named)
            out += member<text>(o, k).view();
        else
            quoted(out, member<text>(o, k).view());
    }
}

void compare(text_buffer& out, std::string_view a_label, const op* a, std::string_view b_label, const op* b) noexcept {
    text_buffer a_text, b_text;
    if (a) describe(a_text, *a);
    if (b) describe(b_text, *b);
    for (auto [label, text] : {std::pair{a_label, &a_text}, std::pair{b_label, &b_text}}) {
        out += "  ";
        out += label;
        out += ": ";
        out += text->empty() ? std::string_view("nothing more") : text->view();
        out += '\n';
    }
    if (!a || !b) return;
    // Only the input bytes differ: the two agree once they have the same ones.
    op probe = *b;
    probe.in = a->in;
    if (b->kind == op_kind::request && matches(*a, probe)) {
        out += "input bytes: ";
        hex::diff(out, a_label, a->in.bytes, a->in.size, b_label, b->in.bytes, b->in.size);
    } else {
        out += "call: ";
        hex::diff(out, a_label, reinterpret_cast<const std::uint8_t*>(a_text.data()), a_text.size(), b_label,
                  reinterpret_cast<const std::uint8_t*>(b_text.data()), b_text.size());
    }
}

void outcome(text_buffer& out, const op& o) noexcept {
    switch (o.kind) {
    case op_kind::reg_open:
        if (o.result == 0)
            out += "opened";
        else
            error_text(out, o.result);
        break;
    case op_kind::reg_enum_key:
        if (o.result == 0)
            quoted(out, o.name.view());
        else
            error_text(out, o.result);
        break;
    case op_kind::reg_query_value:
        if (o.result == 0) {
            hex::bytes(out, o.value.bytes, o.value.size);
        } else {
            error_text(out, o.result);
            out += ", size ";
            json::unsigned_integer(out, o.returned_size);
        }
        break;
    case op_kind::open:
        if (o.handle == platform::invalid_handle)
            error_text(out, o.last_error);
        else
            hex::number(out, o.handle);
        break;
    case op_kind::request:
        if (o.ok) {
            out += "ok";
        } else {
            out += "failed, ";
            error_text(out, o.last_error);
        }
        out += ", ";
        json::unsigned_integer(out, o.returned);
        out += " bytes returned";
        if (o.out_lost) {
            out += ", ";
            json::unsigned_integer(out, o.out_lost);
            out += " changed bytes not kept";
        }
        break;
    case op_kind::tick: json::unsigned_integer(out, o.tick); break;
    case op_kind::alloc:
        json::unsigned_integer(out, o.size);
        out += " bytes at ";
        hex::number(out, o.block);
        break;
    case op_kind::release: hex::number(out, o.block); break;
    case op_kind::reg_close:
    case op_kind::close: out += "closed"; break;
    }
}

bool failed(const op& o) noexcept {
    switch (o.kind) {
    case op_kind::reg_open:
    case op_kind::reg_enum_key:
    case op_kind::reg_query_value: return o.result != 0;
    case op_kind::open: return o.handle == platform::invalid_handle;
    case op_kind::request: return !o.ok;
    case op_kind::alloc: return o.block == 0;
    default: return false;
    }
}

bool routine_miss(const op& o) noexcept {
    return (o.kind == op_kind::reg_enum_key && o.result == platform::error_no_more_items) ||
           (o.kind == op_kind::reg_query_value && o.result == platform::error_file_not_found);
}

// ---- the other lines

void write(text_buffer& out, const export_line& e) noexcept {
    out += "{\"export\":";
    json::text(out, e.name.view());
    if (e.args.size) {
        out += ",\"args\":";
        out += e.args.view();
    }
    out += ",\"thread\":";
    json::unsigned_integer(out, e.thread);
    out += ",\"start_us\":";
    json::unsigned_integer(out, e.start_us);
    out += ",\"dur_us\":";
    json::unsigned_integer(out, e.dur_us);
    out += ",\"result\":";
    switch (e.kind) {
    case export_line::integer: json::integer(out, e.result); break;
    case export_line::pointer: json::hex_number(out, static_cast<std::uint64_t>(e.result)); break;
    case export_line::none: out += "null"; break;
    }
    out += ",\"last_error\":";
    json::unsigned_integer(out, e.last_error);
    out += ",\"ops\":";
    json::unsigned_integer(out, e.ops);
    out += "}\n";
}

bool read(const json_tree& line, const json_node& object, pool& store, export_line* e, text_buffer& why) noexcept {
    reader r(line, object, store, why);
    export_line x;
    std::uint64_t last_error = 0, ops = 0;
    if (!r.text_value("export", &x.name) || !r.number("thread", UINT64_MAX, &x.thread) ||
        !r.number("start_us", UINT64_MAX, &x.start_us) || !r.number("dur_us", UINT64_MAX, &x.dur_us) ||
        !r.number("last_error", UINT32_MAX, &last_error) || !r.number("ops", UINT32_MAX, &ops))
        return false;
    const json_node* result = r.find("result");
    std::uint64_t pointer = 0;
    if (result && result->kind == json_node::null) {
        x.kind = export_line::none;
    } else if (result && result->kind == json_node::number && result->is_i64) {
        x.kind = export_line::integer;
        x.result = result->i64;
    } else if (result && result->kind == json_node::string && hex::parse_number(result->chars, &pointer)) {
        x.kind = export_line::pointer;
        x.result = static_cast<std::int64_t>(pointer);
    } else {
        return r.bad("result", "an integer, a \"0x\" string or null");
    }
    x.last_error = static_cast<std::uint32_t>(last_error);
    x.ops = static_cast<std::uint32_t>(ops);
    *e = x;
    return true;
}

void write(text_buffer& out, const session_line& s) noexcept {
    out += "{\"canio_trace\":";
    json::unsigned_integer(out, format_version);
    out += ",\"library\":";
    json::text(out, s.library.view());
    out += ",\"system\":";
    json::text(out, s.system.view());
    out += ",\"pid\":";
    json::unsigned_integer(out, s.pid);
    out += ",\"started\":";
    json::text(out, s.started.view());
    out += "}\n";
}

bool read(const json_tree& line, const json_node& object, pool& store, session_line* s, text_buffer& why) noexcept {
    reader r(line, object, store, why);
    const json_node* version = r.find("canio_trace");
    if (!version || version->kind != json_node::number || !version->is_u64 || version->u64 != format_version) {
        why += "trace format version ";
        if (version && version->kind == json_node::number && version->is_u64)
            json::unsigned_integer(why, version->u64);
        else
            why += "of another kind";
        why += ", only version ";
        json::unsigned_integer(why, format_version);
        why += " is read";
        return false;
    }
    session_line x;
    if (!r.text_value("library", &x.library) || !r.text_value("system", &x.system) ||
        !r.number("pid", UINT64_MAX, &x.pid) || !r.text_value("started", &x.started))
        return false;
    *s = x;
    return true;
}

void write(text_buffer& out, const lost_line& l) noexcept {
    out += "{\"lost_lines\":";
    json::unsigned_integer(out, l.lines);
    out += "}\n";
}

bool read(const json_tree& line, const json_node& object, lost_line* l, text_buffer& why) noexcept {
    pool unused;
    reader r(line, object, unused, why);
    return r.number("lost_lines", UINT64_MAX, &l->lines);
}

line_kind kind_of(const json_tree& line, const json_node& object) noexcept {
    if (object.kind != json_node::object) return line_kind::unknown;
    if (line.member(object, "canio_trace")) return line_kind::session;
    if (line.member(object, "export")) return line_kind::export_call;
    if (line.member(object, "op")) return line_kind::op;
    if (line.member(object, "lost_lines")) return line_kind::lost;
    return line_kind::unknown;
}

}  // namespace canio::trace
