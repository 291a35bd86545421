// Replay: the platform seam served from a recorded trace instead of the
// system. Registry, device opens, requests, closes and the tick are answered
// as the first session of the trace recorded them; the heap stays the
// system's. Each live call is matched against the next recorded op of its
// own order: the registry walk's, the tick's, and each device path's, so
// that threads working on their own channels replay whatever their
// interleaving. Whatever replay cannot serve, no call reaches the system.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/answers.h"
#include "platform/backend.h"
#include "platform/os.h"

namespace canio::replay {

struct recording;  // replay/reader.h

// The error every call fails with once replay cannot serve it (a mismatch,
// a recording that cannot be used), which the library reports as
// CANIO_ERR_HARDWARE: the one every layer fails a call with that it cannot
// serve.
inline constexpr std::uint32_t mismatch_error = base::unserved_error;

// The table that serves the trace at `path`, read when the first call needs
// it (not while the library loads). If it cannot be read, every call fails
// with mismatch_error, after one message on the standard error.
const platform::backend* start(const char* path) noexcept;
// Prints the summary (ops served, the first mismatch, ops left unused) to
// the standard error and ends the replay: the table then fails every call.
void finish() noexcept;
// As the process ends, with other threads maybe still inside calls (or, on
// Windows, already ended wherever they were): prints the summary, takes no
// lock and frees nothing.
void finish_at_exit() noexcept;
// Replay was started.
bool active() noexcept;

// start() with the recording already read: serves `rec`, named `name` in
// messages, which go to `messages`.
const platform::backend* start_recording(recording&& rec, std::string_view name, platform::os::file messages) noexcept;

}  // namespace canio::replay
