/*
 * Keeps the resets that reset_hook objects add on construction and runs them in the order they
 * were added, before the name lists are freed; it also renders recorded device calls as lines of
 * text for asserts.
 */
#include "support/standin_test.h"

#include <cstdio>

#include "discovery/discovery.h"
#include "support/reset_hook.h"

namespace canio::test {
namespace {
std::vector<void (*)()>& hooks() {
    // Built on first use, so a global reset_hook in another source file can register during static
    // initialization, whichever file is initialized first.
    static std::vector<void (*)()> all;
    return all;
}
}  // namespace

reset_hook::reset_hook(void (*reset)()) { hooks().push_back(reset); }

void run_reset_hooks() {
    for (auto* reset : hooks()) reset();
}

void reset_library_state() {
    run_reset_hooks();
    free_name_lists();
}

std::string describe(const standin::call& c) {
    char line[160];
    switch (c.kind) {
    case standin::call::open:
        std::snprintf(line, sizeof line, "open %s -> %s", c.path.c_str(), c.ok ? "ok" : std::to_string(c.error).c_str());
        break;
    case standin::call::request:
        // A missing buffer shows as null/ before its length, so "in null/8" is not mistaken for
        // "in 8".
        std::snprintf(line, sizeof line, "request %s 0x%08x in %s%u out %s%u -> %s", c.path.c_str(), c.code,
                      c.has_in ? "" : "null/", c.in_len, c.has_out ? "" : "null/", c.out_len,
                      c.ok ? "ok" : std::to_string(c.error).c_str());
        break;
    case standin::call::close:
        std::snprintf(line, sizeof line, "close %s", c.path.c_str());
        break;
    }
    return line;
}

std::vector<std::string> describe(const std::vector<standin::call>& calls) {
    std::vector<std::string> lines;
    for (const auto& c : calls) lines.push_back(describe(c));
    return lines;
}

}  // namespace canio::test
