// The tracer's session and the parts its units share: the trace file, the
// tables of open handles and keys, and the context of each export call,
// in which the call's lines gather (session.cpp); the seam's traced calls
// (seam.cpp) and the export calls (export_call.cpp) file their lines here.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

#include "base/handle_table.h"
#include "platform/backend.h"
#include "platform/os.h"
#include "platform/platform.h"
#include "platform/spin_lock.h"
#include "platform/thread_slot.h"
#include "trace/format.h"

namespace canio::trace::session_parts {

using platform::handle;
using platform::reg_key;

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

// What the tracer keeps of an open handle or key: the path it was opened
// with and, for a key, the tracer's number of it.
struct opened {
    std::uint64_t id = 0;
    owned_text path;
};
template <class Key>
using opened_table = base::handle_table<Key, opened>;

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
    // Under the writing lock: a record that landed only in part waits for
    // the line break that ends it, and the lines lost while the disk was
    // full for their lost-lines line; both go first once there is room.
    bool cut = false;
    bool out_of_room = false;
    std::atomic<bool> ended{false};
    bool discarding = false;  // every line made, none written (measurements)
    std::atomic<std::uint64_t> lost{0};
    platform::spin_lock tables;   // keys, paths and the free contexts
    platform::spin_lock writing;  // an append is not one atomic step everywhere
    opened_table<handle> paths;
    opened_table<reg_key> keys;
    std::uint64_t next_key = 1;
    call_context* free_contexts = nullptr;
    text_buffer name;  // the file's name, for messages
};

// Made when the first trace starts and never destroyed: a thread may still
// be inside a traced call while the process exits.
extern session_t* the_session;
inline session_t& session() { return *the_session; }

// The context of the export call the thread is in, or null. A call whose
// context could not be made gets no_context(), a mark only: its lines are
// counted lost.
alignas(call_context) inline unsigned char no_context_mark;
inline call_context* no_context() { return reinterpret_cast<call_context*>(&no_context_mark); }

inline call_context* current() { return static_cast<call_context*>(platform::thread_value()); }

inline const platform::backend& inner() { return *session().inner; }

inline std::uint64_t now() { return platform::os::microseconds() - session().started; }

inline text view_of(const text_buffer& b) { return text{b.data(), static_cast<std::uint32_t>(b.size())}; }

// A context from the free list, or a new one; null when there is no memory.
call_context* take_context();
// Back on the free list, its buffers kept unless one grew large.
void give_back(call_context* c);
// "canio: TEXT: PATH" and `then` on the standard error.
void message(const char* text, std::string_view path, const char* then = "; the library carries on untraced\n");
// Writes whole lines to the trace file.
void write_out(std::string_view text);
// Files an op line with the export call of the thread, or writes it at once
// outside any. A line that could not be made, or would be longer than the
// reader takes, is counted lost instead.
void put(const op& o);

// The table of traced calls that the session puts in front of the seam.
const platform::backend& seam_table();

}  // namespace canio::trace::session_parts
