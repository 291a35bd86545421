/*
 * Reads a trace line by line, checks that its lines fit together, and keeps the first session as a
 * recording. Input goes through line_splitter, which cuts it into lines, to collector, which
 * passes each to line_reader::next and files the result. line_reader holds what links the lines:
 * the session, the op lines an export still owes, the open devices and a line cut short. The first
 * failure stops the reading, and its message carries the line number. At the end of input, end()
 * must be asked as well, since only it sees an unfinished export.
 */
#include "replay/reader.h"

#include "base/quoted.h"
#include "platform/os.h"
#include "platform/platform.h"
#include "trace/json.h"

namespace canio::replay {

// Marks the reader as failed for good: next() and end() return false from here on. `what` must not
// be a view of error_, which is cleared first.
bool line_reader::fail_at(std::uint64_t line, std::string_view what) {
    failed_ = true;
    error_.clear();
    error_ += "line ";
    trace::json::unsigned_integer(error_, line);
    error_ += ": ";
    error_ += what;
    // The full message did not fit in memory, so a short one takes its place.
    if (error_.failed()) {
        error_.clear();
        error_ += "line ?: no memory for the message";
    }
    return false;
}

namespace {

// Lets an open device be kept with 8 bytes for its path. The bytes count as they stand, so paths
// that differ in case are different here.
std::uint64_t path_hash(trace::text path) {
    std::uint64_t h = 14695981039346656037u;
    for (std::uint32_t i = 0; i < path.size; ++i) h = (h ^ static_cast<unsigned char>(path.data[i])) * 1099511628211u;
    return h;
}

}  // namespace

// Follows the handles of one session: an open adds its handle, a close takes it out, so the number
// may be opened again, and a request is held against the open it belongs to.
bool line_reader::device_checked(const op& o) {
    constexpr std::size_t most_open = 4096;
    switch (o.kind) {
    case op_kind::open: {
        // A failed open gives no device to follow.
        if (o.handle == platform::invalid_handle) return true;
        if (const opened_device* d = devices_.find(o.handle)) {
            why_ += "the handle is open already (opened on line ";
            trace::json::unsigned_integer(why_, d->line);
            why_ += "): two open devices with one handle";
            return fail(why_.view());
        }
        if (devices_.size() >= most_open) return fail("more devices open at once than a trace is read with");
        if (!devices_.put(o.handle, opened_device{path_hash(o.path), line_})) return fail("no memory to read the line");
        return true;
    }
    case op_kind::close: devices_.erase(o.handle); return true;
    case op_kind::request: {
        const opened_device* d = devices_.find(o.handle);
        // A request on a known handle must repeat the path of its open; one on an unknown handle
        // must have no path.
        if (d ? d->path == path_hash(o.path) : o.path.size == 0) return true;
        return fail(d ? "\"path\" is not the one its handle was opened with"
                      : "a request on a handle that no open of the session gave, with a path");
    }
    default: return true;
    }
}

// Parses one line, checks it against the lines before it, and leaves its content in the member for
// its kind. `text` may be changed by the parse, and the strings read go to `store`.
bool line_reader::next(char* text, std::size_t size, trace::pool& store) {
    if (failed_) return false;
    ++line_;
    why_.clear();
    if (size > trace::max_line) {
        why_ += "longer than ";
        trace::json::unsigned_integer(why_, trace::max_line);
        why_ += " bytes";
        return fail(why_.view());
    }
    if (!tree_.parse(text, size, why_)) {
        // Every line the tracer writes starts with "{": a line cut short
        // does too, or is empty. Whether it is one shows at the next line.
        const bool may_be_torn = tree_.syntax_failed() && (size == 0 || text[0] == '{');
        // A second bad line proves that the earlier one was not simply the end of a session, so
        // the earlier one is blamed.
        if (!may_be_torn || torn_line_ != 0) return torn_line_ != 0 ? fail_at(torn_line_, torn_why_.view()) : fail(why_.view());
        torn_line_ = line_;
        torn_why_.clear();
        torn_why_ += why_.view();
        // Noted before the count is cleared. Clearing it lets a session line or the end of the
        // input follow without a complaint about missing op lines.
        torn_export_ = ops_left_ > 0;
        ops_left_ = 0;
        // A line cut short is passed on as one lost line; torn() tells the two apart.
        kind_ = line_kind::lost;
        lost_ = 1;
        return true;
    }
    const trace::json_node& root = tree_.root();
    if (root.kind != trace::json_node::object) return fail("not a JSON object");
    const line_kind kind = trace::kind_of(tree_, root);
    if (torn_line_ != 0) {
        // After a line cut short only a new session or a lost-lines line may come; anything else
        // shows that the line was broken in the middle of a session.
        if (kind != line_kind::session && kind != line_kind::lost) return fail_at(torn_line_, torn_why_.view());
        torn_line_ = 0;
        torn_export_ = false;
    }
    auto in_the_middle = [&](const char* what) {
        why_ += what;
        why_ += " where an op line of the export on line ";
        trace::json::unsigned_integer(why_, export_line_);
        why_ += " should be";
        return fail(why_.view());
    };
    switch (kind) {
    case line_kind::session:
        if (ops_left_ > 0) return in_the_middle("a session line");
        if (!trace::read(tree_, root, store, &session_, why_)) return fail(why_.view());
        ++sessions_;
        session_line_ = line_;
        // Handles belong to one session; the next may use the same numbers again.
        devices_.reset();
        break;
    case line_kind::export_call:
        if (sessions_ == 0) return fail("the trace does not start with a session line");
        if (ops_left_ > 0) return in_the_middle("an export line");
        if (!trace::read(tree_, root, store, &export_, why_)) return fail(why_.view());
        export_line_ = line_;
        // Counts down with each op line. While it is above 0, no session, export or lost-lines
        // line may come.
        ops_left_ = static_cast<std::uint32_t>(export_.ops);  // read as at most 2^32 - 1
        break;
    case line_kind::op:
        if (sessions_ == 0) return fail("the trace does not start with a session line");
        if (!trace::read(tree_, root, store, &op_, why_)) return fail(why_.view());
        // From version 3 an op line outside an export says so, and the
        // export's count of ops is checked from both sides.
        if (session_.version >= 3 && op_.outside != (ops_left_ == 0)) {
            // The line is marked as outside while the export still has op lines to come.
            if (op_.outside) return in_the_middle("an op line outside any export");
            // No op line is owed here. If no export came since the session line, the line lacks
            // its mark; otherwise it is one more than the last export announced.
            if (export_line_ <= session_line_) return fail("an op line outside any export, not marked \"outside\"");
            why_ += "an op line more than the ";
            trace::json::unsigned_integer(why_, export_.ops);
            why_ += " the export on line ";
            trace::json::unsigned_integer(why_, export_line_);
            why_ += " announces";
            return fail(why_.view());
        }
        if (check_devices_ && !device_checked(op_)) return false;
        // Taken before the count goes down, or an export's last op would seem to be outside: with
        // 2 announced, the count is 2 and then 1 as its ops arrive, and 0 for the op after them.
        op_in_export_ = ops_left_ > 0;
        if (ops_left_ > 0) --ops_left_;
        break;
    case line_kind::lost: {
        if (sessions_ == 0) return fail("the trace does not start with a session line");
        if (ops_left_ > 0) return in_the_middle("a lost-lines line");
        trace::lost_line lost;
        if (!trace::read(tree_, root, &lost, why_)) return fail(why_.view());
        lost_ = lost.lines;
        break;
    }
    case line_kind::unknown: return fail("neither a session, an export, an op nor a lost-lines line");
    }
    // Set only once the line has passed, so kind() does not name a refused line.
    kind_ = kind;
    return true;
}

bool line_reader::end() {
    if (failed_) return false;
    if (sessions_ == 0) return fail("the trace holds no session line");
    // A line cut short has set the count to 0, so a trace that ends with one passes here.
    if (ops_left_ > 0) {
        why_.clear();
        why_ += "the trace ends inside the export on line ";
        trace::json::unsigned_integer(why_, export_line_);
        why_ += ": ";
        trace::json::unsigned_integer(why_, ops_left_);
        why_ += " of its op lines are missing";
        return fail(why_.view());
    }
    return true;
}

namespace {

// Collects the first session into a recording, line by line.
class collector {
public:
    collector(std::string_view name, recording* out, trace::text_buffer* error, bool check_devices)
        : name_(name), out_(out), error_(error) {
        if (check_devices) reader_.check_devices();
    }

    // False once the first session is complete or the input is broken.
    bool line(char* text, std::size_t size) {
        // Lines may end in CR LF; the splitter cuts at the LF only.
        if (size > 0 && text[size - 1] == '\r') --size;
        if (!reader_.next(text, size, out_->store)) return fail(reader_.error());
        // The second session line shows that the first session is complete. This stops the reading
        // without an error, and nothing of the new session goes into the recording.
        if (reader_.sessions() > 1) {
            done_ = true;
            return false;
        }
        // Adds up the lines without their line breaks.
        kept_ += size;
        if (kept_ > trace::max_recording) {
            trace::text_buffer why;
            why += "line ";
            trace::json::unsigned_integer(why, reader_.line());
            why += ": the first session is longer than ";
            trace::json::unsigned_integer(why, trace::max_recording >> 20);
            why += " MiB";
            return fail(why.view());
        }
        bool kept = true;
        switch (reader_.kind()) {
        case line_kind::unknown:
        case line_kind::session: out_->started = reader_.last_session(); break;
        case line_kind::export_call:
            kept = out_->exports.push(recorded_export{reader_.last_export(), reader_.line()});
            break;
        case line_kind::op: {
            recorded_op r{reader_.last_op(), reader_.line(), -1};
            // The op belongs to the export pushed last; -1 stays for an op outside any export.
            if (reader_.op_in_export()) r.export_index = static_cast<std::int64_t>(out_->exports.size()) - 1;
            kept = out_->ops.push(r);
            break;
        }
        case line_kind::lost: {
            // A line cut short ends what the host wrote: the calls before it
            // are replayed, the call it cut short is not.
            if (reader_.torn()) {
                out_->torn_line = reader_.line();
                if (reader_.torn_export()) {
                    // The ops go before their export, as its index comes from the number of
                    // exports. With 3 exports the last is 2, and ops are popped from the back
                    // while they carry that index.
                    const auto last = static_cast<std::int64_t>(out_->exports.size()) - 1;
                    while (!out_->ops.empty() && out_->ops[out_->ops.size() - 1].export_index == last) out_->ops.pop();
                    out_->exports.pop();
                }
                break;
            }
            trace::text_buffer why;
            why += "line ";
            trace::json::unsigned_integer(why, reader_.line());
            why += ": the session lost ";
            trace::json::unsigned_integer(why, reader_.last_lost());
            // Unlike a line cut short, this is a gap inside the session, so the whole recording is
            // refused.
            why += " lines (the tracer ran short of memory), so it cannot be replayed";
            return fail(why.view());
        }
        }
        if (!kept) return fail("no memory to keep the recording");
        return true;
    }
    // At the end of the input (or of the first session).
    bool finish() {
        if (failed_) return false;
        // A second session line has already proved the first one whole, so the end is checked only
        // when the input ran out.
        if (!done_ && !reader_.end()) return fail(reader_.error());
        return true;
    }
    // "line N: ..." becomes "NAME:N: ...".
    bool fail(std::string_view what) {
        // The first failure is the one reported; later ones leave its message alone.
        if (failed_) return false;
        failed_ = true;
        error_->clear();
        base::escaped(*error_, name_);
        *error_ += ':';
        *error_ += what.substr(what.rfind("line ", 0) == 0 ? 5 : 0);
        return false;
    }
    std::uint64_t line_number() const { return reader_.line(); }

private:
    // Only a view: the caller's name must live as long as the collector.
    std::string_view name_;
    recording* out_;
    trace::text_buffer* error_;
    line_reader reader_;
    std::size_t kept_ = 0;
    bool done_ = false, failed_ = false;
};

// Cuts input into lines for a collector, holding at most one line.
class line_splitter {
public:
    explicit line_splitter(collector& c) : c_(c) {}

    // False once no more lines are wanted.
    bool feed(const char* data, std::size_t size) {
        // A piece may end anywhere: "ab" and then "c\nd" give the line "abc" and keep "d" for the
        // next call.
        while (size > 0) {
            const void* nl = std::memchr(data, '\n', size);
            const std::size_t n = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - data) : size;
            // The one byte over the limit is room for a CR, which the collector strips. Tested
            // before the append, so a line without end cannot fill the memory.
            if (line_.size() + n > trace::max_line + 1) return too_long();
            line_.append(data, n);
            data += n;
            size -= n;
            if (!nl) break;
            ++data;
            --size;
            if (!line_done()) return false;
        }
        return true;
    }
    // The last line, when it has no line break.
    bool finish() { return line_.empty() || line_done(); }

private:
    bool line_done() {
        line_ += '\0';  // the byte the reader may overwrite
        // Also catches an append in feed() that found no memory.
        if (line_.failed()) return c_.fail("line ?: no memory to read the line");
        // The added zero lies behind the line and is not counted in its size.
        const bool more = c_.line(line_.begin(), line_.size() - 1);
        line_.clear();
        return more;
    }
    bool too_long() {
        trace::text_buffer why;
        why += "line ";
        // The reader has not been given this line yet, so its number is one past the last counted.
        trace::json::unsigned_integer(why, c_.line_number() + 1);
        why += ": longer than ";
        trace::json::unsigned_integer(why, trace::max_line);
        why += " bytes";
        return c_.fail(why.view());
    }

    collector& c_;
    trace::text_buffer line_;
};

}  // namespace

bool read_recording(std::string_view text, std::string_view name, recording* out, trace::text_buffer* error) {
    *out = recording{};
    collector c(name, out, error, true);
    line_splitter lines(c);
    // The result of finish() is not needed here: the collector remembers a failure and reports it
    // below.
    if (lines.feed(text.data(), text.size())) lines.finish();
    return c.finish();
}

bool load_recording(const char* path, recording* out, trace::text_buffer* error) {
    *out = recording{};
    // Only a regular file, looked at before it is opened: a FIFO would
    // hold the host up as the library loads.
    platform::os::refusal why;
    const platform::os::file f = platform::os::open_read(path, true, &why);
    if (f == platform::os::no_file) {
        char reason[512];
        platform::os::describe(why, reason, sizeof reason);
        error->clear();
        base::escaped(*error, std::string_view(path));
        *error += ": ";
        *error += reason;
        return false;
    }
    // Closed below whether the reading succeeded or not; the overload that takes an open file
    // leaves closing to its caller.
    const bool ok = load_recording(f, path, out, error, true);
    platform::os::close(f);
    return ok;
}

bool load_recording(platform::os::file f, std::string_view name, recording* out, trace::text_buffer* error,
                    bool check_devices) {
    *out = recording{};
    collector c(name, out, error, check_devices);
    line_splitter lines(c);
    char piece[16384];
    bool more = true;
    for (;;) {
        std::uint32_t read_error = 0;
        const std::int64_t n = platform::os::read(f, piece, sizeof piece, &read_error);
        if (n < 0) {
            char reason[512];
            platform::os::describe({"read error", read_error}, reason, sizeof reason);
            trace::text_buffer what;
            what += "line ";
            // The error is placed at the line being read, the one after the last complete line.
            trace::json::unsigned_integer(what, c.line_number() + 1);
            what += ": ";
            what += reason;
            // False, so the unfinished line held by the splitter is not parsed after a read error.
            more = c.fail(what.view());
            break;
        }
        if (n == 0) break;
        // Stops early on a failure and once the second session begins, so the rest of a long file
        // is not read.
        if (!(more = lines.feed(piece, static_cast<std::size_t>(n)))) break;
    }
    if (more) lines.finish();
    return c.finish();
}

}  // namespace canio::replay
