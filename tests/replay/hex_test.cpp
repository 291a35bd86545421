/*
 * Pins the exact text hex_diff returns for two byte strings, since whole reports are compared,
 * spacing and line ends included.
 */
#include "replay/hex.h"

#include <gtest/gtest.h>

namespace canio::test {
namespace {

TEST(HexDiff, MarksTheFirstDifferenceAndLeavesOutRowsFarFromAny) {
    // 80 bytes make five rows of 16, enough for one row to be left out on either side of the three
    // shown.
    replay::bytes a(80, 0), b(80, 0);
    // Offset 40 is 0x28, column 8 of row 0020, so the '>' replaces the space before that byte.
    b[40] = 0xab;
    // A second differing byte gets no mark of its own.
    b[41] = 0xcd;
    EXPECT_EQ(replay::hex_diff(a, b),
              "first difference at offset 40\n"
              "recorded (80 bytes):\n"
              "  ...\n"
              "  0010: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n"
              "  0020: 00 00 00 00 00 00 00 00>00 00 00 00 00 00 00 00\n"
              "  0030: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n"
              "  ...\n"
              "this run (80 bytes):\n"
              "  ...\n"
              "  0010: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n"
              "  0020: 00 00 00 00 00 00 00 00>ab cd 00 00 00 00 00 00\n"
              "  0030: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n"
              "  ...\n");
    // A side that ends early differs from there on.
    EXPECT_EQ(replay::hex_diff({1, 2, 3}, {1, 2}),
              "first difference at offset 2\nrecorded (3 bytes):\n  0000: 01 02>03\nthis run (2 bytes):\n  0000: 01 02\n");
    // Equal inputs give this one line, with no dump.
    EXPECT_EQ(replay::hex_diff({1, 2}, {1, 2}), "equal\n");
}

}  // namespace
}  // namespace canio::test
