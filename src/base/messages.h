// The one way the seam's layers and the tools' readers speak to the user: a
// message of whole lines, written in one call to the standard error (or to
// the file a caller gave for its messages), taking no memory.
#pragma once

#include <string_view>

#include "platform/os.h"

namespace canio::base {

// Writes `text` to `to`, the standard error when that is no_file.
inline void say(std::string_view text, platform::os::file to = platform::os::no_file) noexcept {
    platform::os::write_all(to == platform::os::no_file ? platform::os::standard_error() : to, text.data(),
                            text.size());
}

}  // namespace canio::base
