// The tracer's session: the trace file opened and its session line written,
// the lines of each export call appended in one piece, the count of lost
// lines, and the end of the trace. Its memory is the private heap: when that
// runs out, lines are lost and counted, and the host's calls go on as they
// would untraced.
#include <atomic>
#include <cstring>
#include <new>

#include "base/quoted.h"
#include "base/messages.h"
#include "platform/private_heap.h"
#include "tracer/file_name.h"
#include "tracer/session.h"
#include "tracer/trace.h"

// The build passes the project's version; a tool that reads this file on its
// own (a static checker) gets a stand-in.
#ifndef CANIO_LIBRARY_VERSION
#define CANIO_LIBRARY_VERSION "unknown"
#endif

namespace canio::trace {

std::atomic<bool> tracing{false};

namespace session_parts {

alignas(session_t) unsigned char session_storage[sizeof(session_t)];
session_t* the_session = nullptr;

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

void message(const char* text, std::string_view path, const char* then) {
    text_buffer m;
    m += "canio: ";
    m += text;
    m += ": ";
    base::escaped(m, path);
    m += then;
    if (m.failed()) {
        m.clear();
        m += "canio: ";
        m += text;
        m += then;
    }
    base::say(m.view());
}

namespace {

// One record; a part that landed leaves the record waiting for its line
// break (a part that ended at a line's end gets one too: the empty line it
// makes is read as the cut line, and the call it belonged to as lost).
bool append_record(session_t& s, const char* data, std::size_t size, bool wait, platform::os::append_failure* why) {
    if (platform::os::append(s.out, data, size, wait, why) == platform::os::append_result::written) return true;
    if (why->written > 0) s.cut = true;
    return false;
}

// The lines of `text` that did not land whole.
std::uint64_t lines_lost(std::string_view text, std::size_t written) {
    std::uint64_t n = 0;
    for (std::size_t i = written; i < text.size(); ++i) n += text[i] == '\n';
    return n;
}

}  // namespace

// Appends `text` with the writing lock held: first the line break of a
// record cut short and the count of the lines lost while the disk was full,
// then the session line when that still waits.
bool append_held(session_t& s, std::string_view text, bool wait, platform::os::append_failure* why) {
    if (s.cut) {
        if (!append_record(s, "\n", 1, wait, why)) return false;
        s.cut = false;
    }
    if (s.out_of_room) {
        const std::uint64_t lost = s.lost.exchange(0, std::memory_order_relaxed);
        if (lost > 0) {
            char room[64];
            text_buffer line(room, sizeof room);
            write(line, lost_line{lost});
            if (!append_record(s, line.data(), line.size(), wait, why)) {
                s.lost.fetch_add(lost, std::memory_order_relaxed);
                return false;
            }
        }
        s.out_of_room = false;
    }
    if (s.pending.size() > 0) {
        if (!append_record(s, s.pending.data(), s.pending.size(), wait, why)) return false;
        s.pending.clear();
    }
    if (append_record(s, text.data(), text.size(), wait, why)) return true;
    if (why->no_room) {
        s.lost.fetch_add(lines_lost(text, why->written), std::memory_order_relaxed);
        s.out_of_room = true;
    }
    return false;
}

void write_out(std::string_view text) {
    session_t& s = session();
    if (s.discarding || s.failed.load(std::memory_order_relaxed) || s.ended.load(std::memory_order_relaxed)) return;
    platform::os::append_failure why;
    bool written, said;
    {
        platform::spin_guard held(s.writing);
        if (s.ended.load(std::memory_order_relaxed)) return;
        said = s.out_of_room;
        written = append_held(s, text, true, &why);
    }
    if (written) return;
    char reason[512] = "the trace file ";
    platform::os::describe(why.reason, reason + std::strlen(reason), sizeof reason - std::strlen(reason));
    // A full disk may get room again: lines are counted lost until then.
    if (why.no_room) {
        if (!said) message(reason, s.name.view(), "; its lines are counted lost until there is room\n");
        return;
    }
    if (!s.failed.exchange(true)) {
        tracing = false;
        message(reason, s.name.view());
    }
}

void put(const op& o) {
    call_context* c = current();
    if (c == no_context()) {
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
    // No export on the thread: the line stands alone, marked so.
    op outside = o;
    outside.outside = true;
    text_buffer line;
    write(line, outside);
    if (line.failed() || line.size() > max_line)
        session().lost.fetch_add(1, std::memory_order_relaxed);
    else
        write_out(line.view());
}

}  // namespace session_parts

namespace {

using namespace session_parts;

#if defined(_WIN32)
constexpr const char* system_name = "windows";
#else
constexpr const char* system_name = "linux";
#endif

// The line that says how many lines were lost, when any were.
void write_lost_line(bool wait) {
    session_t& s = session();
    const std::uint64_t lost = s.lost.exchange(0, std::memory_order_relaxed);
    if (lost == 0 || s.discarding || s.failed.load(std::memory_order_relaxed)) return;
    // Made on the stack: memory may be what ran out.
    char room[64];
    text_buffer line(room, sizeof room);
    write(line, lost_line{lost});
    if (wait) {
        s.writing.lock();
    } else if (!s.writing.try_lock()) {
        return;
    }
    platform::os::append_failure why;
    append_held(s, line.view(), wait, &why);
    s.writing.unlock();
}

}  // namespace

namespace {

// A session afresh, its lines going to `out` (none: made and dropped).
void begin(session_t& s, platform::os::file out) noexcept {
    s.out = out;
    s.discarding = out == platform::os::no_file;
    s.failed = false;
    s.ended = false;
    s.cut = s.out_of_room = false;
    s.lost = 0;
    s.started = platform::os::microseconds();
    s.pending.clear();
}

// The tracer in front of the table in use.
void install(session_t& s) noexcept {
    s.inner = &platform::current_backend();
    s.next_key = 1;
    platform::use_backend(&seam_table());
    tracing = true;
}

}  // namespace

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
    begin(s, f);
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
    // A file whose last line was cut short (its writer ended, or its disk
    // filled, in the middle of it) gets the line break first: the cut line
    // stays a line of its own, and this session reads.
    text_buffer line;
    if (!to_stderr && !platform::os::ends_in_line_break(f)) line += '\n';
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
    install(s);
    return true;
}

bool start_discarding() noexcept {
    if (tracing) return false;
    error_keeper keep;
    if (!the_session) the_session = new (session_storage) session_t;
    session_t& s = session();
    if (!platform::open_thread_value()) return false;
    s.name.clear();
    begin(s, platform::os::no_file);
    install(s);
    return true;
}

void stop() noexcept {
    // The Linux unload may have put another table in the tracer's place
    // (close_calls): it stays.
    if (!the_session || !session().inner) return;
    error_keeper keep;
    session_t& s = session();
    tracing = false;
    if (platform::installed_backend.load(std::memory_order_relaxed) == &seam_table())
        platform::use_backend(s.inner == &platform::system_backend() ? nullptr : s.inner);
    s.inner = nullptr;
    write_lost_line(true);
    {
        platform::spin_guard held(s.writing);
        s.ended = true;
        platform::os::close(s.out);
        s.out = platform::os::no_file;
    }
    for (const auto& e : s.paths) platform::private_heap::release(e.value.path.data);
    for (const auto& e : s.keys) platform::private_heap::release(e.value.path.data);
    s.paths.reset();
    s.keys.reset();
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

bool active() noexcept {
    return the_session && platform::installed_backend.load(std::memory_order_relaxed) == &seam_table();
}

}  // namespace canio::trace
