// The tracer's table of operations in front of the one in use: each call
// goes on to the table behind it, and a line for it (trace/format.h) is
// filed with the export call the thread is in. The thread's last error and
// errno are kept around the tracer's own work.
#include <algorithm>
#include <cstring>

#include "base/answers.h"
#include "core/layout.h"
#include "platform/private_heap.h"
#include "tracer/session.h"

namespace canio::trace::session_parts {

namespace {

// `s` copied to the private heap (no data when there is no memory).
owned_text copy_text(std::string_view s) {
    owned_text t;
    t.data = static_cast<char*>(platform::private_heap::allocate(s.size() + 1));
    if (!t.data) return t;
    std::memcpy(t.data, s.data(), s.size());
    t.size = static_cast<std::uint32_t>(s.size());
    return t;
}

// The tracer's number and path of an open handle or key, the path copied
// into `into`; 0 and "" for one it did not see opened.
template <class Key>
std::uint64_t opened_of(const opened_table<Key>& table, Key k, text_buffer& into) {
    platform::spin_guard held(session().tables);
    const opened* o = table.find(k);
    if (!o) return 0;
    into.append(o->path.data, o->path.size);
    return o->id;
}

std::uint64_t path_of(handle h, text_buffer& into) { return opened_of(session().paths, h, into); }

// The key's number and path (0 and "" for the root, "?" for a key the
// tracer did not see opened).
std::uint64_t key_of(reg_key key, text_buffer& into) {
    if (key == platform::reg_root) return 0;
    if (std::uint64_t id = opened_of(session().keys, key, into)) return id;
    into += '?';
    return 0;
}

// Keeps `path` (and `id`) for the handle or key `k`, dropping what was kept
// for the same number before. Under the tables' lock.
template <class Key>
void keep_opened(opened_table<Key>& table, Key k, std::uint64_t id, std::string_view path) {
    const opened added{id, copy_text(path)};
    opened was;
    if (!table.put(k, added, &was)) platform::private_heap::release(added.path.data);
    platform::private_heap::release(was.path.data);
}

// Drops what was kept for `k`. Under the tables' lock.
template <class Key>
void forget_opened(opened_table<Key>& table, Key k) {
    opened was;
    if (table.erase(k, &was)) platform::private_heap::release(was.path.data);
}

handle traced_open(const char* path) noexcept {
    const handle h = inner().open_device(path);
    const bool injected = base::answered();
    const std::uint32_t error = inner().last_error();
    error_keeper keep;
    if (h != platform::invalid_handle) {
        session_t& s = session();
        platform::spin_guard held(s.tables);
        keep_opened(s.paths, h, 0, path);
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
// beyond them that differ from `before`. Out of line, so that the traced
// call's own code does not change with what is inlined into it.
__attribute__((noinline)) void find_changes(const std::uint8_t* before, const std::uint8_t* after, std::uint32_t size,
                                            std::uint32_t written, array<change>& runs, bool* complete) {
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

// An output buffer larger than any reply the trace keeps is not copied:
// a hash of each block of it stands for the block, so that the tracer takes
// a 512th of its size beside the host's call rather than as much again.
constexpr std::uint32_t hashed_block = 4096;

std::uint64_t block_hash(const std::uint8_t* p, std::size_t size) {
    std::uint64_t h = 0x9e3779b97f4a7c15u ^ size;
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, p + i, 8);
        h = (h ^ w) * 0xff51afd7ed558ccdu;
        h ^= h >> 29;
    }
    for (; i < size; ++i) h = (h ^ p[i]) * 0x100000001b3u;
    return h;
}

__attribute__((cold, noinline)) void hash_blocks(const std::uint8_t* out, std::uint32_t size, text_buffer& hashes) {
    for (std::uint32_t at = 0; at < size; at += hashed_block) {
        const std::uint64_t h = block_hash(out + at, std::min<std::uint32_t>(hashed_block, size - at));
        hashes.append(reinterpret_cast<const char*>(&h), sizeof h);
    }
}

// What a call wrote into a large output buffer: the first `written` bytes
// whole, then each run of blocks past them whose hash changed.
__attribute__((cold, noinline)) void find_changed_blocks(const text_buffer& hashes, const std::uint8_t* after, std::uint32_t size,
                         std::uint32_t written, array<change>& runs, bool* complete) {
    if (written > size) written = size;
    if (written > 0 && !runs.push(change{0, after, written})) *complete = false;
    std::uint32_t start = 0, end = 0;  // the run being gathered, [start, end)
    for (std::uint32_t at = written / hashed_block * hashed_block; at < size; at += hashed_block) {
        const std::uint32_t n = std::min<std::uint32_t>(hashed_block, size - at);
        std::uint64_t was;
        std::memcpy(&was, hashes.data() + at / hashed_block * sizeof was, sizeof was);
        if (block_hash(after + at, n) == was) continue;
        const std::uint32_t from = std::max(at, written);
        if (end != from) {
            if (end > start && !runs.push(change{start, after + start, end - start})) *complete = false;
            start = from;
        }
        end = at + n;
    }
    if (end > start && !runs.push(change{start, after + start, end - start})) *complete = false;
}

bool traced_control(handle h, std::uint32_t code, const void* in, std::uint32_t in_len, void* out,
                    std::uint32_t out_len, std::uint32_t* returned) noexcept {
    call_context* c = current();
    if (c == no_context()) {
        const bool ok = inner().device_control(h, code, in, in_len, out, out_len, returned);
        session().lost.fetch_add(1, std::memory_order_relaxed);
        return ok;
    }
    call_context local;
    call_context& ctx = c ? *c : local;
    // One buffer sent and received (as the library sends every request):
    // what the call wrote is what differs from the input. Else the output
    // buffer as it was before the call is kept beside the input, as the
    // reply may overwrite the input, and of the output the trace keeps only
    // what the call wrote.
    const bool one_buffer = in && in == out && out_len <= in_len;
    {
        error_keeper keep;
        ctx.input.clear();
        ctx.before.clear();
        if (in) ctx.input.append(static_cast<const char*>(in), in_len);
        if (out && !one_buffer) {
            if (out_len > max_kept_output)
                hash_blocks(static_cast<const std::uint8_t*>(out), out_len, ctx.before);
            else
                ctx.before.append(static_cast<const char*>(out), out_len);
        }
    }
    const bool ok = inner().device_control(h, code, in, in_len, out, out_len, returned);
    const bool injected = base::answered();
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
    o.one_buffer = one_buffer;
    o.injected = injected;
    o.last_error = error;
    bool kept = !ctx.input.failed() && !ctx.before.failed() && !path.failed();
    ctx.runs.clear();
    if (out && kept) {
        const auto* after = static_cast<const std::uint8_t*>(out);
        if (!one_buffer && out_len > max_kept_output)
            find_changed_blocks(ctx.before, after, out_len, *returned, ctx.runs, &kept);
        else
            find_changes(reinterpret_cast<const std::uint8_t*>(one_buffer ? ctx.input.data() : ctx.before.data()), after,
                         out_len, one_buffer ? 0 : *returned, ctx.runs, &kept);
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
        // The output as the call left it is the buffer itself, unless the
        // line keeps less of it than that.
        fields_from from;
        from.over_input = one_buffer;
        if (one_buffer && !o.out_lost) from.left = static_cast<const std::uint8_t*>(out);
        request_fields(ctx.fields, *request, o, from, ctx.rebuilt);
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

// A close of a device handle or a registry key, one shape for both: the
// path it was opened with (and the tracer's number of it) is taken before
// the call, as the system may give the number out again once it is closed,
// and what was kept of it is dropped after it.
template <class Key>
void traced_closing(opened_table<Key>& table, Key k, std::uint64_t (*lookup)(Key, text_buffer&),
                    void (*close)(Key) noexcept, op& o, text op::*path_member, std::uint64_t op::*id_member) {
    text_buffer path;
    std::uint64_t id;
    {
        error_keeper keep;
        id = lookup(k, path);
    }
    close(k);
    const std::uint32_t error = inner().last_error();
    error_keeper keep;
    {
        platform::spin_guard held(session().tables);
        forget_opened(table, k);
    }
    o.*path_member = view_of(path);
    if (id_member) o.*id_member = id;
    o.last_error = error;
    put(o);
}

void traced_close(handle h) noexcept {
    op o;
    o.kind = op_kind::close;
    o.handle = h;
    traced_closing(session().paths, h, path_of, inner().close_device, o, &op::path, nullptr);
}

std::uint32_t traced_last_error() noexcept { return inner().last_error(); }

std::uint32_t traced_reg_open(reg_key parent, const char* path, reg_key* out) noexcept {
    const std::uint32_t result = inner().reg_open(parent, path, out);
    const bool injected = base::answered();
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
        keep_opened(s.keys, opened, o.key, key_path.view());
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
    op o;
    o.kind = op_kind::reg_close;
    traced_closing(session().keys, key, key_of, inner().reg_close, o, &op::key_path, &op::key);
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

}  // namespace

const platform::backend& seam_table() { return tracer_table; }

}  // namespace canio::trace::session_parts
