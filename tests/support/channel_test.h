// Fixtures for the tests of exports that take an opened channel's handle:
// a scripted channel instance opened before each test, and a caller's
// buffer between guard bytes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "canio.h"
#include "core/device.h"
#include "platform/platform.h"
#include "support/standin_test.h"
#include "support/bytes_assert.h"

namespace canio::test {

// A channel instance opened before each test. It completes every request
// without touching the buffer (the reply is the request as sent) until a
// test scripts it otherwise.
class OpenedChannel : public StandinTest {
protected:
    static constexpr const char* path = "\\\\.\\pdeva0a.2";
    handle h = invalid_handle;

    void SetUp() override {
        StandinTest::SetUp();
        standin::add_device(path);
        h = platform::open_device(path);
        standin::clear_transcript();
        answer(standin::reply{});
    }
    standin::device& device() { return standin::add_device(path); }

    // The requests made, in order.
    std::vector<standin::call> requests() const {
        std::vector<standin::call> calls;
        for (const auto& c : standin::transcript())
            if (c.kind == standin::call::request) calls.push_back(c);
        return calls;
    }

    // How the device answers every request from now on.
    void answer(standin::handler handler) { device().otherwise(std::move(handler)); }
    void answer(standin::reply r) {
        answer([r](const standin::request&) { return r; });
    }

    // The single request sent since the channel was opened; a test failure
    // when there was not exactly one.
    standin::call only_request() const {
        auto sent = requests();
        if (sent.size() != 1) {
            ADD_FAILURE() << "expected one request, got " << sent.size();
            return {};
        }
        return sent.front();
    }

    // Checks that the one request sent was `code` with `expected` as its
    // buffer, in and out at equal lengths.
    void expect_sent(std::uint32_t code, const bytes& expected) const {
        standin::call c = only_request();
        EXPECT_EQ(c.code, code) << std::hex << c.code;
        EXPECT_EQ(c.in_len, expected.size());
        EXPECT_EQ(c.out_len, expected.size());
        EXPECT_BYTES(expected, c.sent);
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

// What a caller's area holds before a call, to show which bytes it wrote.
inline constexpr std::uint8_t untouched = 0xAA;

// `n` bytes counting up from `first`, so that a shifted or cut copy shows.
inline bytes counting(std::size_t n, std::uint8_t first = 1) {
    bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(first + i);
    return b;
}

}  // namespace canio::test
