// Fault injection: when CANIO_FAULTS holds rules as the library loads
// (faults/rules.h), a table of operations in front of the system (or of
// replay) answers the opens, requests and registry opens that a rule picks
// with the failure it names, without reaching the system: a request fails
// and writes nothing into its output, an open gives the invalid handle, a
// registry open returns the error; the thread's last error is the rule's.
// Every other call goes through unchanged. The tracer stands in front of
// it and marks what it answered. A rule that cannot be read gives one
// message on the standard error, and then no call reaches the system: each
// fails as after a replay mismatch.
#pragma once

namespace canio::faults {

// Keeps a copy of `rules` and puts the fault table in front of the table in
// use. The rules are read at the first call that reaches the table (the
// request catalogue is complete only once the library has loaded), and a
// message about them goes to the standard error. Called while no other
// thread is in the library.
void start(const char* rules) noexcept;

// Says which rules answered no call (a rule that never applied is a test
// that did not test what it meant to) and takes the table out. Called
// while no other thread is in the library.
void stop() noexcept;

// As the process ends, with other threads maybe still inside calls (or, on
// Windows, already ended wherever they were): says which rules answered no
// call, taking no lock and changing nothing.
void finish_at_exit() noexcept;

// The fault table is in place. It marks the calls it answers for the
// tracer (base/answers.h).
bool active() noexcept;

}  // namespace canio::faults
