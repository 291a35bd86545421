// canio-trace's filters: which export calls and ops a table or --json shows.
#include <string>
#include <string_view>
#include <vector>

#include "canio.h"
#include "canio_trace.h"
#include "platform/platform.h"

namespace canio_trace {

namespace {

using canio::trace::op;
using canio::trace::op_kind;

bool export_failed(const canio::replay::export_line& c) {
    return c.kind == canio::replay::export_line::integer && returns_status(c.name.view()) && c.result != CANIO_OK;
}

bool op_has_path(const op& o) {
    return o.kind == op_kind::request || o.kind == op_kind::open || o.kind == op_kind::close;
}

// One of the filter's names names `name`.
bool any_of(const std::vector<std::string>& names, std::string_view name, std::string_view prefix) {
    for (const std::string& n : names)
        if (canio::platform::same_name_but_prefix(n, name, prefix)) return true;
    return false;
}

bool request_chosen(const options& o, const op& p) {
    if (o.requests.empty() && o.codes.empty()) return true;
    if (p.kind != op_kind::request) return false;
    for (std::uint64_t code : o.codes)
        if (p.code == code) return true;
    return any_of(o.requests, p.name.view(), request_prefix);
}

bool path_chosen(const options& o, const op& p) {
    if (o.paths.empty()) return true;
    if (!op_has_path(p)) return false;
    for (const std::string& path : o.paths)
        if (canio::platform::same_name(p.path.view(), path)) return true;
    return false;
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

bool has_op_filter(const options& o) {
    return !o.requests.empty() || !o.codes.empty() || !o.paths.empty() || o.failures;
}
bool has_request_or_path_filter(const options& o) {
    return !o.requests.empty() || !o.codes.empty() || !o.paths.empty();
}

}  // namespace

bool choose(const options& o, const unit& u, std::vector<std::size_t>* chosen) {
    chosen->clear();
    if (!o.exports.empty() && (!u.is_export || !any_of(o.exports, u.call.name.view(), export_prefix))) return false;
    for (std::size_t i = 0; i < u.ops.size(); ++i)
        if (op_chosen(o, u, i)) chosen->push_back(i);
    // A call that returned a failure shows with all its ops, unless
    // a request or path filter chooses among them.
    const bool failed_call = o.failures && !has_request_or_path_filter(o) && u.is_export && export_failed(u.call);
    if (has_op_filter(o) && chosen->empty() && !failed_call) return false;
    if (!has_op_filter(o) || failed_call) {
        chosen->clear();
        for (std::size_t i = 0; i < u.ops.size(); ++i) chosen->push_back(i);
    }
    return true;
}

}  // namespace canio_trace
