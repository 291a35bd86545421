// What the units of canio-trace share: its options, its files (a name, or
// "-" for the standard input), its exit statuses, one export call with its
// op lines as the filters and the table take it, and the entry points of
// the subcommands and checks that canio_trace.cpp calls.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/layout.h"
#include "platform/os.h"
#include "replay/reader.h"
#include "trace/format.h"
#include "trace/json_tree.h"

namespace canio_trace {

constexpr int exit_found = 0;    // lines shown, a valid trace, sessions that agree
constexpr int exit_nothing = 1;  // no line matched, fields that disagree, sessions that differ
constexpr int exit_usage = 2;    // bad usage, a file that cannot be read or is broken

constexpr std::string_view export_prefix = "canio_", request_prefix = "IOCTL_CANIO_";

// The trace lines' key names, as the format names them.
namespace key = canio::trace::key;

// One filter's values: patterns of names (base/name_pattern.h), request
// codes apart; each chooses, or with '!' before it excludes.
struct filter {
    std::vector<std::string> chosen, excluded;
    std::vector<std::uint64_t> chosen_codes, excluded_codes;
    bool given() const { return !chosen.empty() || !excluded.empty() || !chosen_codes.empty() || !excluded_codes.empty(); }
    bool chooses_only() const { return !chosen.empty() || !chosen_codes.empty(); }
};
enum class filter_kind { export_name, request, path, channel };

// canio-trace [OPTION]... FILE (trace_options.cpp).
struct options {
    filter exports, requests, paths, channels;
    std::string file;
    std::string trace_event;  // --trace-event OUT: the timeline's file ("": none)
    bool failures = false, all = false, json = false, check = false, follow = false, help = false, version = false;
};
// False with a message on the standard error for bad usage.
bool parse(int argc, char** argv, options* o);
// Adds the comma-separated items of `value` to the filter `flag` names
// (--export, --request, --path, --channel): a pattern, a request code,
// either excluded with '!' before it. False with a message for an empty
// item or one that can never match.
bool add_filter(options* o, const std::string& flag, const std::string& value);

// Names and values as the table shows them.
using argument_list = std::vector<std::pair<std::string, std::string>>;

// One export call and its op lines, or an op line of its own. The ops of a
// call point into `store`, which lives as long as the unit.
struct unit {
    bool is_export = false;
    canio::replay::export_line call;
    std::uint64_t call_line_number = 0;
    std::string call_line;  // the export line as read
    bool has_args = false;
    argument_list args;     // its arguments as the table shows them
    argument_list outputs;  // the output fields its requests answered, by name
    bool call_failed = false;   // by the export's result rule (export_failed)
    bool failed_or_all = false;  // the same, or no failure that --all shows too
    std::vector<canio::trace::op> ops;
    std::vector<std::string> op_lines;
    std::vector<std::string> fields;  // request: its decoded fields as text
    std::vector<bool> injected;
    canio::trace::pool store;
};

// The filters (trace_filters.cpp): whether a unit shows, and which of its
// ops; false when it does not show at all.
bool choose(const options& o, const unit& u, std::vector<std::size_t>* chosen);
// The request filter, and the path and channel filters, choose op `p`.
bool request_chosen(const options& o, const canio::trace::op& p);
bool path_chosen(const options& o, const canio::trace::op& p);
// Why a pattern given to a filter of `kind` can never match what it names
// (an export or request name the library does not have, a path that is no
// device path), empty when it can.
std::string pattern_problem(filter_kind kind, const std::string& pattern);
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
argument_list arguments(const canio::trace::json_tree& tree, const canio::trace::json_node& args);
// A request that completed: its decoded output fields, appended to `out`.
void output_values(const canio::trace::json_tree& tree, const canio::trace::op& o, bool all, argument_list* out);
// "canio_read_clock(handle=0x118, clock=123456)": an output argument (a
// pointer) with its value after a call that succeeded where one of the
// call's requests answered a field of its name.
std::string call_text(const unit& u);
std::string op_text(const canio::trace::op& o, const std::string& fields, bool injected, bool all);
// The result with its status name; after a failed call, the last error
// by number and name.
std::string result_text(const unit& u);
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
// what disagrees first ("\"fields\".in.second is 29, its bytes give 28"),
// as the format of `version` writes them.
std::string check_request(const canio::trace::op& o, const canio::trace::json_tree& line, std::uint64_t version);

// A JSON value as a line writes it, for a message; two values the same.
std::string value_text(const canio::trace::json_node& n);
bool same_value(const canio::trace::json_node& a, const canio::trace::json_node& b);
// A request's fields as its bytes give them (the output over the input),
// parsed into `tree` from `text`; false when there is no memory for them.
bool decoded_fields(const canio::request_info& request, const canio::trace::op& o, canio::trace::text_buffer& text,
                    canio::trace::json_tree& tree);

// canio-trace diff [OPTION]... A B, argv[0] being "diff": the first op where
// the first sessions of the two files part, paired as replay pairs a live
// call with the recording; returns the exit status.
int diff_main(int argc, char** argv);

// The short usage, and the whole --help (canio_trace.cpp).
#define CANIO_TRACE_USAGE                                                              \
    "Usage: canio-trace [OPTION]... FILE\n   or: canio-trace diff [--all|--brief] A B\n" \
    "   or: canio-trace sweep [OPTION]... -- COMMAND [ARG]...\n"
const char* help_text();

// The exit status once the standard output is written out: a write that
// failed (a full disk, a closed pipe) is a message and exit_usage.
int finish(int status);

// The timeline of --trace-event (trace_timeline.cpp), written as the
// lines are read.
class timeline {
public:
    explicit timeline(const std::string& out);
    ~timeline();
    timeline(const timeline&) = delete;
    timeline& operator=(const timeline&) = delete;
    // Opens the temporary file beside `out`; false when it cannot.
    bool open();
    void session(const canio::replay::session_line& line, const std::string& text);
    void unit(const canio_trace::unit& u, const std::vector<std::size_t>& chosen);
    void lost(std::uint64_t lines, const std::string& text);
    // Ends the file and puts it in the place of `out`: empty, or what failed
    // (the temporary file then removed).
    std::string commit();
    // Removes the temporary file: nothing is left of a run that failed.
    void abandon();

private:
    struct state;
    void write(std::string_view text);
    void event(const std::string& body);
    std::string where(std::uint64_t tid) const;
    void instant(const std::string& name, const std::string& args);
    void name_thread(std::uint64_t tid);
    state* s_;
};

// What canio-trace asks of the system (trace_system_posix.cpp,
// trace_system_win32.cpp): a wait of `ms` milliseconds; the file `from` put
// in the place of `to`, replacing it.
void pause_ms(unsigned ms);
bool replace_file(const char* from, const char* to);

}  // namespace canio_trace
