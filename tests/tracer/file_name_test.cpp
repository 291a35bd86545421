// The trace file's name: %p, %% and the rest of %.
#include <gtest/gtest.h>

#include <string>

#include "tracer/file_name.h"

namespace canio::test {
namespace {

// Expands trace file name patterns into small caller-owned buffers and checks either the resulting
// text or the reason given for refusal. The process id is passed in as a number, so the expected
// names are fixed.
TEST(TraceFileName, PercentPIsTheProcessIdAndOtherPercentsAreRefused) {
    struct row {
        const char* pattern;
        const char* name;  // null: refused
    };
    // Pairs are taken from left to right: "%%p" gives a percent sign and a plain p, while "%%%"
    // leaves a lone % and is refused.
    const row rows[] = {
        {"trace.jsonl", "trace.jsonl"},
        {"", ""},
        {"/tmp/host-%p.jsonl", "/tmp/host-4711.jsonl"},
        {"%p%p", "47114711"},
        {"100%%.jsonl", "100%.jsonl"},
        {"%%p", "%p"},
        {"%", nullptr},
        {"trace%", nullptr},
        {"trace-%d.jsonl", nullptr},
        {"trace-%P.jsonl", nullptr},
        {"%%%", nullptr},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.pattern);
        char out[64];
        const char* why = nullptr;
        const bool taken = trace::expand_file_name(r.pattern, 4711, out, sizeof out, &why);
        // Must end the test on a mismatch: a pattern wrongly taken would otherwise have its text
        // compared with a null name.
        ASSERT_EQ(taken, r.name != nullptr) << (why ? why : "");
        if (taken) {
            EXPECT_EQ(std::string(out), r.name);
        } else {
            EXPECT_STREQ(why, "the trace file name has a % other than %p (the process id) and %% (a percent sign)");
        }
    }
}

TEST(TraceFileName, ANameThatDoesNotFitIsRefused) {
    char out[8];
    const char* why = nullptr;
    EXPECT_TRUE(trace::expand_file_name("ab-%p", 4711, out, sizeof out, &why));  // 7 bytes and the terminator
    EXPECT_STREQ(out, "ab-4711");
    EXPECT_TRUE(trace::expand_file_name("%p", 0, out, sizeof out, &why));
    EXPECT_STREQ(out, "0");
    // Both come to 8 characters ("abc-4711" once expanded), leaving no room for the terminator.
    for (const char* pattern : {"abc-%p", "abcdefgh"}) {
        why = nullptr;
        EXPECT_FALSE(trace::expand_file_name(pattern, 4711, out, sizeof out, &why)) << pattern;
        EXPECT_STREQ(why, "the trace file name is too long") << pattern;
    }
    // Even an empty name needs one byte, for its terminator.
    EXPECT_FALSE(trace::expand_file_name("", 1, out, 0, &why));
}

}  // namespace
}  // namespace canio::test
