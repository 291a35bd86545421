// What the units of canio-trace share: its files (a name, or "-" for the
// standard input), its exit statuses and the checks and the diff that
// canio_trace.cpp calls.
#pragma once

#include <string>

#include "platform/os.h"
#include "trace/format.h"
#include "trace/json_tree.h"

namespace canio_trace {

constexpr int exit_found = 0;    // lines shown, a valid trace, sessions that agree
constexpr int exit_nothing = 1;  // no line matched, fields that disagree, sessions that differ
constexpr int exit_usage = 2;    // bad usage, a file that cannot be read or is broken

// Opens `name` for reading, "-" being the standard input; no_file with a
// message on the standard error when it cannot be opened.
canio::platform::os::file open_input(const std::string& name);

// A request line's name and decoded fields against its code and bytes,
// decoded again with the library's layouts: empty when they agree, else
// what disagrees first ("\"fields\".in.second is 29, its bytes give 28").
std::string check_request(const canio::trace::op& o, const canio::trace::json_tree& line);

// canio-trace diff A B: the first op where the first sessions of the two
// files part, paired as replay pairs a live call with the recording;
// returns the exit status.
int diff(const std::string& a, const std::string& b);

// The exit status once the standard output is written out: a write that
// failed (a full disk, a closed pipe) is a message and exit_usage.
int finish(int status);

}  // namespace canio_trace
