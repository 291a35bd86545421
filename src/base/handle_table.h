// The one registry of what a seam layer knows about the handles and registry
// keys the system gave out: a value for each open one (the path it was
// opened with, a recorded order, the rules that name its path), set when it
// opens and dropped when it closes. A number the system gives out again
// replaces what was kept for it. On the private heap; not locked (each layer
// holds its own lock around it).
#pragma once

#include <cstddef>

#include "base/containers.h"

namespace canio::base {

template <class Key, class Value>
class handle_table {
public:
    struct entry {
        Key key;
        Value value;
    };

    // What is kept for `key`, null for a key not in the table.
    Value* find(Key key) noexcept {
        for (entry& e : entries_)
            if (e.key == key) return &e.value;
        return nullptr;
    }
    const Value* find(Key key) const noexcept { return const_cast<handle_table*>(this)->find(key); }

    // Keeps `value` for `key`; the value kept before, if any, goes to *was.
    // False, the table unchanged, when there is no memory for a new key.
    bool put(Key key, const Value& value, Value* was = nullptr) noexcept {
        if (Value* v = find(key)) {
            if (was) *was = *v;
            *v = value;
            return true;
        }
        return entries_.push(entry{key, value});
    }

    // Drops `key`; false when it was not there. What was kept goes to *was.
    bool erase(Key key, Value* was = nullptr) noexcept {
        for (std::size_t i = 0; i < entries_.size(); ++i)
            if (entries_[i].key == key) {
                if (was) *was = entries_[i].value;
                entries_.erase(i);
                return true;
            }
        return false;
    }

    const entry* begin() const noexcept { return entries_.begin(); }
    const entry* end() const noexcept { return entries_.end(); }
    std::size_t size() const noexcept { return entries_.size(); }
    // Empties the table and gives its memory back.
    void reset() noexcept { entries_ = array<entry>{}; }

private:
    array<entry> entries_;
};

}  // namespace canio::base
