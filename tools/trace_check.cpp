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
        if (!same_value(*g, *e)) return field + " is " + value_text(*g) + ", its bytes give " + value_text(*e);
    }
    for (const json_node* g = line.first(*given); g; g = line.next(*g))
        if (!decoded.member(*expected, g->key))
            return name + "." + std::string(g->key) + " is no field of the request's " + side + "put layout";
    return {};
}

// The fields the request's bytes give, parsed into `tree`; false when there
// is no memory for them.
bool decode(const canio::request_info& request, const canio::trace::op& o, bool one_buffer, text_buffer& text,
            json_tree& tree) {
    text_buffer scratch, why;
    text.clear();
    canio::trace::request_fields(text, request, o, one_buffer, scratch);
    text += '\0';  // the byte the parser may overwrite
    return !text.failed() && tree.parse(text.begin(), text.size() - 1, why);
}

}  // namespace

bool decoded_fields(const canio::request_info& request, const canio::trace::op& o, text_buffer& text,
                    json_tree& tree) {
    return decode(request, o, true, text, tree);
}

std::string check_request(const canio::trace::op& o, const json_tree& line) {
    const canio::request_info* request = canio::find_request(static_cast<std::uint32_t>(o.code));
    const std::string_view name = request ? request->name : "unknown";
    if (o.name.view() != name)
        return "\"name\" is " + std::string(o.name.view()) + ", its code gives " + std::string(name);
    const json_node* given = line.member(line.root(), key::fields);
    if (!request) return given ? "\"fields\" is there for a code the library does not send" : "";
    if (!given) return "\"fields\" is missing";
    if (given->kind != json_node::object) return "\"fields\" is not an object";

    text_buffer text;
    json_tree decoded;
    if (!decode(*request, o, true, text, decoded)) return "no memory to decode the request";
    std::string why = side_difference(line, line.member(*given, key::in), decoded, decoded.member(decoded.root(), key::in),
                                      key::in);
    if (!why.empty()) return why;
    for (const json_node* g = line.first(*given); g; g = line.next(*g))
        if (g->key != key::in && g->key != key::out) return "\"fields\" holds " + std::string(g->key) + ", neither in nor out";
    why = side_difference(line, line.member(*given, key::out), decoded, decoded.member(decoded.root(), key::out), key::out);
    if (why.empty() || !o.in.present) return why;
    // The output is decoded over the input when the call sent both in one
    // buffer (as the library does), else over zeros; a line does not say
    // which, so either agrees.
    text_buffer other_text;
    json_tree other;
    if (!decode(*request, o, false, other_text, other)) return "no memory to decode the request";
    if (side_difference(line, line.member(*given, key::out), other, other.member(other.root(), key::out), key::out)
            .empty())
        return {};
    return why;
}

}  // namespace canio_trace
