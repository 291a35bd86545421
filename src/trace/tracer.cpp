// The tracer: a table of operations in front of the one in use that writes a
// line for each operation, and the export calls' lines. Each thread gathers
// the lines of its export call and writes them in one piece, so that lines
// of concurrent threads never interleave. The thread's last error and errno
// are kept around the tracer's own work, and its memory is the C++ heap, not
// the seam's.
#include <atomic>
#include <cstring>
#include <map>
#include <string>
#include <thread>

#include "core/layout.h"
#include "platform/backend.h"
#include "platform/os.h"
#include "platform/platform.h"
#include "trace/export_call.h"
#include "trace/file_name.h"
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

private:
    std::uint32_t error_;
    int c_error_;
};

// Guards the tracer's tables of keys and handles, and its writes (an append
// is not one atomic step everywhere); taken only by the tracer, never across
// a call into the library.
class spin_lock {
public:
    void lock() noexcept {
        while (flag_.test_and_set(std::memory_order_acquire)) std::this_thread::yield();
    }
    void unlock() noexcept { flag_.clear(std::memory_order_release); }

private:
    std::atomic_flag flag_ = ATOMIC_FLAG_INIT;
};

class locked {
public:
    explicit locked(spin_lock& l) noexcept : lock_(l) { lock_.lock(); }
    ~locked() { lock_.unlock(); }

private:
    spin_lock& lock_;
};

struct key_entry {
    std::uint64_t id;
    std::string path;
};

struct session_t {
    std::string path;
    platform::os::file out = platform::os::no_file;
    // The session line, while another process held the file as this one
    // loaded: written before the first block.
    std::string pending;
    const platform::backend* inner = nullptr;
    std::uint64_t started = 0;
    std::atomic<bool> failed{false};
    spin_lock lock;
    spin_lock writing;
    std::map<reg_key, key_entry> keys;
    std::uint64_t next_key = 1;
    std::map<handle, std::string> paths;
};

session_t& session() {
    static session_t s;
    return s;
}

// The lines of the export call the thread is in.
struct thread_lines {
    std::string block;
    std::uint32_t ops = 0;
    bool in_export = false;
};

thread_lines& lines() {
    thread_local thread_lines t;
    return t;
}

void message(const char* text, const char* path) {
    std::string m = "canio: ";
    m += text;
    m += ": ";
    m += path;
    m += "; the library carries on untraced\n";
    platform::os::write_all(platform::os::standard_error(), m.data(), m.size());
}

void write_out(const std::string& text) {
    session_t& s = session();
    if (s.failed.load(std::memory_order_relaxed)) return;
    bool written;
    {
        locked l(s.writing);
        using platform::os::append;
        constexpr auto whole = platform::os::append_result::written;
        written = s.pending.empty() || append(s.out, s.pending.data(), s.pending.size(), true) == whole;
        s.pending.clear();
        written = written && append(s.out, text.data(), text.size(), true) == whole;
    }
    if (written) return;
    if (!s.failed.exchange(true)) {
        tracing = false;
        message("the trace file cannot be written", s.path.c_str());
    }
}

std::uint64_t now() { return platform::os::microseconds() - session().started; }

// Starts an op line; end_op adds the last error and files it with the
// export call of the thread, or writes it at once outside any.
std::string begin_op(const char* op) {
    std::string line = "{\"op\":\"";
    line += op;
    line += '"';
    return line;
}

void end_op(std::string& line, std::uint32_t last_error) {
    line += ",\"last_error\":";
    json::unsigned_integer(line, last_error);
    line += "}\n";
    thread_lines& t = lines();
    if (t.in_export) {
        t.block += line;
        ++t.ops;
    } else {
        write_out(line);
    }
}

void add(std::string& line, const char* name) {
    line += ",\"";
    line += name;
    line += "\":";
}

void add_key(std::string& line, const char* id_name, const char* path_name, std::uint64_t id, const std::string& path) {
    add(line, id_name);
    json::unsigned_integer(line, id);
    add(line, path_name);
    json::string(line, path.data(), path.size());
}

// The tracer's number and path of an opened key (0 and "" for the root).
key_entry key_of(reg_key key) {
    if (key == platform::reg_root) return {0, {}};
    session_t& s = session();
    locked l(s.lock);
    auto it = s.keys.find(key);
    return it == s.keys.end() ? key_entry{0, "?"} : it->second;
}

std::string path_of(handle h) {
    session_t& s = session();
    locked l(s.lock);
    auto it = s.paths.find(h);
    return it == s.paths.end() ? std::string{} : it->second;
}

const platform::backend& inner() { return *session().inner; }

handle traced_open(const char* path) noexcept {
    handle h = inner().open_device(path);
    const std::uint32_t error = inner().last_error();
    error_keeper keep;
    if (h != platform::invalid_handle) {
        session_t& s = session();
        locked l(s.lock);
        s.paths[h] = path;
    }
    std::string line = begin_op("open");
    add(line, "path");
    json::string(line, path);
    add(line, "handle");
    json::hex_number(line, h);
    end_op(line, error);
    return h;
}

bool traced_control(handle h, std::uint32_t code, const void* in, std::uint32_t in_len, void* out,
                    std::uint32_t out_len, std::uint32_t* returned) noexcept {
    // The input is taken before the call: the reply may overwrite it.
    std::string sent;
    {
        error_keeper keep;
        json::hex_bytes(sent, in, in_len);
    }
    std::string in_fields;
    const request_info* request = find_request(code);
    const layout_info* in_layout = request ? request->in() : nullptr;
    if (in && in_layout) {
        error_keeper keep;
        json::fields(in_fields, *in_layout, static_cast<const unsigned char*>(in), in_len);
    }
    const bool ok = inner().device_control(h, code, in, in_len, out, out_len, returned);
    const std::uint32_t error = inner().last_error();
    error_keeper keep;
    std::string line = begin_op("request");
    add(line, "handle");
    json::hex_number(line, h);
    add(line, "path");
    const std::string path = path_of(h);
    json::string(line, path.data(), path.size());
    add(line, "code");
    json::hex_number(line, code);
    add(line, "name");
    json::string(line, request ? request->name : "unknown");
    add(line, "in_len");
    json::unsigned_integer(line, in_len);
    add(line, "out_len");
    json::unsigned_integer(line, out_len);
    add(line, "in");
    line += sent;
    add(line, "ok");
    line += ok ? "true" : "false";
    add(line, "returned");
    json::unsigned_integer(line, *returned);
    add(line, "out");
    json::hex_bytes(line, out, out_len);
    if (request) {
        add(line, "fields");
        line += '{';
        if (!in_fields.empty()) {
            line += "\"in\":";
            line += in_fields;
        }
        const layout_info* out_layout = request->out();
        if (out && out_layout) {
            if (!in_fields.empty()) line += ',';
            line += "\"out\":";
            json::fields(line, *out_layout, static_cast<const unsigned char*>(out), out_len);
        }
        line += '}';
    }
    end_op(line, error);
    return ok;
}

void traced_close(handle h) noexcept {
    std::string path;
    {
        error_keeper keep;
        path = path_of(h);
    }
    inner().close_device(h);
    const std::uint32_t error = inner().last_error();
    error_keeper keep;
    {
        session_t& s = session();
        locked l(s.lock);
        s.paths.erase(h);
    }
    std::string line = begin_op("close");
    add(line, "handle");
    json::hex_number(line, h);
    add(line, "path");
    json::string(line, path.data(), path.size());
    end_op(line, error);
}

std::uint32_t traced_last_error() noexcept { return inner().last_error(); }

std::uint32_t traced_reg_open(reg_key parent, const char* path, reg_key* out) noexcept {
    const std::uint32_t result = inner().reg_open(parent, path, out);
    const std::uint32_t error = inner().last_error();
    error_keeper keep;
    const key_entry from = key_of(parent);
    std::string line = begin_op("reg_open");
    add_key(line, "parent", "parent_path", from.id, from.path);
    add(line, "path");
    json::string(line, path);
    add(line, "result");
    json::unsigned_integer(line, result);
    if (result == 0) {
        key_entry opened{0, from.path.empty() ? std::string(path) : from.path + "\\" + path};
        {
            session_t& s = session();
            locked l(s.lock);
            opened.id = s.next_key++;
            s.keys[*out] = opened;
        }
        add_key(line, "key", "key_path", opened.id, opened.path);
    }
    end_op(line, error);
    return result;
}

std::uint32_t traced_reg_enum_key(reg_key key, std::uint32_t index, char* name, std::uint32_t size) noexcept {
    const std::uint32_t result = inner().reg_enum_key(key, index, name, size);
    const std::uint32_t error = inner().last_error();
    error_keeper keep;
    const key_entry k = key_of(key);
    std::string line = begin_op("reg_enum_key");
    add_key(line, "key", "key_path", k.id, k.path);
    add(line, "index");
    json::unsigned_integer(line, index);
    add(line, "size");
    json::unsigned_integer(line, size);
    add(line, "result");
    json::unsigned_integer(line, result);
    if (result == 0) {
        add(line, "name");
        const void* end = std::memchr(name, 0, size);
        json::string(line, name, end ? static_cast<std::size_t>(static_cast<const char*>(end) - name) : size);
    }
    end_op(line, error);
    return result;
}

std::uint32_t traced_reg_query_value(reg_key key, const char* name, void* data, std::uint32_t* size) noexcept {
    const std::uint32_t given = *size;
    const std::uint32_t result = inner().reg_query_value(key, name, data, size);
    const std::uint32_t error = inner().last_error();
    error_keeper keep;
    const key_entry k = key_of(key);
    std::string line = begin_op("reg_query_value");
    add_key(line, "key", "key_path", k.id, k.path);
    add(line, "name");
    json::string(line, name);
    add(line, "size");
    json::unsigned_integer(line, given);
    add(line, "result");
    json::unsigned_integer(line, result);
    add(line, "returned_size");
    json::unsigned_integer(line, *size);
    if (result == 0) {
        add(line, "data");
        json::hex_bytes(line, data ? data : "", given < *size ? given : *size);
    }
    end_op(line, error);
    return result;
}

void traced_reg_close(reg_key key) noexcept {
    key_entry k;
    {
        error_keeper keep;
        k = key_of(key);
    }
    inner().reg_close(key);
    const std::uint32_t error = inner().last_error();
    error_keeper keep;
    {
        session_t& s = session();
        locked l(s.lock);
        s.keys.erase(key);
    }
    std::string line = begin_op("reg_close");
    add_key(line, "key", "key_path", k.id, k.path);
    end_op(line, error);
}

std::uint32_t traced_tick() noexcept {
    const std::uint32_t value = inner().tick();
    const std::uint32_t error = inner().last_error();
    error_keeper keep;
    std::string line = begin_op("tick");
    add(line, "value");
    json::unsigned_integer(line, value);
    end_op(line, error);
    return value;
}

void* traced_allocate(std::size_t size) noexcept {
    void* block = inner().allocate(size);
    const std::uint32_t error = inner().last_error();
    error_keeper keep;
    std::string line = begin_op("alloc");
    add(line, "size");
    json::unsigned_integer(line, size);
    add(line, "block");
    json::hex_number(line, reinterpret_cast<std::uintptr_t>(block));
    end_op(line, error);
    return block;
}

void traced_release(void* block) noexcept {
    inner().release(block);
    const std::uint32_t error = inner().last_error();
    error_keeper keep;
    std::string line = begin_op("release");
    add(line, "block");
    json::hex_number(line, reinterpret_cast<std::uintptr_t>(block));
    end_op(line, error);
}

constexpr platform::backend tracer_table{
    traced_open,         traced_control,          traced_close,     traced_last_error,
    traced_reg_open,     traced_reg_enum_key,     traced_reg_query_value, traced_reg_close,
    traced_tick,         traced_allocate,         traced_release,
};

}  // namespace

export_call::export_call(const char* name) noexcept : name_(name), start_(0), outer_(false) {
    error_keeper keep;
    thread_lines& t = lines();
    if (t.in_export) return;  // an export called from a callback inside another
    outer_ = true;
    t.in_export = true;
    t.block.clear();
    t.ops = 0;
    start_ = now();
}

void export_call::finish(const char* result) noexcept {
    if (!outer_) return;
    const std::uint64_t end = now();
    const std::uint32_t error = inner().last_error();
    error_keeper keep;
    thread_lines& t = lines();
    t.in_export = false;
    std::string line = "{\"export\":";
    json::string(line, name_);
    add(line, "thread");
    json::unsigned_integer(line, platform::os::thread_id());
    add(line, "start_us");
    json::unsigned_integer(line, start_);
    add(line, "dur_us");
    json::unsigned_integer(line, end - start_);
    add(line, "result");
    line += result;
    add(line, "last_error");
    json::unsigned_integer(line, error);
    add(line, "ops");
    json::unsigned_integer(line, t.ops);
    line += "}\n";
    line += t.block;
    t.block.clear();
    if (tracing.load(std::memory_order_relaxed)) write_out(line);
}

void export_call::finish_integer(std::int64_t result) noexcept {
    std::string text;
    json::integer(text, result);
    finish(text.c_str());
}

void export_call::finish_pointer(const void* result) noexcept {
    std::string text;
    json::hex_number(text, reinterpret_cast<std::uintptr_t>(result));
    finish(text.c_str());
}

void export_call::finish_void() noexcept { finish("null"); }

bool start(const char* path) noexcept {
    if (tracing) return true;
    error_keeper keep;
    session_t& s = session();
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
    s.path = to_stderr ? path : name;
    s.out = f;
    s.failed = false;
    s.started = platform::os::microseconds();
    const platform::os::date_time t = platform::os::utc_time();
    char started[] = "0000-00-00T00:00:00Z";
    const auto put = [&started](std::size_t at, unsigned value, std::size_t width) {
        for (std::size_t i = width; i-- > 0; value /= 10) started[at + i] = static_cast<char>('0' + value % 10);
    };
    put(0, t.year, 4);
    put(5, t.month, 2);
    put(8, t.day, 2);
    put(11, t.hour, 2);
    put(14, t.minute, 2);
    put(17, t.second, 2);
    std::string line = "{\"canio_trace\":1,\"library\":\"" CANIO_LIBRARY_VERSION "\",\"system\":\"";
    line += system_name;
    line += "\",\"pid\":";
    json::unsigned_integer(line, platform::os::process_id());
    line += ",\"started\":\"";
    line += started;
    line += "\"}\n";
    // Nothing here waits on another process: a file another one is writing
    // to gets the session line with the first block.
    s.pending.clear();
    const platform::os::append_result header = platform::os::append(f, line.data(), line.size(), false);
    if (header == platform::os::append_result::busy) s.pending = line;
    if (header == platform::os::append_result::failed) {
        message("the trace file cannot be written", s.path.c_str());
        platform::os::close(f);
        s.out = platform::os::no_file;
        return false;
    }
    s.inner = &platform::current_backend();
    s.next_key = 1;
    s.keys.clear();
    s.paths.clear();
    platform::use_backend(&tracer_table);
    tracing = true;
    return true;
}

void stop() noexcept {
    if (platform::installed_backend != &tracer_table) return;
    error_keeper keep;
    session_t& s = session();
    tracing = false;
    platform::use_backend(s.inner == &platform::system_backend() ? nullptr : s.inner);
    platform::os::close(s.out);
    s.out = platform::os::no_file;
}

}  // namespace canio::trace
