// The stand-in's registry: a tree of keys below HKEY_LOCAL_MACHINE that
// tests fill (standin.h), and the platform's registry walk on it, each call
// under the stand-in's lock as the system's registry is safe for threads.
#include "platform/standin_registry.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

#include "platform/lasting.h"
#include "platform/platform.h"
#include "platform/standin.h"

namespace canio::standin {
namespace {

// Key and value names compare without regard to case, as the system's do.
bool iequal(const std::string& a, const std::string& b) { return platform::same_name(a, b); }

// Children are held by pointer, so a node keeps its address while its parent's list grows; the
// open handles rely on that. A child's place in `children` is its index in reg_enum_key.
struct reg_node {
    std::string name;
    std::vector<std::unique_ptr<reg_node>> children;
    std::vector<std::pair<std::string, bytes>> values;
    // The error reg_open answers with for this key; error_success lets it open.
    std::uint32_t deny_error = platform::error_success;
    // Looked up before the index is compared with the number of children, so an error can stand at
    // an index past the last one.
    std::map<std::uint32_t, std::uint32_t> enum_errors;  // by subkey index

    // First match in the order of adding, null when there is none. find_key adds a child only
    // after this found none, so siblings do not differ in case alone.
    reg_node* child(const std::string& n) {
        for (auto& c : children)
            if (iequal(c->name, n)) return c.get();
        return nullptr;
    }
};

struct registry_t {
    reg_node root;
    // Points into the tree below `root` without owning anything.
    std::map<platform::reg_key, reg_node*> handles;
    // Only counts up, and release_registry leaves it as it is, so a number from before a reset
    // does not name a key opened after it.
    platform::reg_key next = 0x1000;
};

// Never destroyed, as the stand-in's other state (standin.cpp).
registry_t& registry() { return platform::lasting<registry_t>(); }

std::vector<std::string> split_path(const std::string& path) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : path) {
        if (c == '\\') {
            if (!part.empty()) parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    // The last part has no backslash behind it to push it in the loop.
    if (!part.empty()) parts.push_back(part);
    return parts;
}

// An empty path gives `from` itself. With `create` each missing step is added in the spelling
// given, and the result is not null; without it the first missing step ends the walk.
reg_node* find_key(reg_node* from, const std::string& path, bool create) {
    reg_node* node = from;
    for (const auto& part : split_path(path)) {
        reg_node* next = node->child(part);
        if (!next) {
            if (!create) return nullptr;
            node->children.push_back(std::make_unique<reg_node>());
            next = node->children.back().get();
            next->name = part;
        }
        node = next;
    }
    return node;
}

}  // namespace

void release_registry() {
    auto& r = registry();
    // The tree and the handles go together, since each handle points to a node of the tree.
    r.root = reg_node{};
    r.handles.clear();
}

void reg_add_key(const std::string& path) {
    guard held(state_lock());
    // A key that is there already keeps its values, subkeys and set errors.
    find_key(&registry().root, path, true);
}
void reg_set_value(const std::string& key, const std::string& name, const bytes& data) {
    guard held(state_lock());
    reg_node* node = find_key(&registry().root, key, true);
    for (auto& v : node->values)
        if (iequal(v.first, name)) {
            // Only the data is replaced; the name keeps the spelling it was first set with.
            v.second = data;
            return;
        }
    node->values.emplace_back(name, data);
}
void reg_set_dword(const std::string& key, const std::string& name, std::uint32_t value) {
    bytes b(4);
    // In the host's byte order: on a little-endian machine 1 is stored as 01 00 00 00.
    std::memcpy(b.data(), &value, 4);
    reg_set_value(key, name, b);
}
void reg_set_string(const std::string& key, const std::string& name, const std::string& value) {
    bytes b(value.begin(), value.end());
    // The closing zero is part of the value and of its length: "abc" is stored as 4 bytes.
    b.push_back(0);
    reg_set_value(key, name, b);
}
void reg_remove_key(const std::string& path) {
    guard held(state_lock());
    auto parts = split_path(path);
    if (parts.empty()) return;
    std::string leaf = parts.back();
    parts.pop_back();
    std::string parent;
    // Joins the parent's path again; split_path drops the backslash left at its end.
    for (auto& p : parts) parent += p + "\\";
    // Without `create`, so removing a key that is not there adds no parents.
    reg_node* node = find_key(&registry().root, parent, false);
    if (!node) return;
    auto& ch = node->children;
    // The whole subtree goes with the key, and the subkeys after it move down one index.
    ch.erase(std::remove_if(ch.begin(), ch.end(), [&](auto& c) { return iequal(c->name, leaf); }), ch.end());
}
void reg_deny_open(const std::string& path, std::uint32_t error) {
    guard held(state_lock());
    // Adds the key when it is missing; error_success lifts an earlier denial.
    find_key(&registry().root, path, true)->deny_error = error;
}
void reg_fail_enum(const std::string& path, std::uint32_t index, std::uint32_t error) {
    guard held(state_lock());
    find_key(&registry().root, path, true)->enum_errors[index] = error;
}

}  // namespace canio::standin

namespace canio::platform {

using canio::standin::reg_node;
using canio::standin::registry;

namespace native {

// Out of memory, the open fails as the system's does (see open_device).
std::uint32_t reg_open(reg_key parent, const char* path, reg_key* out) noexcept {
    standin::guard held(standin::state_lock());
    auto& r = registry();
    reg_node* from = &r.root;
    if (parent != reg_root) {
        auto it = r.handles.find(parent);
        if (it == r.handles.end()) return error_invalid_handle;
        from = it->second;
    }
    reg_node* node = nullptr;
    // Splitting the path allocates, and an exception leaving this noexcept function would end the
    // process.
    if (!standin::with_memory([&] { node = standin::find_key(from, path, false); })) return error_not_enough_memory;
    if (!node) return error_file_not_found;
    // Only the key at the end of the path is asked; a denial on a key passed on the way does not
    // count.
    if (node->deny_error != error_success) return node->deny_error;
    if (!standin::with_memory([&] { r.handles.emplace(r.next, node); })) return error_not_enough_memory;
    *out = r.next++;
    return error_success;
}

std::uint32_t reg_enum_key(reg_key key, std::uint32_t index, char* name, std::uint32_t size) noexcept {
    standin::guard held(standin::state_lock());
    auto& r = registry();
    auto it = r.handles.find(key);
    if (it == r.handles.end()) return error_invalid_handle;
    auto failed = it->second->enum_errors.find(index);
    if (failed != it->second->enum_errors.end()) return failed->second;
    auto& children = it->second->children;
    if (index >= children.size()) return error_no_more_items;
    const std::string& n = children[index]->name;
    // `size` counts the closing zero: "abc" needs 4. Nothing is written when it does not fit.
    if (n.size() + 1 > size) return error_more_data;
    std::memcpy(name, n.c_str(), n.size() + 1);
    return error_success;
}

std::uint32_t reg_query_value(reg_key key, const char* name, void* data, std::uint32_t* size) noexcept {
    standin::guard held(standin::state_lock());
    auto& r = registry();
    auto it = r.handles.find(key);
    if (it == r.handles.end()) return error_invalid_handle;
    for (auto& v : it->second->values) {
        if (!standin::iequal(v.first, name)) continue;
        auto len = static_cast<std::uint32_t>(v.second.size());
        // `*size` comes in as the room at `data` and goes out as the value's length, here too, so
        // a caller can retry with enough room.
        if (len > *size) {
            *size = len;
            return error_more_data;
        }
        if (len) std::memcpy(data, v.second.data(), len);  // an empty value has no bytes
        *size = len;
        return error_success;
    }
    return error_file_not_found;
}

void reg_close(reg_key key) noexcept {
    standin::guard held(standin::state_lock());
    // Only the handle goes; the key stays in the tree.
    registry().handles.erase(key);
}

}  // namespace native

}  // namespace canio::platform
