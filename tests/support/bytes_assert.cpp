/*
 * Compares two byte strings for gtest's predicate-format macros and puts a hex dump into the
 * failure message when they differ.
 */
#include "support/bytes_assert.h"

#include "trace/hex.h"

namespace canio::test {

// The trace format's hex dump, which replay's mismatch report shows too.
std::string diff(const standin::bytes& expected, const standin::bytes& actual) {
    trace::text_buffer out;
    trace::hex::diff(out, "expected", expected.data(), expected.size(), "actual", actual.data(), actual.size());
    // The caller gets a string of its own because `out` is destroyed on return.
    return std::string(out.view());
}

::testing::AssertionResult bytes_equal(const char* expected_expr, const char* actual_expr,
                                       const standin::bytes& expected, const standin::bytes& actual) {
    // Length counts too: {1, 2, 3} against {1, 2} fails, with offset 2 marked.
    if (expected == actual) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << actual_expr << " differs from " << expected_expr << ": "
                                         << diff(expected, actual);
}

}  // namespace canio::test
