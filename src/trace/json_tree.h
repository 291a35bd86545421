// One line of a trace parsed into a small tree of JSON values. A trace file
// is outside input: the parser checks the whole line (JSON syntax, UTF-8,
// nothing after the value), refuses nesting deeper than a trace line has,
// and takes its memory only from the private heap, failing cleanly when
// there is none. Strings are decoded in place in the line's own buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "trace/buffer.h"

namespace canio::trace {

struct json_node {
    enum kind_t : std::uint8_t { null, boolean, number, string, array, object } kind = null;
    bool truth = false;
    // number: an integer that fits one of these (both when 0 to 2^63 - 1)
    bool is_u64 = false, is_i64 = false;
    std::uint64_t u64 = 0;
    std::int64_t i64 = 0;
    double real = 0;  // number: a value that is no such integer
    std::string_view key;    // as a member of an object
    std::string_view chars;  // string: the decoded UTF-8
    std::uint32_t first = 0, next = 0;  // first child, next sibling: node numbers, 0 for none
    std::uint32_t count = 0;            // array, object: the children
};

class json_tree {
public:
    // Parses `line` (`size` bytes, followed by one writable byte that the
    // parser sets to 0) in place. False with *why set.
    bool parse(char* line, std::size_t size, text_buffer& why) noexcept;
    // The last parse failed on the JSON syntax itself (an empty line too):
    // what a line cut short gives.
    bool syntax_failed() const noexcept { return syntax_failed_; }

    const json_node& root() const noexcept { return nodes_[1]; }
    // The member `name` of an object, null when it has none.
    const json_node* member(const json_node& object, std::string_view name) const noexcept;
    const json_node* first(const json_node& parent) const noexcept { return parent.first ? &nodes_[parent.first] : nullptr; }
    const json_node* next(const json_node& child) const noexcept { return child.next ? &nodes_[child.next] : nullptr; }

    // The most levels of arrays and objects in a line.
    static constexpr int max_depth = 8;

private:
    friend struct json_builder;
    array<json_node> nodes_;  // node 0 is unused, so that 0 means none
    bool syntax_failed_ = false;
};

}  // namespace canio::trace
