// The benchmark cases: one call of an export, set up on the stand-in, and
// beside it the minimum a caller could write for the same calls (the same
// requests built by hand and sent straight through the platform seam).
#pragma once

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

}  // namespace canio::bench
