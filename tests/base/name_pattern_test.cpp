// The one pattern language of canio-trace's filters and the CANIO_FAULTS
// rules, as one table of cases.
#include <gtest/gtest.h>

#include <string_view>

#include "base/name_pattern.h"

namespace canio::test {
namespace {

using base::channel_matches;
using base::pattern_can_start_with;
using base::pattern_matches;
using base::pattern_matches_but_prefix;

TEST(NamePattern, StarAndQuestionMarkAsTheShellsCaseAsTheSystems) {
    struct {
        std::string_view pattern, name;
        bool matches;
    } const cases[] = {
        {"\\\\.\\vcan0b.*", "\\\\.\\VCAN0B.2", true},
        {"\\\\.\\vcan0b.*", "\\\\.\\vcan0b.init", true},
        {"\\\\.\\vcan0b.*", "\\\\.\\vcan0b", false},
        {"\\\\.\\vcan0b.*", "\\\\.\\vcan0a.2", false},
        {"\\\\.\\vcan0?.*", "\\\\.\\vcan0a.2", true},
        {"\\\\.\\vcan0?.*", "\\\\.\\vcan0.2", false},
        {"*.info", "\\\\.\\vcan1.info", true},
        {"*.info", "\\\\.\\vcan1.info2", false},
        {"*vcan1*", "\\\\.\\vcan0a.127", false},
        {"*vcan*1*", "\\\\.\\vcan0a.127", true},
        {"a*b*c", "aXbYbZc", true},
        {"a*b*c", "aXbYcZ", false},
        {"?", "a", true},
        {"?", "", false},
        {"??", "a", false},
        {"\\\\?\\c:", "\\\\?\\C:", true},  // '?' matches itself too
        {"**", "", true},
        {"", "", true},
        {"", "a", false},
        {"SET_*", "set_bitrate", true},
        {"\xc4", "\xe4", false},  // ASCII case only
    };
    // Both strings go into the failure message, since the rows have no names of their own.
    for (const auto& c : cases) EXPECT_EQ(pattern_matches(c.pattern, c.name), c.matches) << c.pattern << " ~ " << c.name;
}

// The pattern may match either the full name or what is left after the prefix, so "set_bitrate"
// and "ioctl_canio_set_*" both find the same request.
TEST(NamePattern, APrefixMayBeLeftOutOnEitherSide) {
    constexpr std::string_view prefix = "IOCTL_CANIO_";
    EXPECT_TRUE(pattern_matches_but_prefix("set_bitrate", "IOCTL_CANIO_SET_BITRATE", prefix));
    EXPECT_TRUE(pattern_matches_but_prefix("ioctl_canio_set_*", "IOCTL_CANIO_SET_BITRATE", prefix));
    EXPECT_TRUE(pattern_matches_but_prefix("*bitrate", "IOCTL_CANIO_SET_BITRATE", prefix));
    EXPECT_FALSE(pattern_matches_but_prefix("get_*", "IOCTL_CANIO_SET_BITRATE", prefix));
    // Leaving out the prefix does not turn this into a substring search: "bitrate" equals neither
    // the full name nor "SET_BITRATE", while "*bitrate" above matches through its star.
    EXPECT_FALSE(pattern_matches_but_prefix("bitrate", "IOCTL_CANIO_SET_BITRATE", prefix));
}

// Asks whether any name beginning with the device path start could match, without having a name at
// hand. This tells a filter that merely found nothing from one that cannot find anything.
TEST(NamePattern, APatternThatCanNeverMatchTheShapeIsToldApart) {
    constexpr std::string_view device = base::device_path_start;
    EXPECT_TRUE(pattern_can_start_with("\\\\.\\vcan0a*", device));
    EXPECT_TRUE(pattern_can_start_with("*vcan0a*", device));
    // The '?' takes the place of the dot in the start, so this pattern remains possible.
    EXPECT_TRUE(pattern_can_start_with("\\\\?\\*", device));
    EXPECT_TRUE(pattern_can_start_with("\\\\*", device));
    EXPECT_FALSE(pattern_can_start_with("vcan0a*", device));
    // This pattern ends before the start is complete and has no star to cover the rest, so no
    // device path can fit it.
    EXPECT_FALSE(pattern_can_start_with("\\\\.", device));
    EXPECT_FALSE(pattern_can_start_with("", device));
}

// The channel pattern covers the part between the device prefix and the dot, and what follows must
// be an instance: ".init" or a plain number. Hence "vcan0" does not pick "vcan0.info", and the
// endings "." and ".2x" fail, as does a path without its prefix.
TEST(NamePattern, AChannelPicksItsInstancesDevicePaths) {
    struct {
        std::string_view channel, path;
        bool matches;
    } const cases[] = {
        {"vcan0a", "\\\\.\\vcan0a.2", true},       {"vcan0a", "\\\\.\\VCAN0A.init", true},
        {"vcan0a", "\\\\.\\vcan0a.127", true},     {"vcan0a", "\\\\.\\vcan0b.2", false},
        {"vcan0a", "\\\\.\\vcan0a", false},        {"vcan0a", "\\\\.\\vcan0.info", false},
        {"vcan0", "\\\\.\\vcan0.info", false},     {"vcan0a", "vcan0a.2", false},
        {"vcan0?", "\\\\.\\vcan0b.3", true},       {"vcan*", "\\\\.\\vcan1a.init", true},
        {"vcan0a", "\\\\.\\vcan0a.", false},       {"vcan0a", "\\\\.\\vcan0a.2x", false},
    };
    for (const auto& c : cases) EXPECT_EQ(channel_matches(c.channel, c.path), c.matches) << c.channel << " ~ " << c.path;
}

}  // namespace
}  // namespace canio::test
