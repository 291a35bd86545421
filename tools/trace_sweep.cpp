// canio-trace sweep: every error path of a host, run. The host runs once
// traced (twice, to see that it makes the same operations each time), then
// once for each point of that trace with the one rule that fails exactly it
// (sweep_points.cpp); each run is classified from its exit and its own trace
// (sweep_runs.cpp). Here: the first runs, the report and --json.
#include "trace_sweep.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_text.h"
#include "canio_trace.h"
#include "platform/platform.h"
#include "sweep_shared.h"

namespace canio_trace {

namespace {

using namespace sweep_detail;

constexpr int exit_clean = 0, exit_faults = 1;

// Words made only of the listed characters pass bare; others go in single quotes. An empty word is
// quoted too, or the shell would drop it and shift the arguments after it. `always` forces the
// quotes even where they are not needed.
std::string shell_quoted(const std::string& s, bool always = false) {
    if (!always && !s.empty() && s.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-+./:=@%,") ==
                          std::string::npos)
        return s;
    std::string out = "'";
    for (char c : s) {
        // Nothing can be escaped inside single quotes, so a quote closes the string, adds an
        // escaped quote and opens it again: it's becomes 'it'\''s'.
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

// The assignment stands before the command on one line, so a POSIX shell sets CANIO_FAULTS for
// that command alone.
std::string reproduce(const sweep_options& opt, const std::string& rule) {
    std::string line = "CANIO_FAULTS=" + shell_quoted(rule, true);
    for (const std::string& a : opt.command) line += " " + shell_quoted(a);
    return line;
}

// A text as a JSON string, with the library's one writer (each byte the
// character of its number, so that paths of the system's ANSI bytes stay
// UTF-8).
void json_string(std::string& out, std::string_view s) {
    // Appends at `at`, keeping what `out` holds: the text first grows to the worst case, every
    // byte at its longest form plus the two quotes, and is then cut back to the end that json_text
    // returns. The growth must come first, since json_text writes through a bare pointer.
    const std::size_t at = out.size();
    out.resize(at + s.size() * canio::base::json_bytes_per_byte + 2);
    out.resize(static_cast<std::size_t>(canio::base::json_text(&out[at], s.data(), s.size()) - out.data()));
}

// One object on a line of its own. "exit" is null when the host did not exit by itself, so that a
// reader cannot take a leftover number for a status.
std::string json_line(const sweep_options& opt, const point& p, const verdict& v) {
    std::string l = "{\"rule\":";
    json_string(l, p.rule);
    l += ",\"export\":";
    json_string(l, p.where);
    l += ",\"outcome\":\"";
    l += name_of(v.is);
    l += "\",\"exit\":";
    l += v.exited ? std::to_string(v.exit) : "null";
    l += ",\"detail\":";
    json_string(l, v.detail);
    l += ",\"reached\":";
    l += v.reached ? "true" : "false";
    l += ",\"command\":";
    json_string(l, reproduce(opt, p.rule));
    return l + "}\n";
}

// Removes the runs' files and the directory.
struct work_directory {
    // Stays empty until make_directory has filled it; the destructor then leaves the directory
    // step out.
    std::string path;
    std::vector<std::string> files;
    ~work_directory() {
        for (const std::string& f : files) std::remove(f.c_str());
        if (!path.empty()) process::remove_directory(path);
    }
    // Only names the files and notes them for removal; nothing is created here. "point-1" gives
    // point-1.jsonl for the trace and point-1.out for the output. Noting them before the run means
    // that they also go when the sweep ends early.
    run add(const std::string& name, const std::string& faults) {
        const std::string base = path + process::separator() + name;
        run r{base + ".jsonl", base + ".out", faults};
        files.push_back(r.trace);
        files.push_back(r.output);
        return r;
    }
};

// Shows what a first run wrote, for a first run that failed.
void show_output(const std::string& output) {
    std::FILE* f = std::fopen(output.c_str(), "rb");
    if (!f) return;
    char piece[4096];
    std::size_t n, shown = 0;
    // Stops after 64 KiB, which is 16 full pieces; the piece read once the limit is met is not
    // shown.
    while ((n = std::fread(piece, 1, sizeof piece, f)) > 0 && shown < (64u << 10)) {
        std::fwrite(piece, 1, n, stderr);
        shown += n;
    }
    std::fclose(f);
}

// The first run, twice: its recording in *rec; false after the message.
bool first_runs(const sweep_options& opt, const std::vector<std::string>& base, work_directory& dir, recording* rec) {
    // Neither run has a fault rule, and the last argument of run_all lets one run go at a time.
    const std::vector<run> runs = {dir.add("first-1", ""), dir.add("first-2", "")};
    const std::vector<ran> done = run_all(opt, base, runs, 1);
    // No message here: the caller asks interrupted() again and prints it.
    if (process::interrupted()) return false;
    recording second;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const ran& x = done[i];
        if (!x.started) {
            complain(opt.command[0] + ": " + x.start_error);
            return false;
        }
        verdict v;
        std::string why;
        const std::string which = i == 0 ? "the first run" : "the first run made again";
        if (!judge(opt, runs[i], x, "", &v, &why)) {
            complain(which + ": a trace that cannot be read: " + why);
            return false;
        }
        // Stricter than for a point, where a clean run may exit with any status: a failure under a
        // fault says something only if the command succeeds without one.
        if (v.is != outcome::clean || v.exit != 0) {
            show_output(runs[i].output);
            complain(which + " of the command already fails, with no fault injected: " +
                     (v.is == outcome::clean ? "exit " + std::to_string(v.exit) : std::string(name_of(v.is)) + ", " + v.detail));
            return false;
        }
        // The first recording is handed back and gives the points; the second serves only for the
        // comparison below.
        if (read_trace(runs[i].trace, i == 0 ? rec : &second, &why) == 0) {
            complain(which + " wrote no trace: the command does not load the canio library (or ended CANIO_TRACE)");
            return false;
        }
    }
    const std::string difference = first_difference(*rec, second);
    if (!difference.empty()) {
        complain("the command is not deterministic: its two first runs part at " + difference +
                 (opt.force ? "; going on with the first run's points (--force)"
                            : "; a rule's nth= would not fail the same occurrence from run to run (--force goes on)"));
        if (!opt.force) return false;
    }
    return true;
}

int sweep_with(const sweep_options& opt) {
    // The environment the runs start from, without the three variables the sweep controls.
    std::vector<std::string> base;
    for (const std::string& v : process::environment()) {
        const std::string name = v.substr(0, v.find('='));
        // The min keeps substr within range for an entry without '=': "NAME" has size 4, so the
        // value starts at 4, not 5, and is empty.
        const std::string value = v.substr(std::min(v.size(), name.size() + 1));
        const bool faults = canio::platform::same_name(name, "CANIO_FAULTS"),
                   replay = canio::platform::same_name(name, "CANIO_REPLAY");
        if ((faults || replay) && !value.empty()) {
            complain(name + " is set: the sweep injects the faults itself and runs the real calls; unset it");
            return exit_usage;
        }
        // Reached by the first two only when they are empty; CANIO_TRACE is dropped whatever it
        // holds, as each run has a trace file of its own.
        if (faults || replay || canio::platform::same_name(name, "CANIO_TRACE")) continue;
        base.push_back(v);
    }
    std::FILE* json = nullptr;
    // Opened before any run, so that a bad path is reported before the host is started.
    if (!opt.json.empty() && !(json = std::fopen(opt.json.c_str(), "w"))) {
        complain("cannot write " + opt.json + ": " + std::strerror(errno));
        return exit_usage;
    }
    // Every return below goes through this, so the file is closed on each path. The status is
    // tested last for that reason: fclose must run even when the result is already exit_usage. A
    // failed write turns 0 or 1 into exit_usage.
    const auto finish_json = [&](int status) {
        const bool written = json && !std::ferror(json);
        if (json && (std::fclose(json) != 0 || !written) && status != exit_usage) {
            complain("cannot write " + opt.json + ": " + std::strerror(errno));
            return exit_usage;
        }
        return status;
    };
    work_directory dir;
    std::string why;
    if (!process::make_directory(&dir.path, &why)) {
        complain(why);
        return finish_json(exit_usage);
    }
    // From here an interrupt is polled with interrupted() and the function returns normally, which
    // lets the destructor of `dir` remove the files.
    process::catch_interrupts();
    recording first;
    if (!first_runs(opt, base, dir, &first)) {
        if (process::interrupted()) complain("interrupted: the run going was ended");
        return finish_json(exit_usage);
    }

    std::size_t failable_ops = 0;
    const std::vector<point> points = points_of(opt, first, &failable_ops);
    // For the heading only; run_all gets opt.jobs itself. 8 jobs and 3 points show 3, and no
    // points show 1.
    const std::size_t at_once = std::max<std::size_t>(1, std::min<std::size_t>(opt.jobs, points.size()));
    std::printf("canio-trace sweep: %zu %s of %zu operations a rule can fail, %zu %s at a time\n", points.size(),
                points.size() == 1 ? "point" : "points", failable_ops, at_once, at_once == 1 ? "run" : "runs");
    // The runs may take long, and a buffered heading would otherwise appear only after them.
    std::fflush(stdout);
    std::vector<run> runs;
    // points, runs and done share one index from here on.
    for (std::size_t i = 0; i < points.size(); ++i) runs.push_back(dir.add("point-" + std::to_string(i + 1), points[i].rule));
    const std::vector<ran> done = run_all(opt, base, runs, opt.jobs);
    if (process::interrupted()) {
        complain("interrupted: the runs going were ended");
        return finish_json(exit_usage);
    }

    // Indexed by the value of `outcome`: 0 clean, 1 crashed, 2 hung, 3 leaked. The summary below
    // relies on that order.
    std::size_t counts[4] = {}, not_reached_clean = 0;
    std::map<std::uint32_t, std::size_t> clean_exits;
    std::string lines;
    bool unreadable = false;
    for (std::size_t i = 0; i < points.size(); ++i) {
        verdict v;
        // A point without a verdict does not stop the report: it is left out of the counts and the
        // JSON, and makes the final status exit_usage.
        if (!done[i].started) {
            complain(opt.command[0] + ": " + done[i].start_error);
            unreadable = true;
            continue;
        }
        if (!judge(opt, runs[i], done[i], points[i].where, &v, &why)) {
            complain("the run of " + points[i].rule + ": a trace that cannot be read: " + why);
            unreadable = true;
            continue;
        }
        ++counts[static_cast<int>(v.is)];
        // Clean points are written here too, while the text report only sums them up by exit
        // status.
        if (json) std::fputs(json_line(opt, points[i], v).c_str(), json);
        if (v.is == outcome::clean) {
            ++clean_exits[v.exit];
            not_reached_clean += !v.reached;
            continue;
        }
        char head[16];
        // Eight columns and a space, so the command on the next line, indented by nine, lines up
        // with the rule.
        std::snprintf(head, sizeof head, "%-8s ", name_of(v.is));
        lines += head + points[i].rule + "  in " + (points[i].where.empty() ? "no export" : points[i].where) + ": ";
        if (v.is == outcome::leaked) lines += "exit " + std::to_string(v.exit) + ", ";
        lines += v.detail + "\n         " + reproduce(opt, points[i].rule) + "\n";
    }
    std::fputs(lines.c_str(), stdout);
    if (counts[0]) {
        std::string clean = "clean    " + std::to_string(counts[0]) + (counts[0] == 1 ? " point:" : " points:");
        const char* sep = " ";
        // The map keeps the statuses ascending: five exits with 0 and two with 3 give "exit 0 in
        // 5, exit 3 (the host reported the failure) in 2".
        for (const auto& [code, n] : clean_exits) {
            clean += sep + std::string("exit ") + std::to_string(code) + (code ? " (the host reported the failure)" : "") +
                     " in " + std::to_string(n);
            sep = ", ";
        }
        if (not_reached_clean) clean += "; in " + std::to_string(not_reached_clean) + " the rule answered no call";
        std::printf("%s\n", clean.c_str());
    }
    const std::size_t faults = counts[1] + counts[2] + counts[3];
    if (points.empty())
        std::printf("canio-trace sweep: no point: the filters leave none\n");
    else if (faults == 0)
        std::printf("canio-trace sweep: every point clean\n");
    else
        std::printf("canio-trace sweep: %zu of %zu points not clean: %zu crashed, %zu hung, %zu leaked\n", faults,
                    points.size(), counts[1], counts[2], counts[3]);
    // A point that could not be judged outranks any fault found, since the sweep is then
    // incomplete.
    const int status = finish(unreadable ? exit_usage : faults ? exit_faults : exit_clean);
    return finish_json(status);
}

}  // namespace

int sweep(int argc, char** argv) {
    sweep_options o;
    if (!parse_sweep(argc, argv, &o)) {
        return exit_usage;
    }
    // Looked at only after parse_sweep has accepted the command line; a rejected one ends with
    // exit_usage above.
    if (o.help) {
        std::fputs("Usage: canio-trace sweep [OPTION]... -- COMMAND [ARG]...\n", stdout);
        std::fputs(sweep_help, stdout);
        return finish(exit_found);
    }
    return sweep_with(o);
}

}  // namespace canio_trace
