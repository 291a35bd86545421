// The benchmark cases: one call of an export, set up on the stand-in, and
// beside it the minimum a caller could write for the same calls (the same
// requests built by hand and sent straight through the platform seam).
#pragma once

#include <cstdint>
#include <vector>

#include "canio.h"

namespace canio::bench {

struct bench_case {
    const char* family;
    const char* label;
    // The exports whose own instructions the callgrind run counts, separated
    // by spaces; empty for a case that is timed only.
    const char* symbols;
    // Ratio the export should stay at or below; 0 when none is set.
    double target;
    void (*setup)();
    void (*call)();
    // The hand-written equivalent; null for a case that is only counted.
    void (*bare)() = nullptr;
};

// Every case, benchmarked ones first.
const std::vector<bench_case>& cases();

// The cases whose traced calls are measured too: single requests of 8 to
// 376 bytes, one of 4108 bytes, an export of two requests, and the open and
// close of an instance.
bool traced(const bench_case& c);

// The bytes of the data buffers the cases pass to both sides (the block,
// the words and the text), as they are now. Every case's set-up fills them
// with a pattern, so that a side that drops or misplaces a byte sends, or
// leaves behind, other bytes than its export.
std::vector<std::uint8_t> data_buffers();

}  // namespace canio::bench
