// EXPECT_BYTES(expected, actual): compares two byte strings and, when they
// differ, prints a hex dump of both with the first differing offset marked
// instead of gtest's element-by-element listing.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/standin.h"

namespace canio::test {

// Hex dump of two byte strings with the first differing offset marked.
std::string diff(const standin::bytes& expected, const standin::bytes& actual);

::testing::AssertionResult bytes_equal(const char* expected_expr, const char* actual_expr,
                                       const standin::bytes& expected, const standin::bytes& actual);

}  // namespace canio::test

#define EXPECT_BYTES(expected, actual) EXPECT_PRED_FORMAT2(::canio::test::bytes_equal, expected, actual)
