// The export calls' side of the tracer: each export call takes a context,
// writes its arguments into it and, as it returns, its export line followed
// by the lines of the ops it made, in one piece, so that lines of concurrent
// threads never mix.
#include <cmath>
#include <cstring>

#include "base/answers.h"
#include "tracer/export_call.h"
#include "tracer/session.h"
#include "tracer/trace.h"
#include "trace/json.h"

namespace canio::trace {

using namespace session_parts;

export_call::export_call(export_name name) noexcept : name_(name), context_(nullptr) {
    error_keeper keep;
    if (current()) return;  // an export called from inside another
    call_context* c = take_context();
    context_ = c ? c : no_context();
    if (c) c->start = now();
    platform::set_thread_value(context_);
}

namespace {

// The context an argument goes to, with `"name":` written and room for
// `value` bytes after it, or null. The thread's errors are kept when it takes
// memory: what is written in that room needs no keeper of its own.
text_buffer* argument_to(void* context, const parameter& p, std::size_t value = json::number_room) {
    if (!context || context == no_context()) return nullptr;
    text_buffer& args = static_cast<call_context*>(context)->args;
    const std::size_t room = std::size_t{p.name_size} + 4 + value;
    if (!args.has_room(room)) {
        error_keeper keep;
        if (!args.room(room)) return nullptr;
    }
    char* const start = args.end();
    char* w = start;
    *w++ = args.empty() ? '{' : ',';
    *w++ = '"';
    std::memcpy(w, p.name, p.name_size);
    w += p.name_size;
    *w++ = '"';
    *w++ = ':';
    args.grow(static_cast<std::size_t>(w - start));
    return &args;
}

// Writes a number after an argument's name, in the room argument_to took.
template <class Put, class Value>
void put_number(text_buffer& out, Put put, Value value) {
    char* const w = out.end();
    out.grow(static_cast<std::size_t>(put(w, value) - w));
}

// An input text as far as the library reads such texts: up to its
// terminator, at most a name's length; a longer one is cut, with "..."
// after what is kept.
constexpr std::size_t longest_text_argument = 64;

void text_argument(text_buffer& out, const char* value, std::size_t room) {
    std::size_t n = 0;
    while (n < room && value[n]) ++n;
    if (n < room || n < longest_text_argument) {
        json::text(out, value, n);
        return;
    }
    text_buffer cut;
    cut.append(value, n);
    cut += "...";
    json::text(out, cut.view());
}

}  // namespace

void export_call::integer(const parameter& p, std::uint64_t bits, bool is_signed) noexcept {
    text_buffer* out = argument_to(context_, p);
    if (!out) return;
    if (p.kind == argument::handle)
        put_number(*out, json::put_hex_number, bits);
    else if (is_signed)
        put_number(*out, json::put_integer, static_cast<std::int64_t>(bits));
    else
        put_number(*out, json::put_unsigned, bits);
}

void export_call::real(const parameter& p, double value) noexcept {
    error_keeper keep;
    text_buffer* out = argument_to(context_, p);
    if (!out) return;
    // Six decimals: a pin's analog value, not a measurement to keep exactly.
    if (!(value == value) || value > 1e12 || value < -1e12) {
        *out += "null";
        return;
    }
    if (value < 0) {
        *out += '-';
        value = -value;
    }
    const auto micro = static_cast<std::uint64_t>(std::llround(value * 1e6));
    json::unsigned_integer(*out, micro / 1000000);
    char decimals[8] = {'.'};
    std::uint64_t rest = micro % 1000000;
    for (int i = 6; i >= 1; --i, rest /= 10) decimals[i] = static_cast<char>('0' + rest % 10);
    out->append(decimals, 7);
}

void export_call::text(const parameter& p, const char* value) noexcept {
    error_keeper keep;
    text_buffer* out = argument_to(context_, p);
    if (!out) return;
    if (value)
        text_argument(*out, value, longest_text_argument);
    else
        *out += "null";
}

void export_call::record(const parameter& p, const canio_channel_entry* value) noexcept {
    error_keeper keep;
    text_buffer* out = argument_to(context_, p);
    if (!out) return;
    if (value)
        text_argument(*out, value->channel_name, sizeof value->channel_name);
    else
        *out += "null";
}

void export_call::pointer(const parameter& p, bool present) noexcept {
    text_buffer* out = argument_to(context_, p);
    if (!out) return;
    *out += present ? "\"ptr\"" : "null";
}

void export_call::finish(std::uint8_t kind, std::int64_t result) noexcept {
    if (!context_) return;
    const std::uint64_t end = now();
    const std::uint32_t error = inner().last_error();
    error_keeper keep;
    platform::set_thread_value(nullptr);
    call_context* c = static_cast<call_context*>(context_);
    if (c == no_context()) {
        session().lost.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    export_line e;
    e.name = trace::text{name_.data, name_.size};
    if (!c->args.empty()) c->args += '}';
    e.args = view_of(c->args);
    e.thread = platform::os::thread_id();
    e.start_us = c->start;
    e.dur_us = end - c->start;
    e.kind = static_cast<export_line::result_kind>(kind);
    e.result = result;
    e.last_error = error;
    e.ops = c->ops;
    write(c->head, e);
    c->head.append(c->lines.view());
    if (c->lost) session().lost.fetch_add(c->lost, std::memory_order_relaxed);
    if (c->head.failed() || c->lines.failed() || c->args.failed())
        session().lost.fetch_add(1 + c->ops, std::memory_order_relaxed);
    else if (tracing.load(std::memory_order_relaxed))
        write_out(c->head.view());
    give_back(c);
}

void export_call::finish_integer(std::int64_t result) noexcept { finish(export_line::integer, result); }

void export_call::finish_pointer(const void* result) noexcept {
    finish(export_line::pointer, static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(result)));
}

void export_call::finish_void() noexcept { finish(export_line::none, 0); }

std::atomic<std::uint32_t> calls_inside{0};
std::atomic<bool> seam_closed{false};

bool count_in() noexcept {
    calls_inside.fetch_add(1, std::memory_order_seq_cst);
    return !seam_closed.load(std::memory_order_seq_cst);
}

void count_out() noexcept { calls_inside.fetch_sub(1, std::memory_order_release); }

namespace {

using platform::handle;
using platform::reg_key;

// The table of a closed seam: every open, request and registry call fails
// with the error of a call no layer can serve, and reaches no system; the
// tick and the heap are the system's, as under replay. It holds nothing.
void refuse() noexcept { platform::native::set_last_error(base::unserved_error); }
handle closed_open(const char*) noexcept { return refuse(), platform::invalid_handle; }
bool closed_control(handle, std::uint32_t, const void*, std::uint32_t, void*, std::uint32_t,
                    std::uint32_t* returned) noexcept {
    *returned = 0;
    return refuse(), false;
}
void closed_close(handle) noexcept {}
std::uint32_t closed_reg_open(reg_key, const char*, reg_key*) noexcept { return refuse(), base::unserved_error; }
std::uint32_t closed_reg_enum_key(reg_key, std::uint32_t, char*, std::uint32_t) noexcept {
    return refuse(), base::unserved_error;
}
std::uint32_t closed_reg_query_value(reg_key, const char*, void*, std::uint32_t*) noexcept {
    return refuse(), base::unserved_error;
}
void closed_reg_close(reg_key) noexcept {}

constexpr platform::backend closed_table{
    closed_open,         closed_control,         closed_close,      platform::native::last_error,
    closed_reg_open,     closed_reg_enum_key,    closed_reg_query_value, closed_reg_close,
    platform::native::tick, platform::native::allocate, platform::native::release,
};

}  // namespace

bool close_calls(bool fail_closed) noexcept {
    const platform::backend* was = platform::installed_backend.load(std::memory_order_relaxed);
    // The table first, then the flag: a call that sees the flag sees the table.
    platform::replace_backend(fail_closed ? &closed_table : nullptr);
    seam_closed.store(true, std::memory_order_seq_cst);
    if (calls_inside.load(std::memory_order_seq_cst) == 0) return true;
    platform::replace_backend(was);
    seam_closed.store(false, std::memory_order_seq_cst);
    return false;
}

}  // namespace canio::trace
