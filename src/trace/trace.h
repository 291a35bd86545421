// Tracing: while a trace file is open, every export call is written to it as
// one JSON line, followed by a line for each operation the call made through
// the platform seam (the format is in the README). The library loads with a
// trace open when CANIO_TRACE names a file, or is "-" for the standard error.
#pragma once

namespace canio::trace {

// Opens `path` ("-": the standard error) for appending, writes the session
// line and puts the tracer in front of the table in use. False, after one
// message on the standard error, when the file cannot be opened or written;
// the library then carries on untraced. Called while no other thread is in
// the library.
bool start(const char* path) noexcept;

// Takes the tracer out and closes the file.
void stop() noexcept;

}  // namespace canio::trace
