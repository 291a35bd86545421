// A channel instance opened on the stand-in, for the tests of the exports
// that send one request on an opened channel's handle (object buffers, pins,
// scripts).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "canio.h"
#include "platform/platform.h"
#include "support/standin_test.h"

namespace canio::test {

class OpenedChannel : public StandinTest {
protected:
    static constexpr const char* path = "\\\\.\\pdeva0a.2";

    void SetUp() override {
        StandinTest::SetUp();
        // Completes every request without touching the buffer: the reply is
        // the request as sent.
        answer(standin::reply{});
        h = platform::open_device(path);
        standin::clear_transcript();
    }

    // How the device answers every request from now on.
    void answer(standin::handler handler) { standin::add_device(path).otherwise(std::move(handler)); }
    void answer(standin::reply r) {
        answer([r](const standin::request&) { return r; });
    }

    std::vector<standin::call> requests() const {
        std::vector<standin::call> sent;
        for (const auto& c : standin::transcript())
            if (c.kind == standin::call::request) sent.push_back(c);
        return sent;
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
        EXPECT_EQ(c.sent, expected) << standin::diff(expected, c.sent);
    }

    canio_handle h = CANIO_INVALID_HANDLE;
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
