// What the units of canio-trace sweep share: its options, the points it
// takes from the first run's trace, and the runs of the host with what each
// came to. sweep_points.cpp reads the options and chooses the points,
// sweep_runs.cpp runs the host and classifies each run, trace_sweep.cpp
// puts them together and writes the report and --json.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "canio_trace.h"
#include "replay/reader.h"
#include "sweep_process.h"

namespace canio_trace::sweep_detail {

namespace process = sweep_process;
using canio::replay::recorded_op;
using canio::replay::recording;
using canio::trace::op;
using canio::trace::op_kind;

inline void complain(const std::string& what) { std::fprintf(stderr, "canio-trace sweep: %s\n", what.c_str()); }

struct sweep_options {
    bool all = false, force = false, help = false;
    std::uint64_t max = 0;  // 0: no cap
    options filters;        // --request, --path, --channel, as the viewer's
    std::uint32_t error = 0;  // 0: the default of the operation's kind
    unsigned jobs = 0;
    double timeout = 10;
    std::string json;
    std::vector<std::string> command;
};

// The options after "sweep", COMMAND and its arguments last; false after
// the message (sweep_points.cpp).
bool parse_sweep(int argc, char** argv, sweep_options* o);

struct point {
    std::string rule;
    std::string where;  // the export the operation was made under, "" outside any
};

// The points of the first run's trace; *failable_ops counts the ops a rule
// could fail.
std::vector<point> points_of(const sweep_options& opt, const recording& rec, std::size_t* failable_ops);
// The first failable op where two runs part: empty when they agree.
std::string first_difference(const recording& a, const recording& b);

// What a trace says (sweep_runs.cpp): the export an op was made under, ""
// outside any.
std::string export_of(const recording& rec, const recorded_op& r);
// Reads the first session of a run's trace: 1 read, 0 no file (the command
// never loaded the library), -1 unreadable (*why says how).
int read_trace(const std::string& path, recording* rec, std::string* why);

struct run {
    std::string trace, output;  // the files of the run
    std::string faults;         // CANIO_FAULTS, empty for the first runs
};

struct ran {
    bool started = false, hung = false;
    std::string start_error;
    process::status status;
};

// Runs each of `runs`, `jobs` at a time; a run past the timeout has its
// process group ended.
std::vector<ran> run_all(const sweep_options& opt, const std::vector<std::string>& base, const std::vector<run>& runs,
                         unsigned jobs);

enum class outcome { clean, crashed, hung, leaked };
const char* name_of(outcome o);

struct verdict {
    outcome is = outcome::clean;
    bool exited = false, reached = false;
    std::uint32_t exit = 0;
    std::string detail;
};

// What a run came to; false with *why when its trace cannot be read.
bool judge(const sweep_options& opt, const run& r, const ran& x, const std::string& where, verdict* v,
           std::string* why);

}  // namespace canio_trace::sweep_detail
