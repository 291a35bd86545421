// Helpers for the channel-control tests: scripted channel instances, the
// outcome of one export call, and reply sequences.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "canio.h"
#include "platform/platform.h"
#include "support/standin_test.h"

namespace canio::test {

// Two instances of one channel: most tests use the first; the exports that
// take a second handle ask the second.
inline const std::string channel_path = "\\\\.\\chan.2";
inline const std::string source_path = "\\\\.\\chan.3";

// What an out-argument holds when the export did not write it.
inline constexpr std::uint32_t unset = 0xEEEEEEEE;

// An export's result and the out-values it left, in argument order.
struct outcome {
    std::int64_t result = 0;
    std::vector<std::uint64_t> outs;
    bool operator==(const outcome&) const = default;
};

inline void PrintTo(const outcome& o, std::ostream* os) {
    *os << "result " << o.result << ", outs {";
    for (std::size_t i = 0; i < o.outs.size(); ++i) *os << (i ? ", 0x" : "0x") << std::hex << o.outs[i] << std::dec;
    *os << "}";
}

// Opens a scripted instance and forgets the open, so that the transcript
// holds the export's requests only.
inline canio_handle open_instance(const std::string& path) {
    canio_handle h = platform::open_device(path.c_str());
    standin::clear_transcript();
    return h;
}

// Answers successive requests with the given replies; the last one repeats.
inline standin::handler sequence(std::vector<standin::reply> replies) {
    auto next = std::make_shared<std::size_t>(0);
    return [replies = std::move(replies), next](const standin::request&) {
        const standin::reply& r = replies[*next < replies.size() ? *next : replies.size() - 1];
        ++*next;
        return r;
    };
}

// The transcript as lines (see describe()).
inline std::vector<std::string> requests_made() { return describe(standin::transcript()); }

}  // namespace canio::test
