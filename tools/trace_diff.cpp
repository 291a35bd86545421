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

int diff(const std::string& a_name, const std::string& b_name) {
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
    std::uint64_t paired = 0;
    const recorded_op* a_op = nullptr;  // where they part: A's side, B's side
    const recorded_op* b_op = nullptr;
    std::string why;
    for (const recorded_op& r : b.ops) {
        if (!in_an_order(r.o)) continue;
        const std::uint32_t order = a_orders.of(r.o.kind, r.o.path.view());
        const recorded_op* partner = a_orders.next(order);
        b_op = &r;
        a_op = partner;
        if (!partner) {
            why = "the call has no partner: " + a_name + " holds nothing more in its order";
            break;
        }
        if (!canio::trace::matches(partner->o, r.o)) {
            why = "the call differs";
            break;
        }
        if (failure_of(partner->o) != failure_of(r.o)) {
            why = "the outcome differs";
            break;
        }
        a_orders.take(order);
        a_paired[static_cast<std::size_t>(partner - a.ops.begin())] = true;
        ++paired;
        b_op = a_op = nullptr;
    }
    if (why.empty()) {
        for (std::size_t i = 0; i < a.ops.size() && !a_op; ++i)
            if (!a_paired[i] && in_an_order(a.ops[i].o)) a_op = &a.ops[i];
        if (!a_op) {
            std::printf("%s and %s agree: %s, each the same call with the same outcome\n", a_name.c_str(),
                        b_name.c_str(), ops(paired, "").c_str());
            return finish(exit_found);
        }
        why = b_name + " ends here, " + a_name + " holds more";
    }

    std::printf("%s and %s part at op %llu: %s\n", a_name.c_str(), b_name.c_str(),
                static_cast<unsigned long long>(paired + 1), why.c_str());
    for (auto [name, rec, r] : {std::tuple{&a_name, &a, a_op}, std::tuple{&b_name, &b, b_op}})
        if (r) std::printf("  %s: %s\n", name->c_str(), place(*rec, *r).c_str());
    if (a_op && b_op && canio::trace::matches(a_op->o, b_op->o)) {
        std::printf("  %s: %s\n  %s: %s\n", a_name.c_str(), answered(a_op->o).c_str(), b_name.c_str(),
                    answered(b_op->o).c_str());
    } else {
        text_buffer report;
        canio::trace::compare(report, a_name, a_op ? &a_op->o : nullptr, b_name, b_op ? &b_op->o : nullptr);
        std::fputs(std::string(report.view()).c_str(), stdout);
    }
    // What follows on each side: the ops not paired, past the two shown.
    std::uint64_t a_left = 0, b_left = 0;
    for (std::size_t i = 0; i < a.ops.size(); ++i)
        if (!a_paired[i] && in_an_order(a.ops[i].o) && &a.ops[i] != a_op) ++a_left;
    for (const recorded_op* r = b_op ? b_op + 1 : b.ops.end(); r != b.ops.end(); ++r)
        if (in_an_order(r->o)) ++b_left;
    std::printf("after it: %s in %s, %llu in %s\n", ops(a_left, "more ").c_str(), a_name.c_str(),
                static_cast<unsigned long long>(b_left), b_name.c_str());
    return finish(exit_nothing);
}

}  // namespace

int diff_main(int argc, char** argv) {
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(help_text(), stdout);
            return finish(exit_found);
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
    return diff(files[0], files[1]);
}

}  // namespace canio_trace
