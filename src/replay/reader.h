// The trace reader: the JSON-lines trace format (trace/format.h) read line
// by line with every line checked, for replay (which keeps the first session
// of a file) and for canio-trace (which shows them all). A trace file is
// outside input: any line that is not what the format says gives an error
// naming the line and what is wrong, and what is kept in memory is bounded.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/handle_table.h"
#include "platform/os.h"
#include "trace/buffer.h"
#include "trace/format.h"
#include "trace/json_tree.h"

namespace canio::replay {

using trace::export_line;
using trace::line_kind;
using trace::op;
using trace::op_kind;
using trace::session_line;

// Reads a trace one line at a time and checks each line and its place: the
// first line is a session line, an export line is followed by as many op
// lines as it announces, and (from format version 3) an op line after them
// is one marked outside any export. A line cut short (a host that ended, or a disk
// that filled, in the middle of a write) costs that line only: a line that
// is not JSON, at the end of the input or followed by a session or a
// lost-lines line (which the tracer writes after it), is read as one lost
// line, torn() set, and the export it cut short is dropped with it.
class line_reader {
public:
    // The next line, `size` bytes without its line break, followed by one
    // byte the reader may overwrite; the line is parsed in place. The texts
    // and bytes of what it holds are kept in `store`. False, with error()
    // set, when it is not a valid line here; the reader then stays failed.
    bool next(char* text, std::size_t size, trace::pool& store);
    // At the end of the input: false when an export's op lines are missing.
    bool end();

    std::uint64_t line() const { return line_; }
    // "line N: what is wrong".
    std::string_view error() const { return error_.view(); }
    line_kind kind() const { return kind_; }
    const session_line& last_session() const { return session_; }
    const export_line& last_export() const { return export_; }
    std::uint64_t last_export_line() const { return export_line_; }
    const op& last_op() const { return op_; }
    std::uint64_t last_lost() const { return lost_; }
    // The line last read was a line cut short, read as one lost line; when
    // it cut an export's op lines short, that export lacks them.
    bool torn() const { return torn_line_ == line_ && torn_line_ != 0; }
    bool torn_export() const { return torn_export_; }
    // The op last read belongs to the export last read.
    bool op_in_export() const { return op_in_export_; }
    std::uint64_t sessions() const { return sessions_; }
    // The line last read, parsed; valid until the next line.
    const trace::json_tree& tree() const { return tree_; }
    // Also checks the devices of each session: a handle that an open gave
    // is not given again while it is open, and a request names the path its
    // handle was opened with ("" for one that no open gave). For one
    // session read at a time: the sessions of processes sharing a file
    // interleave, and their handles may be the same numbers.
    void check_devices() { check_devices_ = true; }

private:
    bool fail(std::string_view what) { return fail_at(line_, what); }
    bool device_checked(const op& o);

    // An open device: a hash of its path, and the line that opened it.
    struct opened_device {
        std::uint64_t path = 0, line = 0;
    };
    base::handle_table<std::uint64_t, opened_device> devices_;
    bool check_devices_ = false;
    bool fail_at(std::uint64_t line, std::string_view what);

    trace::json_tree tree_;
    trace::text_buffer why_, error_, torn_why_;
    std::uint64_t line_ = 0, sessions_ = 0, session_line_ = 0, export_line_ = 0, lost_ = 0, torn_line_ = 0;
    std::uint32_t ops_left_ = 0;
    bool failed_ = false, op_in_export_ = false, torn_export_ = false;
    line_kind kind_ = line_kind::session;
    session_line session_;
    export_line export_;
    op op_;
};

// A recorded op, where it stands in the file and the export it belongs to
// (-1 outside any).
struct recorded_op {
    op o;
    std::uint64_t line = 0;
    std::int64_t export_index = -1;
};
struct recorded_export {
    export_line e;
    std::uint64_t line = 0;
};

// The first session of a trace: its export calls and, in file order, its
// ops; their texts and bytes live in `store`.
struct recording {
    session_line started;
    trace::array<recorded_export> exports;
    trace::array<recorded_op> ops;
    trace::pool store;
    std::uint64_t torn_line = 0;  // the line cut short that ended it, if one did
};

// Reads the first session of `text`; false with *error as "NAME:LINE: what".
// A session that lost lines cannot be replayed and is refused, and so is
// one whose devices do not agree (line_reader::check_devices).
bool read_recording(std::string_view text, std::string_view name, recording* out, trace::text_buffer* error);
// The same from the file at `path`, read in pieces: at most one line and the
// recording are held.
bool load_recording(const char* path, recording* out, trace::text_buffer* error);
// The same from a file already open, of any kind (a pipe, the standard
// input), named `name` in the error; it is read up to the end of its first
// session, and left open. Its devices are checked only with `check_devices`
// (a trace compared with another need not be one replay serves).
bool load_recording(platform::os::file f, std::string_view name, recording* out, trace::text_buffer* error,
                    bool check_devices = false);

}  // namespace canio::replay
