// Shared test fixture: a fresh stand-in and fresh library state per test,
// and small builders for replies.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/standin.h"

namespace canio::test {

using standin::bytes;

// Resets the library's process-wide state between tests.
void reset_library_state();

class StandinTest : public ::testing::Test {
protected:
    void SetUp() override {
        standin::reset();
        standin::set_recording(true);  // the tests read what the library sent
        reset_library_state();
    }
    void TearDown() override {
        reset_library_state();
        standin::reset();
        standin::set_recording(false);
    }
};

// A little-endian buffer of `size` zero bytes with words and texts put at
// offsets (texts without a terminator: the zero bytes around supply it).
struct buffer {
    bytes data;
    explicit buffer(std::size_t size) : data(size) {}
    buffer& put(std::size_t offset, const void* p, std::size_t n) {
        if (offset + n > data.size()) throw std::out_of_range("buffer: write past the end");
        if (n) std::memcpy(data.data() + offset, p, n);
        return *this;
    }
    buffer& u32(std::size_t offset, std::uint32_t v) { return put(offset, &v, 4); }
    buffer& u64(std::size_t offset, std::uint64_t v) { return put(offset, &v, 8); }
    buffer& text(std::size_t offset, const std::string& s) { return put(offset, s.data(), s.size()); }
    operator bytes() const { return data; }
};

inline std::uint32_t word_at(const bytes& b, std::size_t offset) {
    if (offset + 4 > b.size()) throw std::out_of_range("word_at: read past the end");
    std::uint32_t v;
    std::memcpy(&v, b.data() + offset, 4);
    return v;
}

// A device-call transcript entry rendered as one line, for readable asserts.
std::string describe(const standin::call& c);
std::vector<std::string> describe(const std::vector<standin::call>& calls);

}  // namespace canio::test
