// Name patterns, as canio-trace's filters and the CANIO_FAULTS rules take
// them: '*' stands for any run of characters, '?' for one, and the rest
// compares as the system compares names (same_name: without regard to
// ASCII case). A name may be given with or without its prefix
// ("set_bitrate" for IOCTL_CANIO_SET_BITRATE). A channel's pattern picks
// the device paths of that channel's instances, "\\.\NAME.N" and
// "\\.\NAME.init".
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/platform.h"

namespace canio::base {

// The start of every device path the library opens.
inline constexpr std::string_view device_path_start = "\\\\.\\";

// `name` is one that `pattern` matches.
constexpr bool pattern_matches(std::string_view pattern, std::string_view name) noexcept {
    // The last '*' seen and where in `name` it took up; a mismatch after it
    // lets it take one character more.
    std::size_t p = 0, t = 0, star = std::string_view::npos, taken = 0;
    while (t < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            taken = t;
        } else if (p < pattern.size() && (pattern[p] == '?' || platform::fold_name_char(pattern[p]) == platform::fold_name_char(name[t]))) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++taken;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

// The same, the pattern and the name each with or without `prefix`.
constexpr bool pattern_matches_but_prefix(std::string_view pattern, std::string_view name,
                                          std::string_view prefix) noexcept {
    const auto bare = [prefix](std::string_view s) {
        return s.size() >= prefix.size() && platform::same_name(s.substr(0, prefix.size()), prefix) ? s.substr(prefix.size()) : s;
    };
    return pattern_matches(bare(pattern), bare(name));
}

// Some name that starts with `start` is one `pattern` matches: false for a
// pattern that can never match a name of that shape ("vcan0a*" for a device
// path, which starts with "\\.\").
constexpr bool pattern_can_start_with(std::string_view pattern, std::string_view start) noexcept {
    std::size_t i = 0;
    for (; i < pattern.size() && i < start.size(); ++i) {
        if (pattern[i] == '*') return true;
        if (pattern[i] != '?' && platform::fold_name_char(pattern[i]) != platform::fold_name_char(start[i])) return false;
    }
    return i == start.size() || (i < pattern.size() && pattern[i] == '*');
}

// `path` is the device path of an instance of a channel that `channel`
// matches: "\\.\" NAME "." and its instance ("init", or a number).
constexpr bool channel_matches(std::string_view channel, std::string_view path) noexcept {
    if (path.size() <= device_path_start.size() || !platform::same_name(path.substr(0, device_path_start.size()), device_path_start))
        return false;
    const std::string_view rest = path.substr(device_path_start.size());
    const std::size_t dot = rest.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == rest.size()) return false;
    const std::string_view instance = rest.substr(dot + 1);
    bool number = true;
    for (char c : instance) number = number && c >= '0' && c <= '9';
    return (number || platform::same_name(instance, "init")) && pattern_matches(channel, rest.substr(0, dot));
}

}  // namespace canio::base
