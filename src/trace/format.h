// The trace format, described once: the session line, the export line, the
// line that counts lost lines, and each kind of op line, each a table of its
// keys (format.cpp): how each key is written and read, which keys replay
// matches a live call by, which it serves from the recording, and how an op
// reads in a report (report.cpp). The tracer writes with it, the reader
// reads with it (format_read.cpp), replay matches and describes with it, and
// canio-trace shows with it; what looks a key up in a line's tree takes its
// name from `key` below.
//
// An op is a set of views: of the library's own buffers while the tracer
// writes it, of a pool's bytes once it is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/layout.h"
#include "trace/buffer.h"
#include "trace/json_tree.h"

namespace canio::trace {

// The format's version, in every session line; the reader reads this one
// and the one before it.
inline constexpr int format_version = 3;
inline constexpr int oldest_read_version = 2;

// The name of every key of every line kind, as the tables use them and as a
// reader looks a value up by in a line's tree.
namespace key {
// The key that names a line's kind, first on the line.
inline constexpr char canio_trace[] = "canio_trace";  // the session line: the format's version
inline constexpr char export_call[] = "export";       // the export line: the export's name
inline constexpr char op[] = "op";                    // an op line: the op's kind
inline constexpr char lost_lines[] = "lost_lines";    // the lost-lines line: how many
// The session line's.
inline constexpr char library[] = "library";
inline constexpr char system[] = "system";
inline constexpr char pid[] = "pid";
inline constexpr char started[] = "started";
// The export line's.
inline constexpr char args[] = "args";
inline constexpr char thread[] = "thread";
inline constexpr char start_us[] = "start_us";
inline constexpr char dur_us[] = "dur_us";
inline constexpr char result[] = "result";  // also an op's
inline constexpr char last_error[] = "last_error";  // also an op's
inline constexpr char ops[] = "ops";
// The op lines'.
inline constexpr char parent[] = "parent";
inline constexpr char parent_path[] = "parent_path";
inline constexpr char path[] = "path";
inline constexpr char key[] = "key";
inline constexpr char key_path[] = "key_path";
inline constexpr char index[] = "index";
inline constexpr char size[] = "size";
inline constexpr char name[] = "name";
inline constexpr char returned_size[] = "returned_size";
inline constexpr char data[] = "data";
inline constexpr char handle[] = "handle";
inline constexpr char code[] = "code";
inline constexpr char in_len[] = "in_len";
inline constexpr char out_len[] = "out_len";
inline constexpr char in[] = "in";  // also the input side of "fields"
inline constexpr char ok[] = "ok";
inline constexpr char returned[] = "returned";
inline constexpr char out[] = "out";  // also the output side of "fields"
inline constexpr char out_lost[] = "out_lost";
inline constexpr char one_buffer[] = "one_buffer";
inline constexpr char outside[] = "outside";
inline constexpr char injected[] = "injected";
inline constexpr char fields[] = "fields";
inline constexpr char value[] = "value";
inline constexpr char block[] = "block";
// A long byte array of "fields": where its bytes lie on its side ("size" too).
inline constexpr char at[] = "at";
}  // namespace key

// The most output bytes one request line keeps; a reply that wrote more is
// recorded by its count only ("out_lost").
inline constexpr std::size_t max_kept_output = std::size_t{4} << 20;
// The longest line the tracer writes and the reader reads: the kept output
// as hex, and room for the rest of a request line (its input as hex and
// both sides decoded), which tests check against every request the library
// sends. A line that would be longer is lost and counted.
inline constexpr std::size_t max_line = 2 * max_kept_output + (std::size_t{2} << 20);
// In a request's "fields", a byte array of more bytes than this is written
// as a reference to where they lie on its side, {"at":offset,"size":bytes}:
// the line holds those bytes once, in "in" or "out".
inline constexpr std::uint32_t max_inline_bytes = 16;
// The most line text one recording holds.
inline constexpr std::size_t max_recording = std::size_t{64} << 20;

// A view of bytes; a text is bytes too (the system's ANSI text).
struct text {
    const char* data = nullptr;
    std::uint32_t size = 0;
    std::string_view view() const noexcept { return {data ? data : "", size}; }
};
// A C string (null: none) as a text.
inline text text_of(const char* s) noexcept { return text{s, static_cast<std::uint32_t>(s ? __builtin_strlen(s) : 0)}; }

// Bytes of a buffer, or no buffer (present false).
struct data {
    const std::uint8_t* bytes = nullptr;
    std::uint32_t size = 0;
    bool present = false;
};
// A run of output bytes that a call wrote, at its offset in the buffer.
struct change {
    std::uint32_t offset = 0;
    const std::uint8_t* bytes = nullptr;
    std::uint32_t size = 0;
};
// The runs a call wrote into an output buffer, in offset order, or no buffer.
struct changes {
    const change* runs = nullptr;
    std::uint32_t count = 0;
    bool present = false;
};

enum class op_kind : std::uint8_t {
    reg_open, reg_enum_key, reg_query_value, reg_close, open, request, close, tick, alloc, release
};
inline constexpr int op_kind_count = 10;

// The recorded order replay matches an op in: the registry walk's, each
// device path's (its opens, requests and closes), the tick's; the heap's
// ops are not served.
enum class op_stream : std::uint8_t { registry, device, tick, heap };

struct op {
    op_kind kind = op_kind::tick;
    std::uint64_t last_error = 0;  // numbers are kept as 64 bits; each key says its range
    // Registry keys: the tracer's numbers (0 the root) and their paths.
    std::uint64_t parent = 0, key = 0;
    text parent_path, key_path;
    // reg_open: the subkey's path; open, request, close: the device's path.
    text path;
    // reg_enum_key: the subkey found; reg_query_value: the value's name;
    // request: the request's name.
    text name;
    std::uint64_t index = 0, size = 0, result = 0, returned_size = 0;
    data value;  // reg_query_value: the data read
    std::uint64_t handle = 0, code = 0, in_len = 0, out_len = 0, returned = 0;
    bool ok = false;
    bool injected = false;  // open, request, reg_open: answered by a fault rule (CANIO_FAULTS)
    data in;
    changes out;
    std::uint64_t out_lost = 0;  // output bytes written and not kept
    // request: the call sent and received in one buffer, and "out" holds
    // the runs that differ from the input (else the first `returned` bytes
    // whole and the runs after them that the call changed).
    bool one_buffer = false;
    // Written with no export on the thread, outside any export's op lines.
    bool outside = false;
    text fields;                 // request: its decoded fields as JSON (written only)
    std::uint64_t tick = 0;      // tick: the value
    std::uint64_t block = 0;     // alloc (with size), release
};

// What a key is to replay.
enum class key_role : std::uint8_t {
    shown,    // written and shown, not used by replay
    named,    // shown, and part of the op's description
    matched,  // a live call must agree with it
    served,   // replay answers with it
};

// result: the export line's result, by its kind (an integer, a "0x" string
// or null); version: the session line's format version, written as this
// one's and read from oldest_read_version to this one.
enum class key_type : std::uint8_t { u32, u64, hex32, hex64, text, data, flag, changes, json, result, version };

// When a key is on the line.
enum class key_presence : std::uint8_t { always, on_success /* result 0 */, when_set /* not 0, a flag true */, writer_only };

// Text written before a value, made with the tables: a key's ,"name": (the
// first key of a line without its comma), an op line's {"op":"kind". Kept in
// a block of its own, so that the writer copies it in one fixed-size piece
// and moves on by its size.
struct lead_text {
    static constexpr std::size_t copied = 24;  // what is copied: the longest lead and more
    static constexpr std::size_t room = copied + 1;  // the block: a key's piece is copied from its second byte too
    char chars[room];
    std::uint8_t size;
};

struct key_info {
    const char* name;
    const char* label;     // in a description: "label value", "" for the value alone
    std::uint16_t member;  // offset of the member in the line's struct (op, export_line, ...)
    lead_text lead;        // ,"name":
    key_type type;
    key_role role;
    key_presence presence;
};

struct op_info {
    const char* name;
    const key_info* keys;
    std::size_t key_count;
    op_kind kind;
    op_stream stream;
    lead_text lead;  // {"op":"name"
};

const op_info& info(op_kind kind) noexcept;
// The kind named `name`, false for no kind.
bool find_kind(std::string_view name, op_kind* kind) noexcept;
inline op_stream stream_of(op_kind kind) noexcept { return info(kind).stream; }

// The output of a request as its line gives it, bytes [at, at + size) of
// out_len: the runs of o.out over the input when `over_input`, else over
// zeros. Nothing is read past o.in or the runs.
void output_bytes(const op& o, bool over_input, std::uint32_t at, std::uint32_t size, std::uint8_t* to) noexcept;

// A request's "fields": the input decoded by the request's input layout as
// it was sent, and the output by its output layout as the call left it:
// `left` (out_len bytes) when given, else output_bytes(o, over_input, ...)
// in `scratch`. Each side where the call had its buffer and the request a
// layout for it. With `references`, a byte array longer than
// max_inline_bytes is written as {"at":offset,"size":bytes}.
struct fields_from {
    const std::uint8_t* left = nullptr;
    bool over_input = false;
    bool references = true;
};
void request_fields(text_buffer& out, const request_info& request, const op& o, fields_from from,
                    text_buffer& scratch) noexcept;
// {"at":A,"size":S} at `w`, which has room for it; the end of what it wrote.
char* put_reference(char* w, std::uint32_t at, std::uint32_t size) noexcept;
// A request's byte-array field written as a reference: {"at":A,"size":S}
// into *at and *size; false for anything else.
bool field_reference(const json_tree& tree, const json_node& value, std::uint32_t* at, std::uint32_t* size) noexcept;

// One op line, with its line break.
void write(text_buffer& out, const op& o) noexcept;
// An op from the object of an op line; the texts and bytes it points to are
// copied to `store`. False with *why set when a key is missing, of the wrong
// type, or the values disagree.
bool read(const json_tree& line, const json_node& object, pool& store, op* o, text_buffer& why) noexcept;
// A live call agrees with a recorded op: the same kind and every matched key
// equal (texts as the system compares names).
bool matches(const op& recorded, const op& live) noexcept;
// "request IOCTL_… \"\\.\vcan0a.2\" code 0x… in_len 8 out_len 8": the kind,
// its named keys and its matched ones, as reports show an op.
void describe(text_buffer& out, const op& o) noexcept;
// Two ops side by side as replay's mismatch report shows them: each under
// its label, "  LABEL: " and its description ("nothing more" for null); then,
// when both are there, where they part: a hex diff of the input bytes when
// only they differ, else of the two descriptions.
void compare(text_buffer& out, std::string_view a_label, const op* a, std::string_view b_label, const op* b) noexcept;
// What the op answered, as canio-trace shows it after "->": "opened",
// "error 2", "ok, 8 bytes returned", a handle, a tick.
void outcome(text_buffer& out, const op& o) noexcept;
// The op failed as the system reports a failure.
bool failed(const op& o) noexcept;
// A failure every session has: the end of a registry walk (a reg_enum_key of
// ERROR_NO_MORE_ITEMS) and a registry value that is absent (a
// reg_query_value of ERROR_FILE_NOT_FOUND: each value the library reads is
// optional).
bool routine_miss(const op& o) noexcept;
// A text as a report shows it, in quotes: control bytes as \xNN, bytes above
// 0x7f as their Latin-1 characters.
void quoted(text_buffer& out, std::string_view t) noexcept;
// "error 31 (ERROR_GEN_FAILURE)", or "error N" for an unnamed number.
void error_text(text_buffer& out, std::uint64_t error) noexcept;

// The export line: one per export call, written when it returns.
struct export_line {
    text name;
    // The call's arguments as a JSON object of parameter name to value
    // (written only; a reader finds them in the line's tree as "args").
    text args;
    std::uint64_t thread = 0, start_us = 0, dur_us = 0;
    enum result_kind : std::uint8_t { integer, pointer, none } kind = none;
    std::int64_t result = 0;  // integer; pointer: the address's bits
    std::uint64_t last_error = 0;  // numbers are kept as 64 bits, as in op
    std::uint64_t ops = 0;
};
void write(text_buffer& out, const export_line& e) noexcept;
bool read(const json_tree& line, const json_node& object, pool& store, export_line* e, text_buffer& why) noexcept;

// The session line, first in every session.
struct session_line {
    text library, system, started;
    std::uint64_t pid = 0;
    std::uint64_t version = format_version;  // as read; a writer writes this format's
};
void write(text_buffer& out, const session_line& s) noexcept;
bool read(const json_tree& line, const json_node& object, pool& store, session_line* s, text_buffer& why) noexcept;

// The last line of a session that lost lines: how many it lost.
struct lost_line {
    std::uint64_t lines = 0;
};
void write(text_buffer& out, const lost_line& l) noexcept;
bool read(const json_tree& line, const json_node& object, lost_line* l, text_buffer& why) noexcept;

// Which of the lines above an object is, by the key that names its kind.
enum class line_kind : std::uint8_t { session, export_call, op, lost, unknown };
line_kind kind_of(const json_tree& line, const json_node& object) noexcept;

// The keys of the session, export and lost-lines lines, in the order they are
// written; the first names the line's kind. (An op line's are info(op_kind)'s,
// after the key "op".)
struct line_info {
    line_kind kind;
    const key_info* keys;
    std::size_t key_count;
};
// For line_kind::session, export_call and lost.
const line_info& info(line_kind kind) noexcept;

}  // namespace canio::trace
