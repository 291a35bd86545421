// One call of every case between callgrind's collection marks, dumped under
// the case's label with the symbols whose instructions scripts/bench counts;
// then the same for its hand-written caller. Run under valgrind's callgrind
// tool only; elsewhere the marks do nothing.
#include <valgrind/callgrind.h>

#include <string>

#include "bench/cases.h"

namespace {

using canio::bench::bench_case;

// A warm call first, so that what the first call of a path does once (the
// dynamic linker's binding, the stand-in's first allocations) is not
// counted; the set-up is made again, as the warm call may have used up what
// it set up.
void collect(const bench_case& c, void (*call)(), const std::string& label) {
    c.setup();
    call();
    c.setup();
    CALLGRIND_ZERO_STATS;
    CALLGRIND_TOGGLE_COLLECT;
    call();
    CALLGRIND_TOGGLE_COLLECT;
    CALLGRIND_DUMP_STATS_AT(label.c_str());
}

}  // namespace

int main() {
    for (const bench_case& c : canio::bench::cases()) {
        if (!*c.symbols) continue;  // a case that times the measurement only
        const std::string label = std::string(c.family) + "|" + c.label;
        collect(c, c.call, label + "|" + c.symbols);
        if (c.bare) collect(c, c.bare, label + "|=bare");
    }
    return 0;
}
