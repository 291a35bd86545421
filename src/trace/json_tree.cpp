// RapidJSON's SAX reader builds the tree: in situ, so that strings need no
// memory of their own, and iterative, so that no line can exhaust the stack.
// The library builds without exceptions and a trace file is outside input:
// RapidJSON's own checks are compiled out (the fuzz build turns them into
// traps, to catch anything the parser did not guard), and the one block the
// reader's state stack needs is a fixed buffer of the parser's own, enough
// for max_depth levels; deeper lines are stopped by the handler.
#include "trace/json_tree.h"

#ifdef CANIO_TRAP_JSON_CHECKS
#define RAPIDJSON_ASSERT(x) ((x) ? static_cast<void>(0) : __builtin_trap())
#else
#define RAPIDJSON_ASSERT(x) static_cast<void>(0)
#endif
#define RAPIDJSON_HAS_STDSTRING 0
// Nothing of RapidJSON's may take the C++ heap.
#define RAPIDJSON_NEW(x) (__builtin_trap(), nullptr)
#define RAPIDJSON_DELETE(x) static_cast<void>(x)

#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>

#include "trace/json.h"

namespace canio::trace {

namespace {

// The reader's state stack: two words a level.
struct stack_memory {
    void* Malloc(std::size_t size) { return size <= sizeof bytes ? bytes : nullptr; }
    void* Realloc(void*, std::size_t, std::size_t size) { return Malloc(size); }
    static void Free(void*) {}
    alignas(16) unsigned char bytes[1024];
};
static_assert(std::size_t{json_tree::max_depth} * 2 * sizeof(rapidjson::SizeType) + 64 < sizeof(stack_memory::bytes));

constexpr unsigned parse_flags =
    rapidjson::kParseInsituFlag | rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag;

}  // namespace

// Adds each value as a node under the container it is in.
struct json_builder {
    array<json_node>& nodes;
    std::uint32_t open[json_tree::max_depth + 1] = {};  // the containers open, outermost first
    std::uint32_t last[json_tree::max_depth + 1] = {};  // the last child of each
    int depth = 0;
    std::string_view key;
    bool out_of_memory = false, too_deep = false, duplicate = false;

    bool add(json_node n) {
        n.key = key;
        key = {};
        if (!nodes.push(n)) {
            out_of_memory = true;
            return false;
        }
        const auto at = static_cast<std::uint32_t>(nodes.size() - 1);
        if (depth > 0) {
            json_node& parent = nodes[open[depth - 1]];
            if (last[depth - 1])
                nodes[last[depth - 1]].next = at;
            else
                parent.first = at;
            last[depth - 1] = at;
            ++parent.count;
        }
        return true;
    }
    bool integer(std::uint64_t u, std::int64_t i, bool is_u, bool is_i) {
        json_node n;
        n.kind = json_node::number;
        n.u64 = u;
        n.i64 = i;
        n.is_u64 = is_u;
        n.is_i64 = is_i;
        return add(n);
    }
    bool Null() { return add(json_node{}); }
    bool Bool(bool b) {
        json_node n;
        n.kind = json_node::boolean;
        n.truth = b;
        return add(n);
    }
    bool Int(int i) { return Int64(i); }
    bool Uint(unsigned u) { return Uint64(u); }
    bool Int64(std::int64_t i) {
        // The parser gives a number without a sign to Uint or Uint64: a 0 here
        // was "-0", which is no integer as the writer writes one.
        if (i == 0) return Double(-0.0);
        return integer(static_cast<std::uint64_t>(i), i, i >= 0, true);
    }
    bool Uint64(std::uint64_t u) {
        return integer(u, static_cast<std::int64_t>(u), true, u <= static_cast<std::uint64_t>(INT64_MAX));
    }
    bool Double(double d) {
        json_node n;
        n.kind = json_node::number;
        n.real = d;
        return add(n);
    }
    bool RawNumber(const char*, rapidjson::SizeType, bool) { return Double(0); }
    bool String(const char* s, rapidjson::SizeType n, bool) {
        json_node node;
        node.kind = json_node::string;
        node.chars = std::string_view(s, n);
        return add(node);
    }
    bool start(json_node::kind_t kind) {
        if (depth == json_tree::max_depth) {
            too_deep = true;
            return false;
        }
        json_node n;
        n.kind = kind;
        if (!add(n)) return false;
        open[depth] = static_cast<std::uint32_t>(nodes.size() - 1);
        last[depth] = 0;
        ++depth;
        return true;
    }
    bool StartObject() { return start(json_node::object); }
    bool StartArray() { return start(json_node::array); }
    bool Key(const char* s, rapidjson::SizeType n, bool) {
        key = std::string_view(s, n);
        // The line's own keys stand once each; an edited line that names one twice is refused.
        if (depth == 1)
            for (std::uint32_t c = nodes[open[0]].first; c; c = nodes[c].next)
                if (nodes[c].key == key) {
                    duplicate = true;
                    return false;
                }
        return true;
    }
    bool end() {
        --depth;
        return true;
    }
    bool EndObject(rapidjson::SizeType) { return end(); }
    bool EndArray(rapidjson::SizeType) { return end(); }
};

bool json_tree::parse(char* line, std::size_t size, text_buffer& why) noexcept {
    nodes_.clear();
    syntax_failed_ = false;
    if (!nodes_.push(json_node{})) return why += "no memory to read the line", false;
    line[size] = 0;
    json_builder builder{nodes_, {}, {}, 0, {}, false, false, false};
    stack_memory memory;
    rapidjson::GenericReader<rapidjson::UTF8<>, rapidjson::UTF8<>, stack_memory> reader(&memory, 256);
    rapidjson::InsituStringStream stream(line);
    const rapidjson::ParseResult result = reader.Parse<parse_flags>(stream, builder);
    if (builder.out_of_memory) return why += "no memory to read the line", false;
    if (builder.too_deep) {
        why += "nested deeper than ";
        json::unsigned_integer(why, max_depth);
        why += " levels";
        return false;
    }
    if (builder.duplicate) {
        why += "the key ";
        json::text(why, builder.key);
        why += " stands twice";
        return false;
    }
    if (result.IsError()) {
        syntax_failed_ = true;
        if (size == 0) return why += "empty line", false;
        why += "not JSON: ";
        why += rapidjson::GetParseError_En(result.Code());
        why += " at column ";
        json::unsigned_integer(why, result.Offset() + 1);
        return false;
    }
    // The stream stops at a NUL byte; a line holds none.
    if (stream.Tell() != size) {
        why += "a NUL byte at column ";
        json::unsigned_integer(why, stream.Tell() + 1);
        return false;
    }
    return true;
}

const json_node* json_tree::member(const json_node& object, std::string_view name) const noexcept {
    if (object.kind != json_node::object) return nullptr;
    for (std::uint32_t c = object.first; c; c = nodes_[c].next)
        if (nodes_[c].key == name) return &nodes_[c];
    return nullptr;
}

}  // namespace canio::trace
