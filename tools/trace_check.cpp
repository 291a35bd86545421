// canio-trace --check's look at a request line beyond its syntax: replay
// serves a request from its bytes and never reads its decoded fields, so a
// hand-edited field would change nothing, silently. The line's name and
// fields are made again from its code and bytes with the library's own
// catalogue of requests and their layouts, and compared with the line.
#include <cstring>
#include <string>
#include <string_view>

#include "canio_trace.h"
#include "core/layout.h"
#include "trace/json.h"

namespace canio_trace {

namespace {

using canio::trace::json_node;
using canio::trace::json_tree;
using canio::trace::text_buffer;

}  // namespace

std::string value_text(const json_node& n) {
    switch (n.kind) {
    case json_node::null: return "null";
    case json_node::boolean: return n.truth ? "true" : "false";
    case json_node::number:
        if (n.is_i64) return std::to_string(n.i64);
        if (n.is_u64) return std::to_string(n.u64);
        return std::to_string(n.real);
    case json_node::string: {
        text_buffer b;
        canio::trace::json::text(b, n.chars);
        return std::string(b.view());
    }
    case json_node::array: return "a list";
    case json_node::object: return "an object";
    }
    return "?";
}

bool same_value(const json_node& a, const json_node& b) {
    if (a.kind != b.kind) return false;
    switch (a.kind) {
    case json_node::null: return true;
    case json_node::boolean: return a.truth == b.truth;
    case json_node::number:
        if (a.is_u64 || b.is_u64) return a.is_u64 && b.is_u64 && a.u64 == b.u64;
        if (a.is_i64 || b.is_i64) return a.is_i64 && b.is_i64 && a.i64 == b.i64;
        return false;
    case json_node::string: return a.chars == b.chars;
    default: return false;
    }
}

namespace {

// A field the layout gives as a reference {"at":A,"size":S}, against the
// line's: the same reference, or a message.
std::string reference_difference(const json_tree& line, const json_node& given, const json_tree& decoded,
                                 const json_node& expected, const std::string& field) {
    std::uint32_t at = 0, size = 0, given_at = 0, given_size = 0;
    canio::trace::field_reference(decoded, expected, &at, &size);
    if (canio::trace::field_reference(line, given, &given_at, &given_size) && given_at == at && given_size == size)
        return {};
    return field + " is not the reference its layout gives, {\"" + canio::trace::key::at + "\":" + std::to_string(at) +
           ",\"" + canio::trace::key::size + "\":" + std::to_string(size) + "}";
}

// The first difference of one side ("in" or "out") of the line's fields
// from the side its bytes give; empty when they agree.
std::string side_difference(const json_tree& line, const json_node* given, const json_tree& decoded,
                            const json_node* expected, const char* side) {
    const std::string name = std::string("\"fields\".") + side;
    if (!given && !expected) return {};
    if (!expected) return name + " is there, but the request has no " + side + "put layout or the call no buffer";
    if (!given) return name + " is missing";
    if (given->kind != json_node::object) return name + " is not an object";
    for (const json_node* e = decoded.first(*expected); e; e = decoded.next(*e)) {
        const json_node* g = line.member(*given, e->key);
        const std::string field = name + "." + std::string(e->key);
        if (!g) return field + " is missing, its bytes give " + value_text(*e);
        if (e->kind == json_node::object) {
            const std::string why = reference_difference(line, *g, decoded, *e, field);
            if (!why.empty()) return why;
        } else if (!same_value(*g, *e)) {
            return field + " is " + value_text(*g) + ", its bytes give " + value_text(*e);
        }
    }
    for (const json_node* g = line.first(*given); g; g = line.next(*g))
        if (!decoded.member(*expected, g->key))
            return name + "." + std::string(g->key) + " is no field of the request's " + side + "put layout";
    return {};
}

// The fields the request's bytes give, parsed into `tree`; false when there
// is no memory for them.
bool decode(const canio::request_info& request, const canio::trace::op& o, canio::trace::fields_from from,
            text_buffer& text, json_tree& tree) {
    text_buffer scratch, why;
    text.clear();
    canio::trace::request_fields(text, request, o, from, scratch);
    text += '\0';  // the byte the parser may overwrite
    return !text.failed() && tree.parse(text.begin(), text.size() - 1, why);
}

canio::trace::fields_from over(bool input, bool references) {
    canio::trace::fields_from from;
    from.over_input = input;
    from.references = references;
    return from;
}

}  // namespace

bool decoded_fields(const canio::request_info& request, const canio::trace::op& o, text_buffer& text,
                    json_tree& tree) {
    return decode(request, o, over(true, true), text, tree);
}

std::string check_request(const canio::trace::op& o, const json_tree& line, std::uint64_t version) {
    const canio::request_info* request = canio::find_request(static_cast<std::uint32_t>(o.code));
    const std::string_view name = request ? request->name : "unknown";
    if (o.name.view() != name)
        return "\"name\" is " + std::string(o.name.view()) + ", its code gives " + std::string(name);
    const json_node* given = line.member(line.root(), key::fields);
    if (!request) return given ? "\"fields\" is there for a code the library does not send" : "";
    if (!given) return "\"fields\" is missing";
    if (given->kind != json_node::object) return "\"fields\" is not an object";

    // Version 2 wrote every byte array as hex and did not say whether the
    // call had one buffer; version 3 says so.
    const bool references = version >= 3;
    text_buffer text;
    json_tree decoded;
    if (!decode(*request, o, over(!references || o.one_buffer, references), text, decoded))
        return "no memory to decode the request";
    std::string why = side_difference(line, line.member(*given, key::in), decoded, decoded.member(decoded.root(), key::in),
                                      key::in);
    if (!why.empty()) return why;
    for (const json_node* g = line.first(*given); g; g = line.next(*g))
        if (g->key != key::in && g->key != key::out) return "\"fields\" holds " + std::string(g->key) + ", neither in nor out";
    why = side_difference(line, line.member(*given, key::out), decoded, decoded.member(decoded.root(), key::out), key::out);
    if (why.empty() || !o.in.present || references) return why;
    // A version 2 line decoded its output over the input when the call sent
    // both in one buffer (as the library does), else over zeros: either
    // agrees.
    text_buffer other_text;
    json_tree other;
    if (!decode(*request, o, over(false, false), other_text, other)) return "no memory to decode the request";
    if (side_difference(line, line.member(*given, key::out), other, other.member(other.root(), key::out), key::out)
            .empty())
        return {};
    return why;
}

}  // namespace canio_trace
