// The trace reader: the JSON-lines trace format, version 1, read line by
// line with every line checked, for replay (which keeps the first session of
// a file) and for canio-trace (which shows them all). A trace file is outside
// input: any line that is not what the format says gives an error naming the
// line and what is wrong, and what is kept in memory is bounded.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "replay/hex.h"
#include "replay/json.h"

namespace canio::replay {

// Longest line read, and most line text one recording keeps.
inline constexpr std::size_t max_line = std::size_t{1} << 20;
inline constexpr std::size_t max_recording = std::size_t{64} << 20;

enum class op_kind : std::uint8_t {
    reg_open, reg_enum_key, reg_query_value, reg_close, open, request, close, tick, alloc, release
};
// The name an op line gives its kind ("reg_open", ..., "release").
const char* op_name(op_kind kind);

// One op line. Which members are set depends on the kind:
//   reg_open         path = parent_path, name = path, result, key_path (result 0)
//   reg_enum_key     path = key_path, index, size, result, name (result 0)
//   reg_query_value  path = key_path, name, size, result, returned_size, out = data (result 0)
//   reg_close        path = key_path
//   open             path, handle
//   request          handle, path, code, in_len, out_len, in, ok, returned, out
//   close            handle, path
//   tick             value
//   alloc, release   size (alloc), value = block
struct op {
    op_kind kind = op_kind::tick;
    std::uint64_t line = 0;       // where it stands in the file
    std::int64_t export_index = -1;  // the export line it belongs to; -1 outside any
    std::uint32_t last_error = 0;
    std::string path, name, key_path;
    std::uint64_t handle = 0, value = 0, size = 0;
    std::uint32_t code = 0, in_len = 0, out_len = 0, returned = 0;
    std::uint32_t result = 0, index = 0, returned_size = 0;
    bool ok = false, has_in = false, has_out = false;
    bytes in, out;
};

struct export_call {
    std::string name;
    std::uint64_t line = 0, thread = 0, start_us = 0, dur_us = 0;
    enum { integer, pointer, none } result_kind = none;
    std::int64_t result = 0;  // integer; pointer: the address's bits
    std::uint32_t last_error = 0;
    std::uint32_t ops = 0;
};

struct session {
    std::uint64_t line = 0, pid = 0;
    std::string library, system, started;
};

enum class line_kind { session, export_call, op };

// Reads a trace one line at a time and checks each line and its place: the
// first line is a session line, an export line is followed by as many op
// lines as it announces.
class line_reader {
public:
    // The next line, without its line break. False, with error() set, when
    // it is not a valid line here; the reader then stays failed.
    bool next(std::string_view text);
    // At the end of the input: false when an export's op lines are missing.
    bool end();

    std::uint64_t line() const { return line_; }
    const std::string& error() const { return error_; }
    line_kind kind() const { return kind_; }
    const session& last_session() const { return session_; }
    const export_call& last_export() const { return export_; }
    const op& last_op() const { return op_; }
    // The op last read belongs to the export last read.
    bool op_in_export() const { return op_in_export_; }
    // Sessions read so far.
    std::uint64_t sessions() const { return sessions_; }
    // The line last read, parsed.
    const rapidjson::Document& json() const { return *doc_; }

private:
    bool fail(const std::string& what);
    bool read_session(const rapidjson::Value& v);
    bool read_export(const rapidjson::Value& v);
    bool read_op(const rapidjson::Value& v);

    // Made afresh for each line: a document's allocator keeps what every
    // parse took until the document goes.
    std::unique_ptr<rapidjson::Document> doc_ = std::make_unique<rapidjson::Document>();
    std::uint64_t line_ = 0, sessions_ = 0;
    std::uint32_t ops_left_ = 0;
    bool failed_ = false, op_in_export_ = false;
    line_kind kind_ = line_kind::session;
    std::string error_;
    session session_;
    export_call export_;
    op op_;
};

// The first session of a trace: its export calls and, in file order, its ops.
struct recording {
    session started;
    std::vector<export_call> exports;
    std::vector<op> ops;
};

// Reads the first session of `text`; false with *error as "NAME:LINE: what".
bool read_recording(std::string_view text, const std::string& name, recording* out, std::string* error);
// The same from the file at `path`, read in pieces: at most max_line and the
// recording are held.
bool load_recording(const char* path, recording* out, std::string* error);

}  // namespace canio::replay
