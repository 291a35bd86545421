// canio-trace diff A B: where two sessions of a host part. The ops of B are
// taken in its file's order and each is paired with the next op of its
// order in A, as replay pairs a live call with the recording (the registry
// walk's order, the tick's, each device path's; heap ops are left out). They
// part at the first op of B that does not match its partner as replay
// matches a call (kind, paths, code, lengths, input bytes), or that got
// another outcome (one side succeeded and the other failed, or they failed
// with different errors: "works on the virtual cards, fails on the real
// card"), or that A has nothing more for; or, when every op of B is paired,
// at the first op of A left over. Answers that differ between any two runs
// (ticks, handles, the bytes a request read back) do not part them.
#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include "canio_trace.h"
#include "core/layout.h"
#include "platform/platform.h"
#include "replay/orders.h"
#include "replay/reader.h"

namespace canio_trace {

namespace {

using canio::replay::orders;
using canio::replay::recorded_op;
using canio::replay::recording;
using canio::trace::op;
using canio::trace::op_kind;
using canio::trace::text_buffer;

bool load(const std::string& name, recording* rec) {
    const canio::platform::os::file f = open_input(name);
    if (f == canio::platform::os::no_file) return false;
    text_buffer error;
    const bool ok = canio::replay::load_recording(f, name, rec, &error);
    canio::platform::os::close(f);
    if (!ok) std::fprintf(stderr, "canio-trace: %.*s\n", static_cast<int>(error.size()), error.data());
    return ok;
}

bool in_an_order(const op& o) { return canio::trace::stream_of(o.kind) != canio::trace::op_stream::heap; }

// How a call ended, as two sessions of one host should agree on it: 0 when
// it succeeded, else its error (a failure without one counts as one of its own).
std::uint64_t failure_of(const op& o) {
    if (!canio::trace::failed(o)) return 0;
    switch (o.kind) {
    case op_kind::reg_open:
    case op_kind::reg_enum_key:
    case op_kind::reg_query_value: return o.result;
    default: return o.last_error ? o.last_error : ~std::uint64_t{0};
    }
}

// "1 op", "2 more ops".
std::string ops(std::uint64_t n, const char* more) {
    return std::to_string(n) + " " + more + (n == 1 ? "op" : "ops");
}

std::string place(const recording& rec, const recorded_op& r) {
    text_buffer b;
    canio::replay::where(b, rec, r);
    return std::string(b.view());
}

std::string answered(const op& o) {
    text_buffer b;
    canio::trace::describe(b, o);
    b += " -> ";
    canio::trace::outcome(b, o);
    return std::string(b.view());
}

// The request's name as a user writes it: "set_bitrate".
std::string short_name(std::string_view name) {
    if (name.size() > request_prefix.size() && canio::platform::same_name(name.substr(0, request_prefix.size()), request_prefix))
        name.remove_prefix(request_prefix.size());
    std::string out(name);
    for (char& c : out) c = canio::platform::fold_name_char(c);
    return out;
}

// A value for a line of the report, cut after 64 characters.
std::string shown_value(const canio::trace::json_node& n) {
    std::string v = value_text(n);
    if (v.size() > 64) v = v.substr(0, 61) + "...";
    return v;
}

// The input fields in which two requests of one code and length differ,
// "  set_bitrate.second: 28 → 29" each; false when no layout decodes them
// or they agree field by field (the bytes differ where no field lies).
bool field_differences(const op& a, const op& b, std::string* out) {
    if (a.kind != op_kind::request || b.kind != op_kind::request || a.code != b.code || a.in_len != b.in_len ||
        a.in.size != b.in.size)
        return false;
    const canio::request_info* request = canio::find_request(static_cast<std::uint32_t>(a.code));
    if (!request || !request->in()) return false;
    text_buffer a_text, b_text;
    canio::trace::json_tree a_tree, b_tree;
    if (!decoded_fields(*request, a, a_text, a_tree) || !decoded_fields(*request, b, b_text, b_tree)) return false;
    const canio::trace::json_node* a_in = a_tree.member(a_tree.root(), key::in);
    const canio::trace::json_node* b_in = b_tree.member(b_tree.root(), key::in);
    if (!a_in || !b_in) return false;
    const std::string name = short_name(request->name);
    bool any = false;
    for (const canio::trace::json_node* f = a_tree.first(*a_in); f; f = a_tree.next(*f)) {
        const canio::trace::json_node* g = b_tree.member(*b_in, f->key);
        std::uint32_t at = 0, size = 0;
        if (canio::trace::field_reference(a_tree, *f, &at, &size)) {
            // A long byte array: its bytes compared where the input holds
            // them (the decoding placed the same field on both sides).
            std::uint32_t i = 0;
            while (i < size && a.in.bytes[at + i] == b.in.bytes[at + i]) ++i;
            if (i == size) continue;
            char bytes[32];
            std::snprintf(bytes, sizeof bytes, "%02x \u2192 %02x", a.in.bytes[at + i], b.in.bytes[at + i]);
            *out += "  " + name + "." + std::string(f->key) + ": " + std::to_string(size) + " bytes, the first differing at " +
                    std::to_string(i) + ": " + bytes + "\n";
            any = true;
            continue;
        }
        if (g && same_value(*f, *g)) continue;
        *out += "  " + name + "." + std::string(f->key) + ": " + shown_value(*f) + " \u2192 " +
                (g ? shown_value(*g) : std::string("(none)")) + "\n";
        any = true;
    }
    return any;
}

// One place where the sessions part: A's op and B's (either may be null).
struct divergence {
    const recorded_op* a = nullptr;
    const recorded_op* b = nullptr;
    std::string why;
    std::uint64_t at = 0;  // the op's number, from 1
};

void show(const divergence& d, const std::string& a_name, const recording& a, const std::string& b_name,
          const recording& b) {
    std::printf("%s and %s part at op %llu: %s\n", a_name.c_str(), b_name.c_str(),
                static_cast<unsigned long long>(d.at), d.why.c_str());
    for (auto [name, rec, r] : {std::tuple{&a_name, &a, d.a}, std::tuple{&b_name, &b, d.b}})
        if (r) std::printf("  %s: %s\n", name->c_str(), place(*rec, *r).c_str());
    std::string fields;
    if (d.a && d.b && canio::trace::matches(d.a->o, d.b->o)) {
        std::printf("  %s: %s\n  %s: %s\n", a_name.c_str(), answered(d.a->o).c_str(), b_name.c_str(),
                    answered(d.b->o).c_str());
    } else if (d.a && d.b && field_differences(d.a->o, d.b->o, &fields)) {
        for (auto [name, r] : {std::pair{&a_name, d.a}, std::pair{&b_name, d.b}}) {
            text_buffer t;
            canio::trace::describe(t, r->o);
            std::printf("  %s: %.*s\n", name->c_str(), static_cast<int>(t.size()), t.data());
        }
        std::fputs(fields.c_str(), stdout);
    } else {
        text_buffer report;
        canio::trace::compare(report, a_name, d.a ? &d.a->o : nullptr, b_name, d.b ? &d.b->o : nullptr);
        std::fputs(std::string(report.view()).c_str(), stdout);
    }
}

int diff(const std::string& a_name, const std::string& b_name, bool all, bool brief) {
    if (a_name == "-" && b_name == "-") {
        std::fprintf(stderr, "canio-trace: diff reads the standard input for one side only\n");
        return exit_usage;
    }
    recording a, b;
    if (!load(a_name, &a) || !load(b_name, &b)) return exit_usage;
    orders a_orders;
    if (!a_orders.build(a)) {
        std::fprintf(stderr, "canio-trace: no memory to pair the ops of %s\n", a_name.c_str());
        return exit_usage;
    }
    std::vector<bool> a_paired(a.ops.size());
    std::vector<divergence> found;
    std::uint64_t at = 0;
    const recorded_op* b_stop = b.ops.end();  // B's first op not looked at
    for (const recorded_op* r = b.ops.begin(); r != b.ops.end(); ++r) {
        if (!in_an_order(r->o)) continue;
        ++at;
        const std::uint32_t order = a_orders.of(r->o.kind, r->o.path.view());
        const recorded_op* partner = a_orders.next(order);
        std::string why;
        if (!partner)
            why = "the call has no partner: " + a_name + " holds nothing more in its order";
        else if (!canio::trace::matches(partner->o, r->o))
            why = "the call differs";
        else if (failure_of(partner->o) != failure_of(r->o))
            why = "the outcome differs";
        // A partner that differs is still taken: --all goes on pairing
        // after it.
        if (partner) {
            a_orders.take(order);
            a_paired[static_cast<std::size_t>(partner - a.ops.begin())] = true;
        }
        if (why.empty()) continue;
        found.push_back({partner, r, why, at});
        if (!all) {
            b_stop = r + 1;
            break;
        }
    }
    if (found.empty() || all) {
        for (std::size_t i = 0; i < a.ops.size(); ++i) {
            if (a_paired[i] || !in_an_order(a.ops[i].o)) continue;
            found.push_back({&a.ops[i], nullptr, b_name + " ends here, " + a_name + " holds more", ++at});
            if (!all) break;
        }
    }
    if (found.empty()) return finish(exit_found);
    if (brief) {
        std::printf("%s and %s differ\n", a_name.c_str(), b_name.c_str());
        return finish(exit_nothing);
    }
    for (const divergence& d : found) show(d, a_name, a, b_name, b);
    if (all) {
        std::printf("%s differ\n", ops(found.size(), "").c_str());
        return finish(exit_nothing);
    }
    // What follows on each side: the ops not paired, past the two shown.
    const divergence& d = found.front();
    std::uint64_t a_left = 0, b_left = 0;
    for (std::size_t i = 0; i < a.ops.size(); ++i)
        if (!a_paired[i] && in_an_order(a.ops[i].o) && &a.ops[i] != d.a) ++a_left;
    for (const recorded_op* r = d.b ? b_stop : b.ops.end(); r != b.ops.end(); ++r)
        if (in_an_order(r->o)) ++b_left;
    std::printf("after it: %s in %s, %llu in %s\n", ops(a_left, "more ").c_str(), a_name.c_str(),
                static_cast<unsigned long long>(b_left), b_name.c_str());
    return finish(exit_nothing);
}

}  // namespace

int diff_main(int argc, char** argv) {
    std::vector<std::string> files;
    bool all = false, brief = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(help_text(), stdout);
            return finish(exit_found);
        }
        if (a == "--all" || a == "--brief" || a == "-q") {
            (a == "--all" ? all : brief) = true;
            continue;
        }
        if (a.size() > 1 && a[0] == '-') {
            std::fprintf(stderr, "canio-trace: diff takes no option %s\n", a.c_str());
            std::fputs(CANIO_TRACE_USAGE "Run canio-trace --help for more.\n", stderr);
            return exit_usage;
        }
        files.push_back(a);
    }
    if (files.size() != 2) {
        std::fprintf(stderr, "canio-trace: diff compares two files, A and B\n");
        std::fputs(CANIO_TRACE_USAGE "Run canio-trace --help for more.\n", stderr);
        return exit_usage;
    }
    if (all && brief) {
        std::fprintf(stderr, "canio-trace: diff: --all and --brief exclude each other\n");
        return exit_usage;
    }
    return diff(files[0], files[1], all, brief);
}

}  // namespace canio_trace
