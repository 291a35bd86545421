// The trace format's reader: every line read through its kind's table of
// keys, each value checked against its key's type and range, and the values
// of an op that must agree with each other checked together.
#include <cstring>

#include "trace/format.h"
#include "trace/hex.h"
#include "trace/json.h"
#include "trace/line_keys.h"

namespace canio::trace {

using namespace line_keys;

namespace {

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
        // As the writer writes it: no leading zero, so at most 8 digits for 32 bits.
        if (!n || n->kind != json_node::string || !hex::parse_number(n->chars, out) || *out > max ||
            (n->chars.size() > 3 && n->chars[2] == '0'))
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
            if (!runs || !bytes || pair->count != 2 || offset->kind != json_node::number || !offset->is_u64 || offset->u64 > UINT32_MAX ||
                !take_hex(*bytes, &d, &memory) || !d.present || d.size == 0)
                return memory ? bad(name, what) : no_memory();
            runs[i] = change{static_cast<std::uint32_t>(offset->u64), d.bytes, d.size};
        }
        *out = changes{runs, n->count, true};
        return true;
    }
    // An integer, a "0x" string (a pointer's bits) or null (no result).
    bool result_value(const char* name, export_line* e) {
        const json_node* result = find(name);
        std::uint64_t pointer = 0;
        if (result && result->kind == json_node::null) {
            e->kind = export_line::none;
        } else if (result && result->kind == json_node::number && result->is_i64) {
            e->kind = export_line::integer;
            e->result = result->i64;
        } else if (result && result->kind == json_node::string && hex::parse_number(result->chars, &pointer)) {
            e->kind = export_line::pointer;
            e->result = static_cast<std::int64_t>(pointer);
        } else {
            return bad(name, "an integer, a \"0x\" string or null");
        }
        return true;
    }
    // A version this reader reads; of any other, the line cannot be read.
    bool version(const char* name, std::uint64_t* out) {
        const json_node* version = find(name);
        if (version && version->kind == json_node::number && version->is_u64 && version->u64 >= oldest_read_version &&
            version->u64 <= format_version) {
            *out = version->u64;
            return true;
        }
        why_ += "trace format version ";
        if (version && version->kind == json_node::number && version->is_u64)
            json::unsigned_integer(why_, version->u64);
        else
            why_ += "of another kind";
        why_ += ", only versions ";
        json::unsigned_integer(why_, oldest_read_version);
        why_ += " to ";
        json::unsigned_integer(why_, format_version);
        why_ += " are read";
        return false;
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

// Reads key `k` of `line` into its member. A key that is there only when the
// op succeeded, or only when set, is left as it was when it is not there.
bool read_key(reader& r, void* line, line_kind kind, const key_info& k) {
    if (k.presence == key_presence::writer_only) return true;
    if (k.presence == key_presence::when_set && !r.find(k.name)) return true;
    if (k.presence == key_presence::on_success && !succeeded(line, kind)) return true;
    switch (k.type) {
    case key_type::u32: return r.number(k.name, UINT32_MAX, &member<std::uint64_t>(line, k));
    case key_type::u64: return r.number(k.name, UINT64_MAX, &member<std::uint64_t>(line, k));
    case key_type::hex32: return r.hex(k.name, UINT32_MAX, &member<std::uint64_t>(line, k));
    case key_type::hex64: return r.hex(k.name, UINT64_MAX, &member<std::uint64_t>(line, k));
    case key_type::text: return r.text_value(k.name, &member<text>(line, k));
    case key_type::json: return true;
    case key_type::flag: return r.flag(k.name, &member<bool>(line, k));
    case key_type::data: return r.data_value(k.name, &member<data>(line, k));
    case key_type::changes: return r.changes_value(k.name, &member<changes>(line, k));
    case key_type::result: return r.result_value(k.name, static_cast<export_line*>(line));
    case key_type::version: return r.version(k.name, &member<std::uint64_t>(line, k));
    }
    return true;
}

bool read_keys(reader& r, void* line, line_kind kind, const key_info* keys, std::size_t count) {
    for (std::size_t n = 0; n < count; ++n)
        if (!read_key(r, line, kind, keys[n])) return false;
    return true;
}

template <class Line>
bool read_line(reader& r, line_kind kind, Line* out) {
    Line x;
    const line_info& i = info(kind);
    if (!read_keys(r, &x, kind, i.keys, i.key_count)) return false;
    *out = x;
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
        if (o.returned > o.out_len) return r.wrong("\"returned\" is more than out_len");
        if (o.one_buffer && (!o.in.present || !o.out.present || o.out_len > o.in_len))
            return r.wrong("\"one_buffer\" is set for a call without both buffers or with more output than input");
        if (o.out_lost > o.out_len || (o.out_lost != 0 && o.out.count != 0))
            return r.wrong("\"out_lost\" is more than out_len, or stands beside kept runs");
        return true;
    }
    default: return true;
    }
}

// Each byte array of a request's "fields" written as a reference names
// bytes that its side holds: a reader resolves it from the line's own bytes.
bool references_inside(reader& r, const json_tree& tree, const op& o) {
    const json_node* fields = r.find(key::fields);
    if (!fields || fields->kind != json_node::object) return true;
    for (const json_node* side = tree.first(*fields); side; side = tree.next(*side)) {
        if (side->kind != json_node::object) continue;
        const std::uint64_t size = side->key == key::in ? o.in.size : side->key == key::out ? o.out_len : 0;
        for (const json_node* f = tree.first(*side); f; f = tree.next(*f)) {
            std::uint32_t at = 0, n = 0;
            if (f->kind != json_node::object) continue;
            if (!field_reference(tree, *f, &at, &n) || std::uint64_t{at} + n > size)
                return r.wrong("\"fields\" holds a reference that is not {\"at\":offset,\"size\":bytes} within its side");
        }
    }
    return true;
}

}  // namespace

bool read(const json_tree& line, const json_node& object, pool& store, op* o, text_buffer& why) noexcept {
    reader r(line, object, store, why);
    const json_node* kind_node = line.member(object, key::op);
    if (!kind_node || kind_node->kind != json_node::string) return r.bad(key::op, "a string");
    op read_op;
    if (!find_kind(kind_node->chars, &read_op.kind)) {
        why += "unknown op ";
        json::text(why, kind_node->chars);
        return false;
    }
    const op_info& i = info(read_op.kind);
    if (!read_keys(r, &read_op, line_kind::op, i.keys, i.key_count)) return false;
    if (!consistent(r, read_op)) return false;
    if (read_op.kind == op_kind::request && !references_inside(r, line, read_op)) return false;
    *o = read_op;
    return true;
}

bool read(const json_tree& line, const json_node& object, pool& store, export_line* e, text_buffer& why) noexcept {
    reader r(line, object, store, why);
    return read_line(r, line_kind::export_call, e);
}

bool read(const json_tree& line, const json_node& object, pool& store, session_line* s, text_buffer& why) noexcept {
    reader r(line, object, store, why);
    return read_line(r, line_kind::session, s);
}

bool read(const json_tree& line, const json_node& object, lost_line* l, text_buffer& why) noexcept {
    pool unused;
    reader r(line, object, unused, why);
    return read_line(r, line_kind::lost, l);
}

}  // namespace canio::trace
