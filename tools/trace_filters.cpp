// canio-trace's filters: which export calls and ops a table or --json shows.
#include <string>
#include <string_view>
#include <vector>

#include "canio.h"
#include "canio_trace.h"
#include "core/layout.h"
#include "base/name_pattern.h"
#include "platform/platform.h"
#include "trace_results.h"

namespace canio_trace {

namespace {

using canio::trace::op;
using canio::trace::op_kind;

// How an export's result says that it failed (the export list's table:
// README shows it).
enum class result_rule { nonzero, walk_end, negative, null, answer, reads_status, nothing };
struct export_result {
    std::string_view name;
    bool status;
    result_rule rule;
};
#define CANIO_TRACE_RESULT(name, status, rule) {#name, status, result_rule::rule},
constexpr export_result results[] = {CANIO_TRACE_RESULTS(CANIO_TRACE_RESULT)};
#undef CANIO_TRACE_RESULT

const export_result* result_of(std::string_view name) {
    for (const export_result& r : results)
        if (r.name == name) return &r;
    return nullptr;
}

// A name walk's CANIO_FAIL is its end when the call gave a buffer and a size
// (a null buffer or size 0 is the caller's fault).
// The parameters' names are canio.h's (the walk's exports' buffer and size),
// not keys of the trace.
constexpr char buffer_parameter[] = "buffer", size_parameter[] = "size";
bool walk_ended(const canio::trace::json_tree& tree, const canio::trace::json_node* args) {
    if (!args) return false;
    const canio::trace::json_node* buffer = tree.member(*args, buffer_parameter);
    const canio::trace::json_node* size = tree.member(*args, size_parameter);
    return buffer && buffer->kind == canio::trace::json_node::string && size &&
           size->kind == canio::trace::json_node::number && ((size->is_u64 && size->u64 > 0) || (size->is_i64 && size->i64 > 0));
}

bool op_has_path(const op& o) {
    return o.kind == op_kind::request || o.kind == op_kind::open || o.kind == op_kind::close;
}

// The filter chooses a value: one of its chosen patterns (or codes) matches
// it, if it has any, and none of its excluded ones. `applies` false: the op
// has no such value, and shows only when nothing is chosen.
template <typename matches>
bool chosen_by(const filter& f, bool applies, std::uint64_t code, matches m) {
    if (!applies) return !f.chooses_only();
    bool chosen = !f.chooses_only();
    for (const std::string& p : f.chosen) chosen = chosen || m(p);
    for (std::uint64_t c : f.chosen_codes) chosen = chosen || c == code;
    for (const std::string& p : f.excluded) chosen = chosen && !m(p);
    for (std::uint64_t c : f.excluded_codes) chosen = chosen && c != code;
    return chosen;
}

}  // namespace

bool request_chosen(const options& o, const op& p) {
    return chosen_by(o.requests, p.kind == op_kind::request, p.code, [&](const std::string& pattern) {
        return canio::base::pattern_matches_but_prefix(pattern, p.name.view(), request_prefix);
    });
}

bool path_chosen(const options& o, const op& p) {
    const bool has_path = op_has_path(p);
    return chosen_by(o.paths, has_path, 0,
                     [&](const std::string& pattern) { return canio::base::pattern_matches(pattern, p.path.view()); }) &&
           chosen_by(o.channels, has_path, 0, [&](const std::string& pattern) {
               return canio::base::channel_matches(pattern, p.path.view());
           });
}

namespace {

bool export_chosen(const options& o, const unit& u) {
    return chosen_by(o.exports, u.is_export, 0, [&](const std::string& pattern) {
        return canio::base::pattern_matches_but_prefix(pattern, u.call.name.view(), export_prefix);
    });
}

// A failure --failures shows: any the system reported with --all, else one
// that not every session has.
bool failure_shown(const options& o, const op& p) {
    return canio::trace::failed(p) && (o.all || !canio::trace::routine_miss(p));
}

// The ops the op filters choose.
bool op_chosen(const options& o, const unit& u, std::size_t i) {
    const op& p = u.ops[i];
    return request_chosen(o, p) && path_chosen(o, p) && (!o.failures || failure_shown(o, p));
}

bool has_request_or_path_filter(const options& o) {
    return o.requests.given() || o.paths.given() || o.channels.given();
}
bool has_op_filter(const options& o) { return has_request_or_path_filter(o) || o.failures; }
// Only exclusions: a call without ops is not left out for having none chosen.
bool excludes_only(const options& o) {
    return !o.failures && !o.requests.chooses_only() && !o.paths.chooses_only() && !o.channels.chooses_only();
}

}  // namespace

std::string pattern_problem(filter_kind kind, const std::string& pattern) {
    switch (kind) {
    case filter_kind::export_name:
        for (const export_result& r : results)
            if (canio::base::pattern_matches_but_prefix(pattern, r.name, export_prefix)) return {};
        return "no export of the library's is named so";
    case filter_kind::request:
        // A code the library does not send is named "unknown".
        if (canio::base::pattern_matches(pattern, "unknown")) return {};
        for (const canio::request_info* r = canio::first_request(); r; r = r->next)
            if (canio::base::pattern_matches_but_prefix(pattern, r->name, request_prefix)) return {};
        return "no request the library sends is named so (a code: 0x...)";
    case filter_kind::path:
        if (canio::base::pattern_can_start_with(pattern, canio::base::device_path_start)) return {};
        return std::string("can match no device path: each starts with \\\\.\\") +
               (pattern.find('\\') == std::string::npos ? " (--channel " + pattern + " picks a channel's instances)" : "");
    case filter_kind::channel: break;
    }
    return {};
}

bool returns_status(std::string_view export_name) {
    const export_result* r = result_of(export_name);
    return r && r->status;
}

bool export_failed(const canio::replay::export_line& c, const canio::trace::json_tree& tree,
                   const canio::trace::json_node* args, bool all) {
    const export_result* r = result_of(c.name.view());
    // An export the list does not hold (a line of another version): a
    // status that is not CANIO_OK.
    const result_rule rule = r ? r->rule : result_rule::nonzero;
    using line = canio::replay::export_line;
    const bool integer = c.kind == line::integer, pointer = c.kind == line::pointer;
    switch (rule) {
    case result_rule::nonzero: return integer && c.result != CANIO_OK;
    case result_rule::walk_end: return integer && c.result != CANIO_OK && (all || !walk_ended(tree, args));
    case result_rule::negative: return integer && c.result < 0;
    case result_rule::null: return pointer && c.result == 0;
    case result_rule::answer: return all && ((integer && c.result <= 0) || (pointer && c.result == 0));
    case result_rule::reads_status: return all && integer && c.result != CANIO_OK;
    case result_rule::nothing: return false;
    }
    return false;
}

bool choose(const options& o, const unit& u, std::vector<std::size_t>* chosen) {
    chosen->clear();
    if (!export_chosen(o, u)) return false;
    for (std::size_t i = 0; i < u.ops.size(); ++i)
        if (op_chosen(o, u, i)) chosen->push_back(i);
    // A call that returned a failure shows with all its ops, unless
    // a request or path filter chooses among them.
    const bool failed_call = o.failures && !has_request_or_path_filter(o) && u.is_export && u.failed_or_all;
    if (has_op_filter(o) && chosen->empty() && !failed_call && !(excludes_only(o) && u.ops.empty())) return false;
    if (!has_op_filter(o) || failed_call) {
        chosen->clear();
        for (std::size_t i = 0; i < u.ops.size(); ++i) chosen->push_back(i);
    }
    return true;
}

}  // namespace canio_trace
