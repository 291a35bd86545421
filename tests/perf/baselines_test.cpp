// The hand-written callers the benchmarks measure the exports against
// (bench/bare.cpp, bench/cases.cpp) must do the same work as the export: the
// same opens, requests with the same bytes, closes, and the same heap blocks.
// Otherwise a ratio or an instruction difference compares unlike work. The
// callers' data buffers hold a pattern, not zeros, so that a side that drops
// a byte it should copy, or puts it elsewhere, sends or leaves other bytes.
#include <vector>

#include "bench/cases.h"
#include "support/bytes_assert.h"
#include "support/standin_test.h"

namespace canio::test {
namespace {

struct side {
    std::vector<standin::call> calls;
    std::uint64_t allocations = 0;
    std::int64_t kept = 0;  // heap blocks still held when the call returns
    standin::bytes left;    // the callers' data buffers after the call
};

// One call after the case's own set-up, recorded.
side record(const bench::bench_case& c, void (*call)()) {
    c.setup();
    standin::clear_transcript();
    standin::set_recording(true);
    const std::uint64_t allocations = standin::allocations();
    const std::int64_t live = standin::live_allocations();
    call();
    standin::set_recording(false);
    return {standin::transcript(), standin::allocations() - allocations, standin::live_allocations() - live,
            bench::data_buffers()};
}

class Baselines : public StandinTest {};

TEST_F(Baselines, EveryHandWrittenCallerSendsWhatItsExportSendsLeavesWhatItLeavesAndTakesTheSameHeap) {
    int compared = 0;
    for (const bench::bench_case& c : bench::cases()) {
        if (!c.bare) continue;
        SCOPED_TRACE(c.label);
        const side exported = record(c, c.call);
        const side by_hand = record(c, c.bare);
        EXPECT_EQ(describe(by_hand.calls), describe(exported.calls));
        if (by_hand.calls.size() == exported.calls.size())
            for (std::size_t i = 0; i < exported.calls.size(); ++i) {
                EXPECT_BYTES(exported.calls[i].sent, by_hand.calls[i].sent) << describe(exported.calls[i]);
            }
        EXPECT_BYTES(exported.left, by_hand.left) << "the data buffers after the call";
        EXPECT_EQ(by_hand.allocations, exported.allocations);
        EXPECT_EQ(by_hand.kept, exported.kept);
        ++compared;
    }
    // The benchmark's table has its cases: a list emptied by mistake fails.
    EXPECT_GT(compared, 0);
}

}  // namespace
}  // namespace canio::test
