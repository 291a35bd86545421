// Replay: the platform seam served from a recorded trace instead of the
// system. Registry, device opens, requests, closes and the tick are answered
// as the first session of the trace recorded them, call by call in recorded
// order; the heap stays the system's.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/backend.h"

namespace canio::replay {

struct recording;  // replay/reader.h

// The error every call fails with from the first mismatch on:
// ERROR_GEN_FAILURE, which the library reports as CANIO_ERR_HARDWARE.
inline constexpr std::uint32_t mismatch_error = 31;

// Reads the trace at `path`; the table that serves it, or null, with one
// message on standard error, when the file cannot be used.
const platform::backend* start(const char* path) noexcept;
// Prints the summary (ops served, the first mismatch, ops left unused) to
// standard error and ends the replay: the table then fails every call.
void finish() noexcept;

// start() after the trace is read: serves `rec`, named `name` in messages,
// which go to `messages`.
const platform::backend* start_recording(recording rec, std::string name, std::FILE* messages) noexcept;

}  // namespace canio::replay
