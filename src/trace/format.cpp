// The trace format's tables of keys, one for each line kind, and the writer
// that makes every line from them.
#include "trace/format.h"

#include <cstring>
#include <initializer_list>
#include <iterator>

#include "platform/platform.h"
#include "trace/hex.h"
#include "trace/json.h"
#include "trace/line_keys.h"

namespace canio::trace {

using namespace line_keys;

namespace {

// The parts one after another as a lead, the rest of its block zeros.
constexpr lead_text make_lead(std::initializer_list<const char*> parts) {
    // The zero fill matters beyond the text itself: the writer copies a fixed-size piece of the
    // block, so the bytes after the lead must exist and be defined. A four-letter key name makes a
    // lead of 8 characters: comma, quote, four letters, quote, colon.
    lead_text l{};
    std::size_t n = 0;
    for (const char* part : parts)
        for (const char* p = part; *p && n < lead_text::room; ++p) l.chars[n++] = *p;
    l.size = static_cast<std::uint8_t>(n);
    return l;
}

// A key finds its member by byte offset, and write_key and matches choose how to read it by
// `type`, so the type given in a table must suit the member it names.
#define CANIO_KEY_OF(line, name, type, role, presence, member, label)                                   \
    key_info {                                                                                         \
        name, label, static_cast<std::uint16_t>(offsetof(line, member)), make_lead({",\"", name, "\":"}), \
            key_type::type, key_role::role, key_presence::presence                                     \
    }
#define CANIO_KEY(name, type, role, presence, member, label) CANIO_KEY_OF(op, name, type, role, presence, member, label)
// Last in each op table, so the error value stands at the end of an op's line.
#define CANIO_LAST_ERROR CANIO_KEY(key::last_error, u32, served, always, last_error, nullptr)
// On the calls a fault rule can answer: written only when one did.
#define CANIO_INJECTED CANIO_KEY(key::injected, flag, shown, when_set, injected, nullptr)
// On an op written with no export on the thread.
#define CANIO_OUTSIDE CANIO_KEY(key::outside, flag, shown, when_set, outside, nullptr)

// The order of a table is the order on the line, since write_keys walks it from the front. The
// parent's number is only shown and its path is matched, so a recorded op still matches a live one
// whose handle values differ.
constexpr key_info reg_open_keys[] = {
    CANIO_OUTSIDE,
    CANIO_KEY(key::parent, u64, shown, always, parent, nullptr),
    CANIO_KEY(key::parent_path, text, matched, always, parent_path, "parent"),
    CANIO_KEY(key::path, text, matched, always, path, "path"),
    CANIO_KEY(key::result, u32, served, always, result, nullptr),
    CANIO_KEY(key::key, u64, shown, on_success, key, nullptr),
    CANIO_KEY(key::key_path, text, served, on_success, key_path, nullptr),
    CANIO_INJECTED,
    CANIO_LAST_ERROR,
};
// The index and the buffer size are both matched, so the same subkey asked for with another size
// is a different op.
constexpr key_info reg_enum_key_keys[] = {
    CANIO_OUTSIDE,
    CANIO_KEY(key::key, u64, shown, always, key, nullptr),
    CANIO_KEY(key::key_path, text, matched, always, key_path, "key"),
    CANIO_KEY(key::index, u32, matched, always, index, "index"),
    CANIO_KEY(key::size, u32, matched, always, size, "size"),
    CANIO_KEY(key::result, u32, served, always, result, nullptr),
    CANIO_KEY(key::name, text, served, on_success, name, nullptr),
    CANIO_LAST_ERROR,
};
// The returned size is written whatever the result, while the data is written only on success: a
// query that failed still tells its caller a size.
constexpr key_info reg_query_value_keys[] = {
    CANIO_OUTSIDE,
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
    CANIO_OUTSIDE,
    CANIO_KEY(key::key, u64, shown, always, key, nullptr),
    CANIO_KEY(key::key_path, text, matched, always, key_path, "key"),
    CANIO_LAST_ERROR,
};
// The handle has no success condition, so a failed open writes the handle value it gave as well.
constexpr key_info open_keys[] = {
    CANIO_OUTSIDE,
    CANIO_KEY(key::path, text, matched, always, path, ""),
    CANIO_KEY(key::handle, hex64, served, always, handle, nullptr),
    CANIO_INJECTED,
    CANIO_LAST_ERROR,
};
// A request is matched on its path, code, both lengths and input bytes; matches passes over the
// handle and the name. The output is kept as runs of changed bytes rather than as the whole
// buffer.
constexpr key_info request_keys[] = {
    CANIO_OUTSIDE,
    CANIO_KEY(key::handle, hex64, shown, always, handle, nullptr),
    CANIO_KEY(key::path, text, matched, always, path, ""),
    CANIO_KEY(key::code, hex32, matched, always, code, "code"),
    CANIO_KEY(key::name, text, named, always, name, ""),
    CANIO_KEY(key::in_len, u32, matched, always, in_len, "in_len"),
    CANIO_KEY(key::out_len, u32, matched, always, out_len, "out_len"),
    CANIO_KEY(key::in, data, matched, always, in, nullptr),
    CANIO_KEY(key::ok, flag, served, always, ok, nullptr),
    CANIO_KEY(key::returned, u32, served, always, returned, nullptr),
    CANIO_KEY(key::one_buffer, flag, served, when_set, one_buffer, nullptr),
    CANIO_KEY(key::out, changes, served, always, out, nullptr),
    CANIO_KEY(key::out_lost, u32, served, when_set, out_lost, nullptr),
    CANIO_INJECTED,
    CANIO_KEY(key::fields, json, shown, writer_only, fields, nullptr),
    CANIO_LAST_ERROR,
};
constexpr key_info close_keys[] = {
    CANIO_OUTSIDE,
    CANIO_KEY(key::handle, hex64, shown, always, handle, nullptr),
    CANIO_KEY(key::path, text, matched, always, path, ""),
    CANIO_LAST_ERROR,
};
// No key here has the matched role, so matches takes any two ticks as equal. The same holds for
// alloc and release below.
constexpr key_info tick_keys[] = {
    CANIO_OUTSIDE,
    CANIO_KEY(key::value, u32, served, always, tick, nullptr),
    CANIO_LAST_ERROR,
};
constexpr key_info alloc_keys[] = {
    CANIO_OUTSIDE,
    CANIO_KEY(key::size, u64, shown, always, size, nullptr),
    CANIO_KEY(key::block, hex64, shown, always, block, nullptr),
    CANIO_LAST_ERROR,
};
constexpr key_info release_keys[] = {
    CANIO_OUTSIDE,
    CANIO_KEY(key::block, hex64, shown, always, block, nullptr),
    CANIO_LAST_ERROR,
};

// The other lines' keys: shown by canio-trace, not matched or served by
// replay (replay reads the export lines to place its ops). An export line's
// "args" is written only: a reader finds it in the line's tree. The
// result is written and read from the whole line (by its kind), whatever
// member it names; the version is written as this format's.
constexpr key_info session_keys[] = {
    CANIO_KEY_OF(session_line, key::canio_trace, version, shown, always, version, nullptr),
    CANIO_KEY_OF(session_line, key::library, text, shown, always, library, nullptr),
    CANIO_KEY_OF(session_line, key::system, text, shown, always, system, nullptr),
    CANIO_KEY_OF(session_line, key::pid, u64, shown, always, pid, nullptr),
    CANIO_KEY_OF(session_line, key::started, text, shown, always, started, nullptr),
};
// The first key must stay first: kind_of recognises an export line by it. The session and lost
// tables are under the same rule.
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

#undef CANIO_OUTSIDE
#undef CANIO_INJECTED
#undef CANIO_LAST_ERROR
#undef CANIO_KEY
#undef CANIO_KEY_OF

// The key count comes from the array's own type, so it cannot drift from the table. The lead opens
// the object and holds the kind's name, which is why the keys after it all take their comma.
template <std::size_t N>
constexpr op_info kind(op_kind k, const char* name, op_stream stream, const key_info (&keys)[N]) {
    return {name, keys, N, k, stream, make_lead({"{\"", key::op, "\":\"", name, "\""})};
}

// info() indexes this array by the enum's number, so the rows must stand in the order of op_kind,
// and a new kind needs its row at the matching place.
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

// These lines have no lead of their own; write_line opens their object, and their first key drops
// its comma.
constexpr line_info session_line_info{line_kind::session, session_keys, std::size(session_keys)};
constexpr line_info export_line_info{line_kind::export_call, export_keys, std::size(export_keys)};
constexpr line_info lost_line_info{line_kind::lost, lost_keys, std::size(lost_keys)};

// The key macro casts each offset to 16 bits, which would cut a larger one without a word.
static_assert(sizeof(op) <= UINT16_MAX, "a key's member offset does not fit its 16 bits");

// Every lead fits the piece the writer copies, a key's from its second byte
// too (the first key of a line, without its comma).
template <std::size_t N>
constexpr bool leads_fit(const key_info (&keys)[N]) {
    for (const key_info& k : keys)
        if (std::size_t{k.lead.size} + 1 > lead_text::copied) return false;
    return true;
}
// An op's lead is compared without the extra byte because write() copies it from its first byte
// only.
constexpr bool leads_fit() {
    for (const op_info& k : kinds)
        if (k.lead.size > lead_text::copied) return false;
    return leads_fit(reg_open_keys) && leads_fit(reg_enum_key_keys) && leads_fit(reg_query_value_keys) &&
           leads_fit(reg_close_keys) && leads_fit(open_keys) && leads_fit(request_keys) && leads_fit(close_keys) &&
           leads_fit(tick_keys) && leads_fit(alloc_keys) && leads_fit(release_keys) && leads_fit(session_keys) &&
           leads_fit(export_keys) && leads_fit(lost_keys);
}
static_assert(leads_fit(), "a key's lead is longer than the writer copies");

// Writes the key `k` of `line`, its lead and its value (without the lead's
// comma when `first`); false when the line's buffer has failed. Its room is
// taken once, by its type: what the value takes at most, and the lead's
// whole piece.
bool write_key(text_buffer& out, const void* line, const key_info& k, bool first) {
    // Everything below is written into spare room behind the buffer's end, and `w` marks how far.
    // It becomes part of the text only at the grow() at the end, so a return before that leaves no
    // half key.
    char* start = nullptr;
    char* w = nullptr;
    // Copies a piece of constant size, then sets `w` just behind the real lead, so the value
    // overwrites the surplus or the surplus stays outside the text. A lead of 8 characters written
    // as the first key starts at its quote and puts `w` at start + 7. `start` is taken after
    // room(), which may move the buffer.
    const auto lead = [&](std::size_t value_room) {
        if (!out.room(lead_text::copied + value_room)) return false;
        start = out.end();
        std::memcpy(start, k.lead.chars + first, lead_text::copied);
        w = start + k.lead.size - first;
        return true;
    };
    // Checks no room: what is put here must be counted in the room passed to lead().
    const auto put = [&w](std::string_view s) {
        std::memcpy(w, s.data(), s.size());
        w += s.size();
    };
    switch (k.type) {
    case key_type::u32:
    case key_type::u64:
        if (!lead(json::number_room)) return false;
        w = json::put_unsigned(w, member<std::uint64_t>(line, k));
        break;
    case key_type::hex32:
    case key_type::hex64:
        if (!lead(json::hex_number_room)) return false;
        w = json::put_hex_number(w, member<std::uint64_t>(line, k));
        break;
    // Room for the worst case, every byte escaped to its longest form, and 2 for the quotes.
    case key_type::text: {
        const text& t = member<text>(line, k);
        if (!lead(std::size_t{t.size} * json::text_bytes_per_byte + 2)) return false;
        w = json::put_text(w, t.view().data(), t.size);
        break;
    }
    // The text is JSON already and goes in unquoted and unescaped. The size test keeps an empty
    // view's pointer, which may be null, away from memcpy.
    case key_type::json: {
        const text& t = member<text>(line, k);
        if (!lead(t.size)) return false;
        if (t.size) put(t.view());
        break;
    }
    case key_type::flag:
        if (!lead(5)) return false;
        put(member<bool>(line, k) ? "true" : "false");
        break;
    // Two hex digits a byte; the 4 covers either the word null or the two quotes. Three bytes take
    // room for 10 characters and use 8. Absent data is written as null, while present data of no
    // bytes is an empty string, and same_data keeps the two apart.
    case key_type::data: {
        const data& d = member<data>(line, k);
        if (!lead(std::size_t{d.size} * 2 + 4)) return false;
        if (!d.present) {
            put("null");
            break;
        }
        *w++ = '"';
        w = hex::put_bytes(w, d.bytes, d.size);
        *w++ = '"';
        break;
    }
    case key_type::changes: {
        const changes& c = member<changes>(line, k);
        // The 4 covers null or the outer brackets. Each run adds its digits, its offset and 6
        // marks: the comma between runs, the opening bracket, comma and quote, closing quote and
        // bracket. Bytes 10 20 (hex) at offset 4 and 01 at offset 12 give [[4,"1020"],[12,"01"]].
        std::size_t room = 4;
        for (std::uint32_t i = 0; i < c.count; ++i) room += std::size_t{c.runs[i].size} * 2 + json::number_room + 6;
        if (!lead(room)) return false;
        if (!c.present) {
            put("null");
            break;
        }
        *w++ = '[';
        for (std::uint32_t i = 0; i < c.count; ++i) {
            if (i) *w++ = ',';
            *w++ = '[';
            w = json::put_unsigned(w, c.runs[i].offset);
            put(",\"");
            w = hex::put_bytes(w, c.runs[i].bytes, c.runs[i].size);
            put("\"]");
        }
        *w++ = ']';
        break;
    }
    // The value depends on two members, the kind and the result, so the whole line is read instead
    // of the key's member. This type may therefore stand only in the export line's table.
    case key_type::result: {
        if (!lead(json::number_room)) return false;
        const auto& e = *static_cast<const export_line*>(line);
        switch (e.kind) {
        case export_line::integer: w = json::put_integer(w, e.result); break;
        case export_line::pointer: w = json::put_hex_number(w, static_cast<std::uint64_t>(e.result)); break;
        case export_line::none: put("null"); break;
        }
        break;
    }
    case key_type::version:
        if (!lead(json::number_room)) return false;
        w = json::put_unsigned(w, format_version);
        break;
    default: return true;
    }
    out.grow(static_cast<std::size_t>(w - start));
    return true;
}

// The keys of `line` that are on it, each as ,"name":value (the first
// without the comma when `first`).
void write_keys(text_buffer& out, const void* line, line_kind kind, const key_info* keys, std::size_t count,
                bool first) {
    // A key that is not on the line leaves `first` as it was, so the comma is dropped from the
    // first key really written and not from the first in the table. Once the buffer fails, the
    // remaining keys are given up.
    for (std::size_t n = 0; n < count; ++n) {
        const key_info& k = keys[n];
        if (!present(line, kind, k)) continue;
        if (!write_key(out, line, k, first)) return;
        first = false;
    }
}

void write_line(text_buffer& out, const void* line, const line_info& i) {
    out += '{';
    write_keys(out, line, i.kind, i.keys, i.key_count, true);
    out += "}\n";
}

// Absent and empty data differ. The size test comes before memcmp because the pointers may be null
// when there are no bytes.
bool same_data(const data& a, const data& b) {
    return a.present == b.present && a.size == b.size && (a.size == 0 || std::memcmp(a.bytes, b.bytes, a.size) == 0);
}

}  // namespace

const op_info& info(op_kind kind) noexcept { return kinds[static_cast<int>(kind)]; }

// The name must be exactly equal to a kind's name; `*kind` is left untouched when none is.
bool find_kind(std::string_view name, op_kind* kind) noexcept {
    for (const op_info& k : kinds)
        if (name == k.name) {
            *kind = k.kind;
            return true;
        }
    return false;
}

// Every kind without a table of its own here, ops included, gets the session's; an op's keys come
// from the overload that takes an op_kind.
const line_info& info(line_kind kind) noexcept {
    switch (kind) {
    case line_kind::export_call: return export_line_info;
    case line_kind::lost: return lost_line_info;
    default: return session_line_info;
    }
}

// Rebuilds a window of the output buffer in layers, each over the one before: zeros, then the
// input if the call used one buffer for both, then the recorded runs. With at 8, size 8, 12 input
// bytes and a run of 4 at offset 6, input bytes 8 to 11 land at to[0..3], then the run's last two
// bytes replace to[0..1].
void output_bytes(const op& o, bool over_input, std::uint32_t at, std::uint32_t size, std::uint8_t* to) noexcept {
    if (size == 0) return;
    std::memset(to, 0, size);
    // In 64 bits, since the 32-bit sum of a position and a size could wrap and make the window
    // look empty.
    const std::uint64_t end = std::uint64_t{at} + size;
    if (over_input && o.in.bytes && at < o.in.size)
        std::memcpy(to, o.in.bytes + at, (end < o.in.size ? end : o.in.size) - at);
    for (std::uint32_t i = 0; i < o.out.count; ++i) {
        const change& run = o.out.runs[i];
        const std::uint64_t run_end = std::uint64_t{run.offset} + run.size;
        // The overlap of the run and the window, both in buffer positions; a run wholly outside
        // gives from >= to_end and is skipped.
        const std::uint64_t from = run.offset > at ? run.offset : at, to_end = run_end < end ? run_end : end;
        if (from < to_end) std::memcpy(to + (from - at), run.bytes + (from - run.offset), to_end - from);
    }
}

// Writes one object with an "in" and an "out" part, each only when its bytes are present and the
// request has a layout for that side. Output bytes come from `from.left` when the caller has them,
// which must then hold the smaller of out_len and the layout's size; otherwise they are rebuilt in
// `scratch`, whose earlier content is lost.
void request_fields(text_buffer& out, const request_info& request, const op& o, fields_from from,
                    text_buffer& scratch) noexcept {
    const layout_info* in_layout = request.in();
    const layout_info* out_layout = request.out();
    // Without references there is no other way to give a long field, so the inline limit is
    // lifted.
    const std::size_t inline_most = from.references ? max_inline_bytes : SIZE_MAX;
    const std::uint8_t* in = o.in.bytes ? o.in.bytes : reinterpret_cast<const std::uint8_t*>("");
    out += '{';
    if (o.in.present && in_layout) {
        out += "\"in\":";
        json::fields(out, *in_layout, in, o.in.size, inline_most);
    }
    if (o.out.present && out_layout) {
        // No field lies past the layout, whatever length a line gives.
        const auto size = static_cast<std::uint32_t>(o.out_len < out_layout->size ? o.out_len : out_layout->size);
        const std::uint8_t* left = from.left;
        scratch.clear();
        if (!left && scratch.room(size)) {
            output_bytes(o, from.over_input, 0, size, reinterpret_cast<std::uint8_t*>(scratch.end()));
            scratch.grow(size);
            left = reinterpret_cast<const std::uint8_t*>(scratch.data());
        }
        out += o.in.present && in_layout ? ",\"out\":" : "\"out\":";
        // If scratch had no room, the output is handed on with length 0, and `in` serves only as a
        // pointer that is not null.
        json::fields(out, *out_layout, left ? left : in, left ? size : 0, inline_most);
    }
    out += '}';
}

// At 16 with size 64 this writes {"at":16,"size":64} and returns the position after the brace. The
// caller must have taken the room beforehand.
char* put_reference(char* w, std::uint32_t at, std::uint32_t size) noexcept {
    // The two numbers in one loop: the digits are written by one copy of
    // put_unsigned.
    static constexpr std::string_view leads[] = {"{\"at\":", ",\"size\":"};
    const std::uint32_t values[] = {at, size};
    for (int i = 0; i < 2; ++i) {
        std::memcpy(w, leads[i].data(), leads[i].size());
        w = json::put_unsigned(w + leads[i].size(), values[i]);
    }
    *w++ = '}';
    return w;
}

// Reads back what put_reference writes, the members in either order. An object with a third
// member, or a number that is not an unsigned 32-bit value, is no reference, and then neither
// output is set.
bool field_reference(const json_tree& tree, const json_node& value, std::uint32_t* at, std::uint32_t* size) noexcept {
    if (value.kind != json_node::object || value.count != 2) return false;
    const json_node* a = tree.member(value, key::at);
    const json_node* s = tree.member(value, key::size);
    if (!a || !s || a->kind != json_node::number || !a->is_u64 || a->u64 > UINT32_MAX || s->kind != json_node::number ||
        !s->is_u64 || s->u64 > UINT32_MAX)
        return false;
    *at = static_cast<std::uint32_t>(a->u64);
    *size = static_cast<std::uint32_t>(s->u64);
    return true;
}

// The fixed-size copy may reach past the lead, but grow() counts only the lead's own size and the
// first key overwrites the rest. With no room for the lead, nothing of the line is written.
void write(text_buffer& out, const op& o) noexcept {
    const op_info& i = info(o.kind);
    if (!out.room(lead_text::copied)) return;
    std::memcpy(out.end(), i.lead.chars, lead_text::copied);
    out.grow(i.lead.size);
    write_keys(out, &o, line_kind::op, i.keys, i.key_count, false);
    out += "}\n";
}

// Each overload pairs a struct with its own table; the table's offsets are meaningless on another
// struct.
void write(text_buffer& out, const export_line& e) noexcept { write_line(out, &e, export_line_info); }
void write(text_buffer& out, const session_line& s) noexcept { write_line(out, &s, session_line_info); }
void write(text_buffer& out, const lost_line& l) noexcept { write_line(out, &l, lost_line_info); }

// Compares only the keys with the matched role, so handles and results may differ. Text goes
// through platform::same_name rather than a byte comparison. A matched key of a type without a
// branch here would be passed over, so a new such type needs one.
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

// A line is known by the key that marks its kind, wherever it stands in the object, and the tests
// run in order: an object with several marks takes the first kind found. Anything but an object is
// unknown.
line_kind kind_of(const json_tree& line, const json_node& object) noexcept {
    if (object.kind != json_node::object) return line_kind::unknown;
    if (line.member(object, info(line_kind::session).keys[0].name)) return line_kind::session;
    if (line.member(object, info(line_kind::export_call).keys[0].name)) return line_kind::export_call;
    if (line.member(object, key::op)) return line_kind::op;
    if (line.member(object, info(line_kind::lost).keys[0].name)) return line_kind::lost;
    return line_kind::unknown;
}

}  // namespace canio::trace
