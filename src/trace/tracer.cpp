// The tracer: a table of operations in front of the one in use that writes a
// line for each operation (trace/format.h), and the export calls' lines.
// Each export call gathers its lines in a context of its own and writes them
// in one piece as it returns, so that lines of concurrent threads never mix.
// The thread's last error and errno are kept around the tracer's work. Its
// memory is the private heap: when that runs out, lines are lost and
// counted, and the host's calls go on as they would untraced.
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>

#include "core/layout.h"
#include "faults/faults.h"
#include "platform/backend.h"
#include "platform/os.h"
#include "platform/platform.h"
#include "platform/private_heap.h"
#include "platform/spin_lock.h"
#include "trace/buffer.h"
#include "trace/export_call.h"
#include "trace/file_name.h"
#include "trace/format.h"
#include "trace/json.h"
#include "trace/trace.h"

// The build passes the project's version; a tool that reads this file on its
// own (a static checker) gets a stand-in.
#ifndef CANIO_LIBRARY_VERSION
#define CANIO_LIBRARY_VERSION "unknown"
#endif

namespace canio::trace {

std::atomic<bool> tracing{false};

namespace {

using platform::handle;
using platform::reg_key;

#if defined(_WIN32)
constexpr const char* system_name = "windows";
#else
constexpr const char* system_name = "linux";
#endif

// Keeps the thread's last error and errno as they were before the tracer's
// own work.
class error_keeper {
public:
    error_keeper() noexcept : error_(platform::native::last_error()), c_error_(platform::os::c_error()) {}
    ~error_keeper() {
        platform::native::set_last_error(error_);
        platform::os::set_c_error(c_error_);
    }
    error_keeper(const error_keeper&) = delete;
    error_keeper& operator=(const error_keeper&) = delete;

private:
    std::uint32_t error_;
    int c_error_;
};

// A copy of a text on the private heap (null when there is no memory).
struct owned_text {
    char* data = nullptr;
    std::uint32_t size = 0;
};

owned_text copy_text(std::string_view s) {
    owned_text t;
    t.data = static_cast<char*>(platform::private_heap::allocate(s.size() + 1));
    if (!t.data) return t;
    std::memcpy(t.data, s.data(), s.size());
    t.size = static_cast<std::uint32_t>(s.size());
    return t;
}

struct path_entry {
    handle h;
    owned_text path;
};

struct key_entry {
    reg_key key;
    std::uint64_t id;
    owned_text path;
};

// The lines of one export call, and the scratch room its ops are made in.
// Contexts are kept on a free list and reused, so that a traced call takes
// no memory once the first calls have made them.
struct call_context {
    text_buffer args;       // the export's arguments, "{...}"
    text_buffer lines;
    text_buffer head;       // the export line, followed by the lines when written
    text_buffer input;      // a request's input as it was sent
    text_buffer before;     // its output buffer as it was before the call
    text_buffer rebuilt;    // the output as decoded: what the call wrote, nothing of the caller's
    text_buffer fields;
    text_buffer path;
    array<change> runs;
    std::uint32_t ops = 0;
    std::uint32_t lost = 0;  // op lines that could not be kept
    std::uint64_t start = 0;
    call_context* next_free = nullptr;
};

struct session_t {
    platform::os::file out = platform::os::no_file;
    // The session line, while another process held the file as this one
    // loaded: written before the first block.
    text_buffer pending;
    const platform::backend* inner = nullptr;
    std::uint64_t started = 0;
    std::atomic<bool> failed{false};
    std::atomic<bool> ended{false};
    bool discarding = false;  // every line made, none written (measurements)
    std::atomic<std::uint64_t> lost{0};
    platform::spin_lock tables;   // keys, paths and the free contexts
    platform::spin_lock writing;  // an append is not one atomic step everywhere
    array<path_entry> paths;
    array<key_entry> keys;
    std::uint64_t next_key = 1;
    call_context* free_contexts = nullptr;
    text_buffer name;  // the file's name, for messages
};

// Made when the first trace starts and never destroyed: a thread may still
// be inside a traced call while the process exits.
alignas(session_t) unsigned char session_storage[sizeof(session_t)];
session_t* the_session = nullptr;
session_t& session() { return *the_session; }

// The context of the export call the thread is in, or null. A call whose
// context could not be made gets no_context, a mark only: its lines are
// counted lost.
alignas(call_context) unsigned char no_context_mark;
call_context* const no_context = reinterpret_cast<call_context*>(&no_context_mark);

call_context* current() { return static_cast<call_context*>(platform::thread_value()); }

call_context* take_context() {
    session_t& s = session();
    {
        platform::spin_guard held(s.tables);
        if (call_context* c = s.free_contexts) {
            s.free_contexts = c->next_free;
            return c;
        }
    }
    void* memory = platform::private_heap::allocate(sizeof(call_context));
    return memory ? new (memory) call_context : nullptr;
}

// Back on the free list, its buffers kept unless one grew large.
void give_back(call_context* c) {
    constexpr std::size_t keep = std::size_t{64} << 10;
    for (text_buffer* b : {&c->args, &c->lines, &c->head, &c->input, &c->before, &c->rebuilt, &c->fields, &c->path}) {
        b->clear();
        b->shrink(keep);
    }
    c->runs.clear();
    c->ops = c->lost = 0;
    session_t& s = session();
    platform::spin_guard held(s.tables);
    c->next_free = s.free_contexts;
    s.free_contexts = c;
}

void message(const char* text, std::string_view path) {
    text_buffer m;
    m += "canio: ";
    m += text;
    m += ": ";
    m += path;
    m += "; the library carries on untraced\n";
    if (m.failed()) {
        m.clear();
        m += "canio: ";
        m += text;
        m += "; the library carries on untraced\n";
    }
    platform::os::write_all(platform::os::standard_error(), m.data(), m.size());
}

// Appends `text` with the writing lock held, after the session line when
// that still waits.
bool append_held(session_t& s, std::string_view text, bool wait) {
    using platform::os::append;
    constexpr auto whole = platform::os::append_result::written;
    if (s.pending.size() > 0) {
        if (append(s.out, s.pending.data(), s.pending.size(), wait) != whole) return false;
        s.pending.clear();
    }
    return append(s.out, text.data(), text.size(), wait) == whole;
}

void write_out(std::string_view text) {
    session_t& s = session();
    if (s.discarding || s.failed.load(std::memory_order_relaxed) || s.ended.load(std::memory_order_relaxed)) return;
    bool written;
    {
        platform::spin_guard held(s.writing);
        if (s.ended.load(std::memory_order_relaxed)) return;
        written = append_held(s, text, true);
    }
    if (written) return;
    if (!s.failed.exchange(true)) {
        tracing = false;
        message("the trace file cannot be written", s.name.view());
    }
}

std::uint64_t now() { return platform::os::microseconds() - session().started; }

// Files an op line with the export call of the thread, or writes it at once
// outside any. A line that could not be made, or would be longer than the
// reader takes, is counted lost instead.
void put(const op& o) {
    call_context* c = current();
    if (c == no_context) {
        session().lost.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    if (c) {
        const std::size_t at = c->lines.size();
        write(c->lines, o);
        if (c->lines.failed() || c->lines.size() - at > max_line) {
            c->lines.clear();  // what was there is kept only if all of it is
            c->lines.fail();
            ++c->lost;
        } else {
            ++c->ops;
        }
        return;
    }
    text_buffer line;
    write(line, o);
    if (line.failed() || line.size() > max_line)
        session().lost.fetch_add(1, std::memory_order_relaxed);
    else
        write_out(line.view());
}

text view_of(const text_buffer& b) { return text{b.data(), static_cast<std::uint32_t>(b.size())}; }

// The path the tracer saw `h` opened with, copied into `into`.
void path_of(handle h, text_buffer& into) {
    session_t& s = session();
    platform::spin_guard held(s.tables);
    for (const path_entry& e : s.paths)
        if (e.h == h) {
            into.append(e.path.data, e.path.size);
            return;
        }
}

// The tracer's number and path of an opened key (0 and "" for the root),
// the path copied into `into`.
std::uint64_t key_of(reg_key key, text_buffer& into) {
    if (key == platform::reg_root) return 0;
    session_t& s = session();
    platform::spin_guard held(s.tables);
    for (const key_entry& e : s.keys)
        if (e.key == key) {
            into.append(e.path.data, e.path.size);
            return e.id;
        }
    into += '?';
    return 0;
}

const platform::backend& inner() { return *session().inner; }

// Drops the entry of a table of handles or keys that `is` picks, giving
// back its path, and adds `added` unless it is null. Under the tables' lock.
template <class Entry, class Pick>
void replace(array<Entry>& table, Pick is, const Entry* added = nullptr) {
    for (std::size_t i = 0; i < table.size(); ++i)
        if (is(table[i])) {
            platform::private_heap::release(table[i].path.data);
            table.erase(i);
            break;
        }
    if (added && !table.push(*added)) platform::private_heap::release(added->path.data);
}

handle traced_open(const char* path) noexcept {
    const handle h = inner().open_device(path);
    const bool injected = faults::answered();
    const std::uint32_t error = inner().last_error();
    error_keeper keep;
    if (h != platform::invalid_handle) {
        const path_entry added{h, copy_text(path)};
        session_t& s = session();
        platform::spin_guard held(s.tables);
        replace(s.paths, [h](const path_entry& e) { return e.h == h; }, &added);
    }
    op o;
    o.kind = op_kind::open;
    o.path = text_of(path);
    o.handle = h;
    o.injected = injected;
    o.last_error = error;
    put(o);
    return h;
}

// What a call wrote into an output buffer of `size` bytes: the first
// `written` bytes whole (what the system reports it copied back, whether or
// not a byte equals what the caller had there), then the runs of `after`
// beyond them that differ from `before`.
void find_changes(const std::uint8_t* before, const std::uint8_t* after, std::uint32_t size, std::uint32_t written,
                  array<change>& runs, bool* complete) {
    if (written > size) written = size;
    if (written > 0 && !runs.push(change{0, after, written})) *complete = false;
    std::uint32_t i = written;
    while (i < size) {
        // Equal stretches are passed over a block at a time.
        constexpr std::uint32_t block = 64;
        while (size - i >= block && std::memcmp(before + i, after + i, block) == 0) i += block;
        while (i < size && before[i] == after[i]) ++i;
        if (i == size) break;
        const std::uint32_t start = i;
        while (i < size && before[i] != after[i]) ++i;
        if (!runs.push(change{start, after + start, i - start})) *complete = false;
    }
}

bool traced_control(handle h, std::uint32_t code, const void* in, std::uint32_t in_len, void* out,
                    std::uint32_t out_len, std::uint32_t* returned) noexcept {
    call_context* c = current();
    if (c == no_context) {
        const bool ok = inner().device_control(h, code, in, in_len, out, out_len, returned);
        session().lost.fetch_add(1, std::memory_order_relaxed);
        return ok;
    }
    call_context local;
    call_context& ctx = c ? *c : local;
    // The input and the output buffer as they were before the call: the
    // reply may overwrite the input, and of the output the trace keeps only
    // what the call wrote.
    {
        error_keeper keep;
        ctx.input.clear();
        ctx.before.clear();
        if (in) ctx.input.append(static_cast<const char*>(in), in_len);
        if (out) ctx.before.append(static_cast<const char*>(out), out_len);
    }
    const bool ok = inner().device_control(h, code, in, in_len, out, out_len, returned);
    const bool injected = faults::answered();
    const std::uint32_t error = inner().last_error();
    error_keeper keep;
    const request_info* request = find_request(code);
    text_buffer& path = ctx.path;
    path.clear();
    path_of(h, path);
    op o;
    o.kind = op_kind::request;
    o.handle = h;
    o.path = view_of(path);
    o.code = code;
    o.name = text_of(request ? request->name : "unknown");
    o.in_len = in_len;
    o.out_len = out_len;
    o.in = data{reinterpret_cast<const std::uint8_t*>(ctx.input.data()), in_len, in != nullptr};
    o.ok = ok;
    o.returned = *returned;
    o.injected = injected;
    o.last_error = error;
    bool kept = !ctx.input.failed() && !ctx.before.failed() && !path.failed();
    ctx.runs.clear();
    if (out && kept) {
        find_changes(reinterpret_cast<const std::uint8_t*>(ctx.before.data()), static_cast<const std::uint8_t*>(out),
                     out_len, *returned, ctx.runs, &kept);
        std::uint64_t changed = 0;
        for (const change& r : ctx.runs) changed += r.size;
        if (changed > max_kept_output) {
            o.out_lost = changed;
            ctx.runs.clear();
        }
        o.out = changes{ctx.runs.begin(), static_cast<std::uint32_t>(ctx.runs.size()), true};
    }
    ctx.fields.clear();
    if (request && kept) {
        request_fields(ctx.fields, *request, o, in == out, ctx.rebuilt);
        if (ctx.fields.failed()) ctx.fields.clear();
        o.fields = view_of(ctx.fields);
    }
    if (!kept) {
        if (!c)
            session().lost.fetch_add(1, std::memory_order_relaxed);
        else
            ++ctx.lost;
        return ok;
    }
    put(o);
    return ok;
}

void traced_close(handle h) noexcept {
    text_buffer path;
    {
        error_keeper keep;
        path_of(h, path);
    }
    inner().close_device(h);
    const std::uint32_t error = inner().last_error();
    error_keeper keep;
    {
        session_t& s = session();
        platform::spin_guard held(s.tables);
        replace(s.paths, [h](const path_entry& e) { return e.h == h; });
    }
    op o;
    o.kind = op_kind::close;
    o.handle = h;
    o.path = view_of(path);
    o.last_error = error;
    put(o);
}

std::uint32_t traced_last_error() noexcept { return inner().last_error(); }

std::uint32_t traced_reg_open(reg_key parent, const char* path, reg_key* out) noexcept {
    const std::uint32_t result = inner().reg_open(parent, path, out);
    const bool injected = faults::answered();
    const std::uint32_t error = inner().last_error();
    error_keeper keep;
    text_buffer parent_path, key_path;
    op o;
    o.kind = op_kind::reg_open;
    o.parent = key_of(parent, parent_path);
    o.parent_path = view_of(parent_path);
    o.path = text_of(path);
    o.result = result;
    o.injected = injected;
    o.last_error = error;
    if (result == 0) {
        if (!parent_path.empty()) {
            key_path += parent_path.view();
            key_path += '\\';
        }
        key_path += path;
        const reg_key opened = *out;
        session_t& s = session();
        platform::spin_guard held(s.tables);
        o.key = s.next_key++;
        const key_entry added{opened, o.key, copy_text(key_path.view())};
        replace(s.keys, [opened](const key_entry& e) { return e.key == opened; }, &added);
        o.key_path = view_of(key_path);
    }
    put(o);
    return result;
}

std::uint32_t traced_reg_enum_key(reg_key key, std::uint32_t index, char* name, std::uint32_t size) noexcept {
    const std::uint32_t result = inner().reg_enum_key(key, index, name, size);
    const std::uint32_t error = inner().last_error();
    error_keeper keep;
    text_buffer key_path;
    op o;
    o.kind = op_kind::reg_enum_key;
    o.key = key_of(key, key_path);
    o.key_path = view_of(key_path);
    o.index = index;
    o.size = size;
    o.result = result;
    o.last_error = error;
    if (result == 0 && name) {
        const void* end = std::memchr(name, 0, size);
        o.name = text{name, static_cast<std::uint32_t>(end ? static_cast<const char*>(end) - name : size)};
    }
    put(o);
    return result;
}

std::uint32_t traced_reg_query_value(reg_key key, const char* name, void* data_out, std::uint32_t* size) noexcept {
    const std::uint32_t given = *size;
    const std::uint32_t result = inner().reg_query_value(key, name, data_out, size);
    const std::uint32_t error = inner().last_error();
    error_keeper keep;
    text_buffer key_path;
    op o;
    o.kind = op_kind::reg_query_value;
    o.key = key_of(key, key_path);
    o.key_path = view_of(key_path);
    o.name = text_of(name);
    o.size = given;
    o.result = result;
    o.returned_size = *size;
    o.last_error = error;
    if (result == 0)
        o.value = data{data_out ? static_cast<const std::uint8_t*>(data_out) : reinterpret_cast<const std::uint8_t*>(""),
                       data_out ? (given < *size ? given : *size) : 0, true};
    put(o);
    return result;
}

void traced_reg_close(reg_key key) noexcept {
    text_buffer key_path;
    std::uint64_t id;
    {
        error_keeper keep;
        id = key_of(key, key_path);
    }
    inner().reg_close(key);
    const std::uint32_t error = inner().last_error();
    error_keeper keep;
    {
        session_t& s = session();
        platform::spin_guard held(s.tables);
        replace(s.keys, [key](const key_entry& e) { return e.key == key; });
    }
    op o;
    o.kind = op_kind::reg_close;
    o.key = id;
    o.key_path = view_of(key_path);
    o.last_error = error;
    put(o);
}

std::uint32_t traced_tick() noexcept {
    const std::uint32_t value = inner().tick();
    const std::uint32_t error = inner().last_error();
    error_keeper keep;
    op o;
    o.kind = op_kind::tick;
    o.tick = value;
    o.last_error = error;
    put(o);
    return value;
}

void* traced_allocate(std::size_t size) noexcept {
    void* block = inner().allocate(size);
    const std::uint32_t error = inner().last_error();
    error_keeper keep;
    op o;
    o.kind = op_kind::alloc;
    o.size = size;
    o.block = reinterpret_cast<std::uintptr_t>(block);
    o.last_error = error;
    put(o);
    return block;
}

void traced_release(void* block) noexcept {
    inner().release(block);
    const std::uint32_t error = inner().last_error();
    error_keeper keep;
    op o;
    o.kind = op_kind::release;
    o.block = reinterpret_cast<std::uintptr_t>(block);
    o.last_error = error;
    put(o);
}

constexpr platform::backend tracer_table{
    traced_open,         traced_control,          traced_close,     traced_last_error,
    traced_reg_open,     traced_reg_enum_key,     traced_reg_query_value, traced_reg_close,
    traced_tick,         traced_allocate,         traced_release,
};

// The line that says how many lines were lost, when any were.
void write_lost_line(bool wait) {
    session_t& s = session();
    const std::uint64_t lost = s.lost.exchange(0, std::memory_order_relaxed);
    if (lost == 0 || s.discarding || s.failed.load(std::memory_order_relaxed)) return;
    // Made on the stack: memory may be what ran out.
    fixed_text<64> line;
    line += "{\"lost_lines\":";
    line.number(lost);
    line += "}\n";
    if (wait) {
        s.writing.lock();
    } else if (!s.writing.try_lock()) {
        return;
    }
    append_held(s, line.view(), wait);
    s.writing.unlock();
}

}  // namespace

export_call::export_call(const char* name) noexcept : name_(name), context_(nullptr) {
    error_keeper keep;
    if (current()) return;  // an export called from inside another
    call_context* c = take_context();
    context_ = c ? c : no_context;
    if (c) c->start = now();
    platform::set_thread_value(context_);
}

namespace {

// The context an argument goes to, with `"name":` written, or null.
text_buffer* argument_to(void* context, const parameter& p) {
    if (!context || context == no_context) return nullptr;
    text_buffer& args = static_cast<call_context*>(context)->args;
    args += args.empty() ? '{' : ',';
    args += '"';
    args += p.name;
    args += "\":";
    return &args;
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
    error_keeper keep;
    text_buffer* out = argument_to(context_, p);
    if (!out) return;
    if (p.kind == argument::handle)
        json::hex_number(*out, bits);
    else if (is_signed)
        json::integer(*out, static_cast<std::int64_t>(bits));
    else
        json::unsigned_integer(*out, bits);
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
    error_keeper keep;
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
    if (c == no_context) {
        session().lost.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    export_line e;
    e.name = text_of(name_);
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

bool start(const char* path) noexcept {
    if (tracing) return true;
    error_keeper keep;
    if (!the_session) the_session = new (session_storage) session_t;
    session_t& s = session();
    (void)platform::os::hold_over_fork(s.writing);
    (void)platform::os::hold_over_fork(s.tables);
    if (!platform::open_thread_value()) {
        message("no thread slot is left for the trace", path);
        return false;
    }
    const bool to_stderr = std::strcmp(path, "-") == 0;
    char name[4096];
    const char* refused = nullptr;
    const auto pid = static_cast<std::uint32_t>(platform::os::process_id());
    if (!to_stderr && !expand_file_name(path, pid, name, sizeof name, &refused)) {
        message(refused, path);
        return false;
    }
    platform::os::refusal why;
    platform::os::file f = to_stderr ? platform::os::standard_error() : platform::os::open_trace_file(name, &why);
    if (f == platform::os::no_file) {
        char reason[512] = "the trace file ";
        platform::os::describe(why, reason + std::strlen(reason), sizeof reason - std::strlen(reason));
        message(reason, name);
        return false;
    }
    s.name.clear();
    s.name += to_stderr ? path : name;
    s.out = f;
    s.discarding = false;
    s.failed = false;
    s.ended = false;
    s.lost = 0;
    s.started = platform::os::microseconds();
    const platform::os::date_time t = platform::os::utc_time();
    char started[] = "0000-00-00T00:00:00Z";
    const auto put_digits = [&started](std::size_t at, unsigned value, std::size_t width) {
        for (std::size_t i = width; i-- > 0; value /= 10) started[at + i] = static_cast<char>('0' + value % 10);
    };
    put_digits(0, t.year, 4);
    put_digits(5, t.month, 2);
    put_digits(8, t.day, 2);
    put_digits(11, t.hour, 2);
    put_digits(14, t.minute, 2);
    put_digits(17, t.second, 2);
    session_line line_of_session;
    line_of_session.library = text_of(CANIO_LIBRARY_VERSION);
    line_of_session.system = text_of(system_name);
    line_of_session.pid = platform::os::process_id();
    line_of_session.started = text_of(started);
    text_buffer line;
    write(line, line_of_session);
    // Nothing here waits on another process: a file another one is writing
    // to gets the session line before the first block.
    s.pending.clear();
    using platform::os::append_result;
    const append_result header =
        line.failed() ? append_result::failed : platform::os::append(f, line.data(), line.size(), false);
    if (header == append_result::busy) s.pending += line.view();
    if (header == append_result::failed) {
        message("the trace file cannot be written", s.name.view());
        platform::os::close(f);
        s.out = platform::os::no_file;
        return false;
    }
    s.inner = &platform::current_backend();
    s.next_key = 1;
    platform::use_backend(&tracer_table);
    tracing = true;
    return true;
}

bool start_discarding() noexcept {
    if (tracing) return false;
    error_keeper keep;
    if (!the_session) the_session = new (session_storage) session_t;
    session_t& s = session();
    (void)platform::os::hold_over_fork(s.writing);
    (void)platform::os::hold_over_fork(s.tables);
    if (!platform::open_thread_value()) return false;
    s.name.clear();
    s.out = platform::os::no_file;
    s.discarding = true;
    s.failed = false;
    s.ended = false;
    s.lost = 0;
    s.started = platform::os::microseconds();
    s.pending.clear();
    s.inner = &platform::current_backend();
    s.next_key = 1;
    platform::use_backend(&tracer_table);
    tracing = true;
    return true;
}

void stop() noexcept {
    if (!the_session || platform::installed_backend != &tracer_table) return;
    error_keeper keep;
    session_t& s = session();
    tracing = false;
    platform::use_backend(s.inner == &platform::system_backend() ? nullptr : s.inner);
    write_lost_line(true);
    {
        platform::spin_guard held(s.writing);
        s.ended = true;
        platform::os::close(s.out);
        s.out = platform::os::no_file;
    }
    for (path_entry& e : s.paths) platform::private_heap::release(e.path.data);
    for (key_entry& e : s.keys) platform::private_heap::release(e.path.data);
    s.paths = array<path_entry>{};
    s.keys = array<key_entry>{};
    while (call_context* c = s.free_contexts) {
        s.free_contexts = c->next_free;
        c->~call_context();
        platform::private_heap::release(c);
    }
    s.name = text_buffer{};
    s.pending = text_buffer{};
}

void stop_at_exit(bool wait) noexcept {
    if (!the_session || !tracing) return;
    error_keeper keep;
    tracing = false;
    write_lost_line(wait);
    session().ended = true;
}

bool active() noexcept { return the_session && platform::installed_backend == &tracer_table; }

}  // namespace canio::trace
