// The trace file's name as CANIO_TRACE gives it: "%p" stands for the
// process id, so that each process of a host can have a file of its own.
#pragma once

#include <cstddef>
#include <cstdint>

namespace canio::trace {

// Writes `pattern` to `out` with "%p" as the process id `pid` in decimal and
// "%%" as one "%". Any other "%" (a trailing one too) is refused, so that a
// letter given a meaning later cannot change what a name in use means. False,
// with *why saying what is wrong, when refused or when the name would not
// fit in `size` bytes with its terminator.
bool expand_file_name(const char* pattern, std::uint32_t pid, char* out, std::size_t size, const char** why) noexcept;

}  // namespace canio::trace
