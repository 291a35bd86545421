// What the units of canio-trace share: its options, its files (a name, or
// "-" for the standard input), its exit statuses, one export call with its
// op lines as the filters and the table take it, and the entry points of
// the subcommands and checks that canio_trace.cpp calls.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os.h"
#include "replay/reader.h"
#include "trace/format.h"
#include "trace/json_tree.h"

namespace canio_trace {

constexpr int exit_found = 0;    // lines shown, a valid trace, sessions that agree
constexpr int exit_nothing = 1;  // no line matched, fields that disagree, sessions that differ
constexpr int exit_usage = 2;    // bad usage, a file that cannot be read or is broken

constexpr std::string_view export_prefix = "canio_", request_prefix = "IOCTL_CANIO_";

// canio-trace [OPTION]... FILE (trace_options.cpp).
struct options {
    // The filters as given (compared as the system compares names, each with
    // or without its prefix); request codes apart.
    std::vector<std::string> exports, requests, paths;
    std::vector<std::uint64_t> codes;
    std::string file;
    bool failures = false, all = false, json = false, check = false, follow = false, help = false, version = false;
};
// False with a message on the standard error for bad usage.
bool parse(int argc, char** argv, options* o);

// One export call and its op lines, or an op line of its own. The ops of a
// call point into `store`, which lives as long as the unit.
struct unit {
    bool is_export = false;
    canio::replay::export_line call;
    std::uint64_t call_line_number = 0;
    std::string call_line;  // the export line as read
    std::string call_args;  // its arguments as the table shows them, "" without any
    bool has_args = false;
    bool call_failed = false;  // by the export's result rule (export_failed)
    std::vector<canio::trace::op> ops;
    std::vector<std::string> op_lines;
    std::vector<std::string> fields;  // request: its decoded fields as text
    std::vector<bool> injected;
    canio::trace::pool store;
};

// The filters (trace_filters.cpp): whether a unit shows, and which of its
// ops; false when it does not show at all.
bool choose(const options& o, const unit& u, std::vector<std::size_t>* chosen);
// The call failed by its export's own result convention (the export list's
// table); with `all` also a result that is no failure by it: a status read
// that is not CANIO_OK, the end of a walk, an answer "none".
bool export_failed(const canio::replay::export_line& c, const canio::trace::json_tree& tree,
                   const canio::trace::json_node* args, bool all);
// The export returns a canio_status (the export list says).
bool returns_status(std::string_view export_name);

// The table's texts (trace_render.cpp).
std::string view(const canio::trace::text_buffer& b);
std::string printable(std::string_view s);
std::string request_fields(const canio::trace::json_tree& tree, const canio::trace::op& o, bool all);
std::string arguments(const canio::trace::json_tree& tree, const canio::trace::json_node& args);
std::string op_text(const canio::trace::op& o, const std::string& fields, bool injected, bool all);
std::string result_text(const canio::replay::export_line& c);
// The header's name of a status, empty for a value it does not define.
const char* name_of_status(std::int64_t v);

// Shows the trace o.file names as the options ask (trace_read.cpp);
// returns the exit status.
int show_trace(const options& o);

// Opens `name` for reading, "-" being the standard input; no_file with a
// message on the standard error when it cannot be opened.
canio::platform::os::file open_input(const std::string& name);

// A request line's name and decoded fields against its code and bytes,
// decoded again with the library's layouts: empty when they agree, else
// what disagrees first ("\"fields\".in.second is 29, its bytes give 28").
std::string check_request(const canio::trace::op& o, const canio::trace::json_tree& line);

// canio-trace diff [OPTION]... A B, argv[0] being "diff": the first op where
// the first sessions of the two files part, paired as replay pairs a live
// call with the recording; returns the exit status.
int diff_main(int argc, char** argv);

// The short usage, and the whole --help (canio_trace.cpp).
#define CANIO_TRACE_USAGE \
    "Usage: canio-trace [OPTION]... FILE\n   or: canio-trace diff A B\n   or: canio-trace sweep [OPTION]... -- COMMAND [ARG]...\n"
const char* help_text();

// The exit status once the standard output is written out: a write that
// failed (a full disk, a closed pipe) is a message and exit_usage.
int finish(int status);

// Waits `ms` milliseconds (pause_posix.cpp, pause_win32.cpp).
void pause_ms(unsigned ms);

}  // namespace canio_trace
