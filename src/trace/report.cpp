// How an op reads in a report: replay's mismatch report and canio-trace
// describe, compare and show ops with these.
#include <utility>

#include "base/quoted.h"
#include "platform/platform.h"
#include "trace/format.h"
#include "trace/hex.h"
#include "trace/json.h"
#include "trace/line_keys.h"

namespace canio::trace {

using namespace line_keys;

namespace {

// Picks the keys that describe prints. A null label keeps a key out, while an empty one lets it in
// without a word before its value. Byte data and change lists stay out because describe reads
// whatever is not a number as text.
bool named_in_description(const key_info& k) {
    return (k.role == key_role::matched || k.role == key_role::named) && k.label &&
           k.type != key_type::data && k.type != key_type::changes;
}

}  // namespace

void quoted(text_buffer& out, std::string_view t) noexcept { base::quoted(out, t); }

// The name is looked up only for values that fit 32 bits: cut down, 0x100000005 would be given the
// name of error 5. Without a name the number stands alone.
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
    // The first pass prints the named keys and the second the matched ones, each in table order,
    // so the names come first wherever the table has them.
    for (int pass = 0; pass < 2; ++pass)
    for (std::size_t n = 0; n < i.key_count; ++n) {
        const key_info& k = i.keys[n];
        if (!named_in_description(k) || (k.role == key_role::named) != (pass == 0)) continue;
        out += ' ';
        if (*k.label) {
            out += k.label;
            out += ' ';
        }
        // Numbers are read as 64 bits even for the u32 and hex32 types, so the op's member behind
        // such a key must be a 64-bit one.
        if (k.type == key_type::hex32 || k.type == key_type::hex64)
            hex::number(out, member<std::uint64_t>(&o, k));
        else if (is_number(k.type))
            json::unsigned_integer(out, member<std::uint64_t>(&o, k));
        else if (k.role == key_role::named)
            out += member<text>(&o, k).view();
        else
            quoted(out, member<text>(&o, k).view());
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
        // An op passed as null was never described, so its text is still empty here.
        out += text->empty() ? std::string_view("nothing more") : text->view();
        out += '\n';
    }
    if (!a || !b) return;
    // Only the input bytes differ: the two agree once they have the same ones.
    op probe = *b;
    // Only the copy takes a's input, so b's own bytes are still there for the diff below.
    probe.in = a->in;
    if (b->kind == op_kind::request && matches(*a, probe)) {
        out += "input bytes: ";
        hex::diff(out, a_label, a->in.bytes, a->in.size, b_label, b->in.bytes, b->in.size);
    } else {
        // Otherwise the diff runs over the two descriptions printed above, taken as bytes.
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
            // The size is shown on failure too, as the call may have reported one without giving
            // the value.
            error_text(out, o.result);
            out += ", size ";
            json::unsigned_integer(out, o.returned_size);
        }
        break;
    case op_kind::open:
        // An open has no result code: the handle tells whether it failed, and the reason is in
        // last_error.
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
        // The tracer sets this to the total of changed bytes when they exceed max_kept_output, and
        // then keeps none of the runs.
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

// Each kind signals failure its own way: a nonzero result, an invalid handle, a false ok or a null
// block. The kinds under default carry no such sign.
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

// The end of an enumeration and an absent value, which failed also reports as failures. The same
// file-not-found code from reg_open is not routine.
bool routine_miss(const op& o) noexcept {
    return (o.kind == op_kind::reg_enum_key && o.result == platform::error_no_more_items) ||
           (o.kind == op_kind::reg_query_value && o.result == platform::error_file_not_found);
}

}  // namespace canio::trace
