// Tracing: while a trace file is open, every export call is written to it as
// one JSON line, followed by a line for each operation the call made through
// the platform seam (trace/format.h; the README shows the format). The
// library loads with a trace open when CANIO_TRACE names a file, or is "-"
// for the standard error.
#pragma once

namespace canio::trace {

// Opens `path` ("-": the standard error) for appending, writes the session
// line and puts the tracer in front of the table in use. False, after one
// message on the standard error, when the file cannot be opened or written;
// the library then carries on untraced. Called while no other thread is in
// the library.
bool start(const char* path) noexcept;

// For measurements of the tracer's own work: traces as start() does, making
// every line, and writes none.
bool start_discarding() noexcept;

// Takes the tracer out, writes the count of lost lines if any were lost,
// closes the file and gives back the tracer's memory. Called while no other
// thread is in the library.
void stop() noexcept;

// As the process ends, with other threads maybe still inside calls (or, on
// Windows, already ended wherever they were): writes the count of lost lines
// and writes nothing more, freeing and closing nothing. With `wait` false it
// never waits for the tracer's lock (a thread that held it may be gone).
void stop_at_exit(bool wait) noexcept;

// A trace is open.
bool active() noexcept;

// As the library unloads on Linux, where dlclose and exit() look the same
// from inside: puts the table that fails every call as after a replay
// mismatch in place of the seam's tables (`fail_closed`: replay or fault
// injection was on), or the system (a trace alone), so that an export call
// that starts from now on uses nothing of theirs. True when no export call
// is inside them: nothing will use them again, and stop(), faults::stop()
// and replay::finish() may give back what they hold. False when a call is
// (the process ends with threads inside): the tables are put back as they
// were, for the at-exit paths.
bool close_calls(bool fail_closed) noexcept;

}  // namespace canio::trace
