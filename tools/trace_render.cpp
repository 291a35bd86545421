// canio-trace's table: an export call with its arguments and result, an op
// with its decoded fields and what it answered, as text.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "canio.h"
#include "canio_trace.h"
#include "core/layout.h"
#include "trace/hex.h"

namespace canio_trace {

namespace {

using canio::trace::json_node;
using canio::trace::json_tree;
using canio::trace::op;
using canio::trace::op_kind;

std::string in_quotes(std::string_view s);

std::string in_quotes(std::string_view s) {
    std::string out;
    out += '"';
    out += printable(s);
    out += '"';
    return out;
}

// Bytes as hex. Unless `all`, each run of 8 or more zero bytes is folded
// into "(N zero bytes)", and more than 32 bytes are cut after 16 bytes shown:
// "...(N bytes)". Appended piece by piece: GCC 12 at -O3 takes "x" + string
// for a copy that may overlap (-Wrestrict).
std::string bytes_text(const std::uint8_t* p, std::size_t n, bool all) {
    constexpr std::size_t fold = 8, whole = 32, shown_when_cut = 16;
    std::string out;
    std::size_t shown = 0;
    for (std::size_t i = 0; i < n;) {
        std::size_t zeros = 0;
        while (!all && i + zeros < n && p[i + zeros] == 0) ++zeros;
        if (zeros >= fold) {
            out += '(';
            out += std::to_string(zeros);
            out += " zero bytes)";
            i += zeros;
            continue;
        }
        if (!all && n > whole && shown == shown_when_cut) {
            out += "...(";
            out += std::to_string(n);
            out += " bytes)";
            break;
        }
        canio::trace::text_buffer b;
        canio::trace::hex::bytes(b, p + i, 1);
        out += b.view();
        ++shown;
        ++i;
    }
    return out;
}

std::string hex_text(std::string_view hex, bool all) {
    std::vector<std::uint8_t> bytes(hex.size() / 2);
    if (!canio::trace::hex::parse_bytes(hex, bytes.data())) return in_quotes(hex);
    return bytes_text(bytes.data(), bytes.size(), all);
}

// The field of `layout` named `name`, or null.
const canio::field_info* field_named(const canio::layout_info* layout, std::string_view name) {
    for (std::uint32_t i = 0; layout && i < layout->count; ++i)
        if (name == layout->fields[i].name) return &layout->fields[i];
    return nullptr;
}

// How a field is shown: by its kind in the request's layout; a field the
// layout does not name (a line of another library version) as a byte array
// when it is long hex, else as a text.
std::string field_value(const json_node& m, const canio::layout_info* layout, bool all) {
    if (m.kind == json_node::number && m.is_i64) return std::to_string(m.i64);
    if (m.kind == json_node::number && m.is_u64) return std::to_string(m.u64);
    if (m.kind != json_node::string) return "?";
    const canio::field_info* field = field_named(layout, m.key);
    const std::string_view v = m.chars;
    const bool hex = field ? field->kind == canio::field_kind::bytes
                           : v.size() > 64 && v.size() % 2 == 0 && v.find_first_not_of("0123456789abcdef") == v.npos;
    return hex ? hex_text(v, all) : in_quotes(v);
}

// A field of side `side` of the request `o`: a byte array the line gives as
// a reference is shown from the line's bytes (the reader checked it lies
// within them), by its first bytes and its size. Only a reference to where
// the request's layout puts that field is resolved: a line may name any
// size up to its out_len, and a layout's field is a few KB at most.
std::string side_value(const json_tree& tree, const json_node& m, const canio::layout_info* layout, const op& o,
                       const char* side, bool all) {
    std::uint32_t at = 0, size = 0;
    if (!canio::trace::field_reference(tree, m, &at, &size)) return field_value(m, layout, all);
    const canio::field_info* field = field_named(layout, m.key);
    if (!field || field->kind != canio::field_kind::bytes || field->offset != at || field->size != size) return "?";
    std::vector<std::uint8_t> bytes(size);
    if (std::strcmp(side, canio::trace::key::in) == 0) {
        if (std::uint64_t{at} + size > o.in.size) return "?";
        if (size) std::memcpy(bytes.data(), o.in.bytes + at, size);
    } else {
        if (std::uint64_t{at} + size > o.out_len) return "?";
        canio::trace::output_bytes(o, o.one_buffer, at, size, bytes.data());
    }
    return bytes_text(bytes.data(), bytes.size(), all);
}

// The decoded fields of one side, "name=value ...".
std::string field_text(const json_tree& tree, const json_node& side, const canio::layout_info* layout, const op& o,
                       const char* which, bool all) {
    std::string out;
    if (side.kind != json_node::object) return out;
    for (const json_node* m = tree.first(side); m; m = tree.next(*m)) {
        if (!out.empty()) out += ' ';
        out += printable(m->key);
        out += '=';
        out += side_value(tree, *m, layout, o, which, all);
    }
    return out;
}


// A registry value by what the library asked for and got (the trace does
// not say its type): 4 bytes asked and read as a number, data ending in a
// zero byte and printable before it as a text, anything else as hex.
std::string registry_value(const op& o, bool all) {
    const canio::trace::data& v = o.value;
    if (o.size == 4 && v.size == 4)
        return std::to_string(std::uint32_t{v.bytes[0]} | std::uint32_t{v.bytes[1]} << 8 |
                              std::uint32_t{v.bytes[2]} << 16 | std::uint32_t{v.bytes[3]} << 24);
    std::size_t end = 0;
    while (end < v.size && v.bytes[end] != 0) ++end;
    bool text = end < v.size;
    for (std::size_t i = 0; i < v.size && text; ++i) {
        const std::uint8_t c = v.bytes[i];
        text = i < end ? c >= 0x20 && c != 0x7f && (c < 0x80 || c >= 0xa0) : c == 0;
    }
    if (text) return in_quotes(std::string_view(reinterpret_cast<const char*>(v.bytes), end));
    return bytes_text(v.bytes, v.size, all);
}

}  // namespace


const char* name_of_status(std::int64_t v) {
    if (v < INT32_MIN || v > INT32_MAX) return "";
    const char* name = canio_status_name(static_cast<canio_status>(v));
    return std::strncmp(name, "CANIO_", 6) == 0 ? name : "";
}

std::string view(const canio::trace::text_buffer& b) { return std::string(b.data(), b.size()); }

std::string printable(std::string_view s) {
    canio::trace::text_buffer b;
    canio::trace::quoted(b, s);
    return view(b).substr(1, b.size() - 2);
}

std::string request_fields(const json_tree& tree, const op& o, bool all) {
    const json_node* f = tree.member(tree.root(), key::fields);
    if (!f || f->kind != json_node::object) return {};
    const canio::request_info* request = canio::find_request(static_cast<std::uint32_t>(o.code));
    std::string out;
    for (const char* side : {key::in, key::out}) {
        const json_node* s = tree.member(*f, side);
        if (!s) continue;
        const canio::layout_info* layout = !request ? nullptr : *side == 'i' ? request->in() : request->out();
        std::string text = field_text(tree, *s, layout, o, side, all);
        if (text.empty()) continue;
        if (!out.empty()) out += "  ";
        out += side;
        out += ": ";
        out += text;
    }
    return out;
}

std::string op_text(const op& o, const std::string& fields, bool injected, bool all) {
    canio::trace::text_buffer b;
    canio::trace::describe(b, o);
    if (!fields.empty()) {
        b += "  ";
        b += fields;
    }
    b += " -> ";
    if (o.kind == op_kind::reg_query_value && o.result == 0)
        b += registry_value(o, all);
    else
        canio::trace::outcome(b, o);
    if (injected) b += " (injected)";
    return view(b);
}

// The arguments of an export line as strace shows them, "handle=0x104,
// a=500": numbers as they are, handles as "0x…", null pointers as NULL,
// other pointers as ptr, texts and channel names in quotes.
argument_list arguments(const json_tree& tree, const json_node& args) {
    argument_list list;
    for (const json_node* m = tree.first(args); m; m = tree.next(*m)) {
        std::string out;
        std::uint64_t unused = 0;
        switch (m->kind) {
        case json_node::null: out += "NULL"; break;
        case json_node::boolean: out += m->truth ? "true" : "false"; break;
        case json_node::number:
            if (m->is_i64)
                out += std::to_string(m->i64);
            else if (m->is_u64)
                out += std::to_string(m->u64);
            else {
                char real[32];
                std::snprintf(real, sizeof real, "%g", m->real);
                out += real;
            }
            break;
        case json_node::string:
            if (m->chars == "ptr" || canio::trace::hex::parse_number(m->chars, &unused))
                out += m->chars;
            else
                out += in_quotes(m->chars);
            break;
        default: out += "?"; break;
        }
        list.emplace_back(printable(m->key), std::move(out));
    }
    return list;
}

void output_values(const json_tree& tree, const op& o, bool all, argument_list* out) {
    if (o.kind != op_kind::request || !o.ok) return;
    const json_node* f = tree.member(tree.root(), key::fields);
    const json_node* side = f && f->kind == json_node::object ? tree.member(*f, key::out) : nullptr;
    if (!side || side->kind != json_node::object) return;
    const canio::request_info* request = canio::find_request(static_cast<std::uint32_t>(o.code));
    for (const json_node* m = tree.first(*side); m; m = tree.next(*m))
        out->emplace_back(printable(m->key), side_value(tree, *m, request ? request->out() : nullptr, o, key::out, all));
}

std::string call_text(const unit& u) {
    std::string out = printable(u.call.name.view());
    if (!u.has_args) return out;
    out += '(';
    for (std::size_t i = 0; i < u.args.size(); ++i) {
        const auto& [name, value] = u.args[i];
        if (i) out += ", ";
        out += name;
        out += '=';
        const std::string* shown = &value;
        if (value == "ptr" && !u.call_failed)
            for (const auto& [field, answered] : u.outputs)
                if (field == name) shown = &answered;  // the last request's
        out += *shown;
    }
    out += ')';
    return out;
}

std::string result_text(const unit& u) {
    const canio::replay::export_line& c = u.call;
    switch (c.kind) {
    case canio::replay::export_line::none: return "-";
    case canio::replay::export_line::pointer: {
        canio::trace::text_buffer b;
        canio::trace::hex::number(b, static_cast<std::uint64_t>(c.result));
        if (u.call_failed && c.last_error) {
            b += ", last ";
            canio::trace::error_text(b, c.last_error);
        }
        return view(b);
    }
    case canio::replay::export_line::integer: break;
    }
    std::string text = std::to_string(c.result);
    if (returns_status(c.name.view())) {
        const char* name = name_of_status(c.result);
        if (*name) {
            text += ' ';
            text += name;
        }
    }
    if (u.call_failed && c.last_error) {
        canio::trace::text_buffer b;
        canio::trace::error_text(b, c.last_error);
        text += ", last ";
        text += view(b);
    }
    return text;
}

}  // namespace canio_trace
