// Helpers for the information tests: an opened channel device, a caller's
// buffer with guard bytes around it, and a scripted card name list.
#pragma once

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/device.h"
#include "discovery/discovery.h"
#include "support/standin_test.h"

namespace canio::test {

// A channel instance opened before each test; scripts may be added later.
class ChannelTest : public StandinTest {
protected:
    static constexpr const char* path = "\\\\.\\pdeva0a.2";
    handle h = invalid_handle;

    void SetUp() override {
        StandinTest::SetUp();
        standin::add_device(path);
        h = platform::open_device(path);
        standin::clear_transcript();
    }
    standin::device& device() { return standin::add_device(path); }

    // The requests made, in order.
    std::vector<standin::call> requests() const {
        std::vector<standin::call> calls;
        for (const auto& c : standin::transcript())
            if (c.kind == standin::call::request) calls.push_back(c);
        return calls;
    }
};

// `size` bytes of the caller's memory between guard bytes, so that a write
// past either end shows.
class guarded {
public:
    static constexpr std::size_t guard = 32;
    static constexpr std::uint8_t guard_byte = 0xA5;

    explicit guarded(std::size_t size, std::uint8_t fill = 0xEE)
        : bytes_(size + 2 * guard, guard_byte), size_(size) {
        std::fill_n(bytes_.begin() + guard, size, fill);
    }
    char* data() { return reinterpret_cast<char*>(bytes_.data() + guard); }
    std::size_t size() const { return size_; }
    bool guards_intact() const {
        auto intact = [](auto from, auto to) { return std::all_of(from, to, [](std::uint8_t b) { return b == guard_byte; }); };
        return intact(bytes_.begin(), bytes_.begin() + guard) && intact(bytes_.end() - guard, bytes_.end());
    }
    // The bytes inside, and the text up to the first zero (the whole buffer
    // when there is none: a test then fails on the text).
    bytes inside() const { return bytes(bytes_.begin() + guard, bytes_.end() - guard); }
    std::string text() const {
        auto b = inside();
        return std::string(b.begin(), std::find(b.begin(), b.end(), 0));
    }

private:
    bytes bytes_;
    std::size_t size_;
};

// Replaces the card name list with these names, in order.
inline void set_cards(std::initializer_list<const char*> names) {
    free_name_lists();
    for (const char* name : names) {
        auto* node = static_cast<canio_card_node*>(platform::allocate(sizeof(canio_card_node)));
        std::memset(node, 0, sizeof *node);
        std::strncpy(node->name, name, sizeof node->name - 1);
        auto& l = lists();
        (l.cards_tail ? l.cards_tail->next : l.cards) = node;
        l.cards_tail = node;
    }
}

inline std::string info_path(const std::string& card) { return "\\\\.\\" + card + ".info"; }

}  // namespace canio::test
