// canio-trace sweep's options, and the points it takes from the first
// run's trace: each operation a fault rule can fail (a device open, a
// request, a registry open), by default the first of each distinct
// (export, operation) pair, with the one rule that fails exactly that
// occurrence. A rule counts the calls it matches over the whole process, so
// its nth= is the occurrence's place among the calls of the first trace
// that the same rule matches.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "canio_trace.h"
#include "faults/rules.h"
#include "platform/platform.h"
#include "platform/win32_errors.h"
#include "sweep_shared.h"
#include "trace_sweep.h"

namespace canio_trace {

// Turns the sweep's command line into options and a recorded trace into the list of fault rules to
// run. parse_sweep fills sweep_options; points_of then walks the recording in order, writes each
// operation as a rule's call part, counts its occurrence and applies the filters. first_difference
// compares two recordings by the operations a rule can fail, so that a caller can tell whether the
// counted places hold from run to run. Results go back through return values and out parameters,
// with no state kept between calls.
const char sweep_help[] =
    "\n"
    "canio-trace sweep [OPTION]... -- COMMAND [ARG]... runs every error path of a\n"
    "host: it runs COMMAND once with CANIO_TRACE set to a file of its own (twice,\n"
    "to see that both runs make the same operations), takes from that trace the\n"
    "operations a fault rule can fail (device opens, requests, registry opens),\n"
    "and runs COMMAND again once for each, with CANIO_FAULTS holding the one rule\n"
    "that fails exactly that occurrence. Each run is crashed (a signal, or an\n"
    "unhandled exception or runtime error that wine or a sanitizer reports), hung\n"
    "(past the timeout: it is ended with its process group or job), leaked\n"
    "(channel instances opened and not closed when it ended, from its own trace)\n"
    "or clean; a nonzero exit is the host reporting the failure, shown and not\n"
    "counted as a fault. Each fault is shown with the rule and the command line\n"
    "that reproduces it; the clean points are counted on one line. CANIO_FAULTS\n"
    "and CANIO_REPLAY of the caller are refused. Under wine (COMMAND wine,\n"
    "wine64, ...) the trace is named as a Z: path.\n"
    "\n"
    "  --all           every occurrence, not only the first of each distinct\n"
    "                  (export, operation) pair: a request by its name, an open\n"
    "                  or registry open by its path\n"
    "  --max N         at most N points\n"
    "  --request NAME  only requests of these names, or codes (0x...)\n"
    "  --path PATH     only operations on these device paths\n"
    "  --channel NAME  only operations on the instances of these channels\n"
    "  --error E       the error to inject, a number or a name\n"
    "                  (ERROR_GEN_FAILURE); default ERROR_FILE_NOT_FOUND for\n"
    "                  opens and registry opens, ERROR_GEN_FAILURE for requests\n"
    "  --jobs N        N runs at a time (default: the number of processors)\n"
    "  --timeout S     a run still going after S seconds is hung (default 10)\n"
    "  --json FILE     also write one JSON object a point (rule, outcome, exit,\n"
    "                  detail, reached, export, command) to FILE\n"
    "  --force         go on when the two first runs differ\n"
    "  --help          print the sweep's part of this help\n"
    "\n"
    "The filters take patterns as the viewer's filters do ('*', '?', '!' before a\n"
    "pattern to exclude), may be given more than once and take comma-separated\n"
    "lists; an operation is a point when each filter given chooses it. An\n"
    "operation that already failed in the first run is no point.\n"
    "\n"
    "The sweep exits 0 when every point was clean, 1 when any was not, and 2 on\n"
    "its own errors: bad usage, a command that cannot be run, a first run that\n"
    "crashes, hangs, fails or leaks, two first runs that differ (without\n"
    "--force), or a trace it cannot read.\n";

namespace sweep_detail {
namespace {

// Accepts digits only, so signs, spaces and "0x" are refused. At most 9 digits keeps the value
// within 999999999, which strtoull cannot overflow on and a 32-bit unsigned holds. "0" is refused,
// which leaves 0 free to mean "not given" in the options.
bool count_value(const std::string& text, std::uint64_t* out) {
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    *out = std::strtoull(text.c_str(), nullptr, 10);
    return *out > 0;
}

// The error of --error: a number or a name, read as a rule reads it.
bool error_value(const std::string& text, std::uint32_t* out) {
    // Either character would end the error field and let the text add further fields or rules to
    // the one built below.
    if (text.empty() || text.find_first_of(",;") != std::string::npos) return false;
    // The request=* part only makes the rule complete; the error is all that is taken from it. "5"
    // is read as "request=*,error=5".
    const std::string rule = "request=*,error=" + text;
    canio::faults::rule_set rules;
    canio::faults::message why;
    if (!canio::faults::read_rules(rule, &rules, why)) return false;
    *out = rules.rules[0].error;
    return true;
}

}  // namespace

// Returns false once the options are unusable. Options end at "--" or at the first argument
// without a leading dash, and all that follows is the command.
bool parse_sweep(int argc, char** argv, sweep_options* o) {
    int i = 1;
    for (; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--") {
            ++i;
            break;
        }
        // This argument is already the command's first word, so i stays on it; after "--" it has
        // to move one further.
        if (a.empty() || a[0] != '-') break;
        std::string value;
        bool has_value = false;
        // Splits at the first '=' only, so "--json=a=b" gives the option "--json" and the value
        // "a=b". The rfind from position 0 tests for the prefix.
        if (const std::size_t eq = a.find('='); a.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = a.substr(eq + 1);
            a = a.substr(0, eq);
            has_value = true;
        }
        // Yields the value after '=' or else the next argument, whatever it looks like. The second
        // form moves i, so a branch calls this just once.
        const auto take = [&]() {
            if (has_value) return true;
            if (i + 1 >= argc) return false;
            value = argv[++i];
            return true;
        };
        // Returns false so that a branch can complain and leave parse_sweep in one statement.
        const auto bad = [&](const char* what) {
            complain(a + " " + value + ": " + what);
            return false;
        };
        // A switch written with a value, such as "--all=1", fails this test and ends as an unknown
        // option.
        if (a == "--all" && !has_value) {
            o->all = true;
        } else if (a == "--force" && !has_value) {
            o->force = true;
        } else if ((a == "--help" || a == "-h") && !has_value) {
            o->help = true;
        } else if (a == "--max" || a == "--jobs") {
            std::uint64_t n = 0;
            if (!take()) return bad("needs a value");
            if (!count_value(value, &n)) return bad("is not a count from 1");
            if (a == "--max")
                o->max = n;
            else
                o->jobs = static_cast<unsigned>(n);
        } else if (a == "--timeout") {
            if (!take()) return bad("needs a value");
            char* rest = nullptr;
            o->timeout = std::strtod(value.c_str(), &rest);
            // A rest that is not empty refuses "10s". The negated comparison also refuses NaN,
            // which no ordinary comparison would catch, and the upper bound refuses infinity.
            if (value.empty() || *rest != '\0' || !(o->timeout > 0) || o->timeout > 86400)
                return bad("is not a number of seconds above 0");
        } else if (a == "--error") {
            if (!take()) return bad("needs a value");
            if (!error_value(value, &o->error))
                return bad("is neither a number nor the name of a system error (ERROR_GEN_FAILURE)");
        } else if (a == "--json") {
            if (!take() || value.empty()) return bad("needs a file");
            o->json = value;
        } else if (a == "--request" || a == "--path" || a == "--channel") {
            if (!take()) return bad("needs a value");
            if (!add_filter(&o->filters, a, value)) return false;
        } else {
            complain("unknown option " + a);
            return false;
        }
    }
    // Comes before the command is looked at, so that --help needs no COMMAND. Options after --help
    // have still been checked.
    if (o->help) return true;
    // Copied as they stand: an argument of the command that looks like a sweep option is not read
    // as one.
    for (; i < argc; ++i) o->command.emplace_back(argv[i]);
    if (o->command.empty() || o->command[0].empty()) {
        complain("no COMMAND given (canio-trace sweep [OPTION]... -- COMMAND [ARG]...)");
        return false;
    }
    // 0 can only mean that --jobs was not given, as count_value refuses it.
    if (o->jobs == 0) o->jobs = process::processors();
    return true;
}

namespace {

// Both points_of and first_difference select by this test, so the comparison of two runs covers
// the kinds of operation that points are made from.
bool failable(op_kind k) { return k == op_kind::open || k == op_kind::request || k == op_kind::reg_open; }

// ---- the points

std::string error_text(std::uint32_t e) {
    // A code without a name is written in decimal.
    const char* name = canio::platform::error_name(e);
    return name ? name : std::to_string(e);
}

// The rule's call part for an op: "request=IOCTL_CANIO_SET_BITRATE",
// "open=\\.\vcan0a.2"; empty when no rule can name it (a path with ',' or
// ';', or spaces at its ends, which a rule drops).
std::string call_of(const op& o) {
    if (o.kind == op_kind::request) {
        const canio::request_info* r = canio::find_request(static_cast<std::uint32_t>(o.code));
        return r ? std::string("request=") + r->name : "";
    }
    const std::string_view path = o.path.view();
    // The empty test has to come first, since front and back of an empty view are undefined.
    if (path.empty() || path.find_first_of(",;") != std::string_view::npos || path.front() == ' ' ||
        path.front() == '\t' || path.back() == ' ' || path.back() == '\t')
        return "";
    return std::string(o.kind == op_kind::open ? "open=" : "reg_open=") + std::string(path);
}

// The calls of the trace a rule matches, as the fault table picks them.
bool rule_matches(const canio::faults::rule& rule, const op& o) {
    // A path rule compares names and a request rule compares codes, so the kinds must agree before
    // either comparison means anything.
    switch (rule.kind) {
    case canio::faults::call_kind::request:
        return o.kind == op_kind::request && canio::faults::request_matches(rule, static_cast<std::uint32_t>(o.code));
    case canio::faults::call_kind::open: return o.kind == op_kind::open && canio::faults::path_matches(rule, o.path.view());
    case canio::faults::call_kind::reg_open:
        return o.kind == op_kind::reg_open && canio::faults::path_matches(rule, o.path.view());
    }
    return false;
}

// Both groups of filters must accept the operation.
bool chosen(const sweep_options& opt, const op& o) {
    return request_chosen(opt.filters, o) && path_chosen(opt.filters, o);
}

std::uint32_t error_for(const sweep_options& opt, const op& o) {
    // 0 stands for no --error, and the default then depends on the kind of operation.
    if (opt.error) return opt.error;
    return o.kind == op_kind::request ? canio::platform::error_gen_failure : canio::platform::error_file_not_found;
}

}  // namespace

// Makes one pass in trace order, in which the order of the steps matters: an operation is counted
// before any test can drop it, because the rule will count it too. *failable_ops ends as the
// number of operations that did not fail and that a rule can name, whatever the filters, the pair
// test and --max then leave out.
std::vector<point> points_of(const sweep_options& opt, const recording& rec, std::size_t* failable_ops) {
    std::vector<point> out;
    std::set<std::string> seen;  // the distinct (export, operation) pairs taken
    // How many calls each rule's call part has matched so far.
    std::map<std::string, std::uint64_t> matched;
    *failable_ops = 0;
    for (std::size_t i = 0; i < rec.ops.size(); ++i) {
        const op& o = rec.ops[i].o;
        if (!failable(o.kind)) continue;
        const std::string call = call_of(o);
        if (call.empty()) continue;
        // The rule counts every call it matches, failed ones too. A path
        // with a pattern's '*' or '?' in it may match other paths as well:
        // those are counted from the whole trace.
        std::uint64_t nth = 0;
        canio::faults::rule_set parsed;
        canio::faults::message why;
        // The error=1 only completes the rule so that it can be parsed. A call part that cannot be
        // read back as a rule makes no point.
        if (!canio::faults::read_rules(call + ",error=1", &parsed, why)) continue;
        if (call.find_first_of("*?") == std::string::npos) {
            std::string key = call;
            // Folding gives spellings of a path that differ only in case one counter. Request
            // names come from the table in one spelling and need none.
            if (o.kind != op_kind::request)
                for (char& c : key) c = canio::platform::fold_name_char(c);
            // Counts up even if this operation is dropped below. If the first of three opens of a
            // path failed, the second still gets nth=2.
            nth = ++matched[key];
        } else {
            // Runs up to and including i, so the operation counts itself and nth is at least 1.
            // This rescans the trace for each such path, a cost the map avoids for ordinary ones.
            for (std::size_t j = 0; j <= i; ++j) nth += rule_matches(parsed.rules[0], rec.ops[j].o);
        }
        // Must stay behind the counting: a failed call makes no point but still takes up a place.
        if (canio::trace::failed(o)) continue;
        ++*failable_ops;
        if (!chosen(opt, o)) continue;
        const std::string where = export_of(rec, rec.ops[i]);
        if (!opt.all) {
            // The line break keeps the two halves apart, so that different pairs cannot join into
            // the same text.
            std::string pair = where + '\n' + call;
            if (o.kind != op_kind::request)
                for (char& c : pair) c = canio::platform::fold_name_char(c);
            // The first occurrence that passed the filters is taken, since an operation refused by
            // them never reaches this set.
            if (!seen.insert(pair).second) continue;
        }
        // Goes on instead of leaving the loop, so that *failable_ops still covers the whole trace.
        // A max of 0 is no limit.
        if (opt.max && out.size() == opt.max) continue;
        // Gives for example "request=IOCTL_CANIO_SET_BITRATE,nth=3,error=ERROR_GEN_FAILURE".
        out.push_back({call + ",nth=" + std::to_string(nth) + ",error=" + error_text(error_for(opt, o)), where});
    }
    return out;
}

// Returns an empty string when both runs made the same operations in the same order. Operations of
// other kinds may differ freely, as they do not move any rule's count.
std::string first_difference(const recording& a, const recording& b) {
    // These point into the two recordings, which must stay unchanged while the lists are in use.
    std::vector<const recorded_op*> as, bs;
    for (const recorded_op& r : a.ops)
        if (failable(r.o.kind)) as.push_back(&r);
    for (const recorded_op& r : b.ops)
        if (failable(r.o.kind)) bs.push_back(&r);
    // Whether the operation failed and which export made it are not compared; paths go through
    // same_name, not an exact comparison.
    const auto same = [](const op& x, const op& y) {
        return x.kind == y.kind && x.code == y.code && canio::platform::same_name(x.path.view(), y.path.view());
    };
    // A null operation means that this run had already ended at that position.
    const auto shown = [](const recording& rec, const recorded_op* r) -> std::string {
        if (!r) return "nothing more";
        canio::trace::text_buffer t;
        canio::trace::describe(t, r->o);
        const std::string by = export_of(rec, *r);
        return std::string(t.view()) + " (line " + std::to_string(r->line) + (by.empty() ? "" : ", in " + by) + ")";
    };
    // Goes to the longer list's end so that extra operations count as a difference. With 3 against
    // 4, i = 3 finds x null and reports operation 4, where the first run made "nothing more".
    for (std::size_t i = 0; i < std::max(as.size(), bs.size()); ++i) {
        const recorded_op* x = i < as.size() ? as[i] : nullptr;
        const recorded_op* y = i < bs.size() ? bs[i] : nullptr;
        if (x && y && same(x->o, y->o)) continue;
        return "operation " + std::to_string(i + 1) + " a rule can fail: the first run made " + shown(a, x) +
               ", the second " + shown(b, y);
    }
    return "";
}

}  // namespace sweep_detail
}  // namespace canio_trace
