#include "support/bytes_assert.h"

#include <cstdio>
#include <sstream>

namespace canio::test {

std::string diff(const standin::bytes& expected, const standin::bytes& actual) {
    std::size_t first = 0;
    while (first < expected.size() && first < actual.size() && expected[first] == actual[first]) ++first;
    std::ostringstream out;
    auto dump = [&](const char* label, const standin::bytes& b) {
        out << label << " (" << b.size() << " bytes):\n";
        for (std::size_t row = 0; row < b.size(); row += 16) {
            char line[32];
            (void)std::snprintf(line, sizeof line, "  %04zx:", row);
            out << line;
            for (std::size_t i = row; i < row + 16 && i < b.size(); ++i) {
                (void)std::snprintf(line, sizeof line, i == first ? ">%02x" : " %02x", b[i]);
                out << line;
            }
            out << '\n';
        }
    };
    if (first == expected.size() && first == actual.size()) return "equal";
    out << "first difference at offset " << first << '\n';
    dump("expected", expected);
    dump("actual", actual);
    return out.str();
}

::testing::AssertionResult bytes_equal(const char* expected_expr, const char* actual_expr,
                                       const standin::bytes& expected, const standin::bytes& actual) {
    if (expected == actual) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << actual_expr << " differs from " << expected_expr << ": "
                                         << diff(expected, actual);
}

}  // namespace canio::test
