#include "replay/reader.h"

#include "platform/os.h"

#include <cstring>
#include <limits>

namespace canio::replay {

namespace {

constexpr const char* op_names[] = {"reg_open", "reg_enum_key", "reg_query_value", "reg_close", "open",
                                    "request",  "close",        "tick",            "alloc",     "release"};

// Typed access to the members of one line's object; each getter is false,
// with *why saying which member and what it should be, when the member is
// absent or of another type.
class members {
public:
    members(const rapidjson::Value& v, std::string* why) : v_(v), why_(why) {}

    const rapidjson::Value* find(const char* name) const {
        auto it = v_.FindMember(name);
        return it == v_.MemberEnd() ? nullptr : &it->value;
    }
    bool u64(const char* name, std::uint64_t* out) const {
        const rapidjson::Value* m = find(name);
        if (!m || !m->IsUint64()) return bad(name, "an integer from 0");
        *out = m->GetUint64();
        return true;
    }
    bool u32(const char* name, std::uint32_t* out) const {
        const rapidjson::Value* m = find(name);
        if (!m || !m->IsUint()) return bad(name, "an integer from 0 to 4294967295");
        *out = m->GetUint();
        return true;
    }
    // A string without NUL characters (the library passes them as C strings).
    bool text(const char* name, std::string* out) const {
        const rapidjson::Value* m = find(name);
        if (!m || !m->IsString() || std::memchr(m->GetString(), 0, m->GetStringLength()))
            return bad(name, "a string without NUL characters");
        out->assign(m->GetString(), m->GetStringLength());
        return true;
    }
    bool hex_number(const char* name, std::uint64_t* out) const {
        const rapidjson::Value* m = find(name);
        if (!m || !m->IsString() || !parse_hex_number(std::string_view(m->GetString(), m->GetStringLength()), out))
            return bad(name, "a string \"0x\" and 1 to 16 lower-case hex digits");
        return true;
    }
    // Hex bytes, or null for an absent buffer.
    bool data(const char* name, bool* present, bytes* out) const {
        const rapidjson::Value* m = find(name);
        if (m && m->IsNull()) {
            *present = false;
            out->clear();
            return true;
        }
        if (!m || !m->IsString() || !parse_hex_bytes(std::string_view(m->GetString(), m->GetStringLength()), out))
            return bad(name, "lower-case hex bytes or null");
        *present = true;
        return true;
    }
    bool boolean(const char* name, bool* out) const {
        const rapidjson::Value* m = find(name);
        if (!m || !m->IsBool()) return bad(name, "true or false");
        *out = m->GetBool();
        return true;
    }

private:
    bool bad(const char* name, const char* what) const {
        *why_ = find(name) ? std::string("\"") + name + "\" is not " + what
                           : std::string("\"") + name + "\" is missing";
        return false;
    }
    const rapidjson::Value& v_;
    std::string* why_;
};

// A buffer's bytes agree with its length: present with exactly `len` bytes,
// or absent with length 0.
bool buffer_fits(bool present, const bytes& b, std::uint32_t len) { return present ? b.size() == len : len == 0; }

}  // namespace

const char* op_name(op_kind kind) { return op_names[static_cast<int>(kind)]; }

bool line_reader::fail(const std::string& what) {
    failed_ = true;
    error_ = "line " + std::to_string(line_) + ": " + what;
    return false;
}

bool line_reader::next(std::string_view text) {
    if (failed_) return false;
    ++line_;
    if (text.size() > max_line) return fail("longer than " + std::to_string(max_line) + " bytes");
    doc_ = std::make_unique<rapidjson::Document>();
    rapidjson::Document& doc = *doc_;
    doc.Parse<json_flags>(text.data(), text.size());
    if (doc.HasParseError())
        return fail(std::string(text.empty() ? "empty line" : "not JSON: ") +
                    (text.empty() ? "" : rapidjson::GetParseError_En(doc.GetParseError())) +
                    (text.empty() ? "" : " at column " + std::to_string(doc.GetErrorOffset() + 1)));
    if (!doc.IsObject()) return fail("not a JSON object");
    members m(doc, &error_);
    bool ok;
    if (m.find("canio_trace")) {
        if (ops_left_ > 0) return fail("a session line where an op line of the export on line " +
                                       std::to_string(export_.line) + " should be");
        ok = read_session(doc);
    } else if (sessions_ == 0) {
        return fail("the trace does not start with a session line");
    } else if (m.find("export")) {
        if (ops_left_ > 0) return fail("an export line where an op line of the export on line " +
                                       std::to_string(export_.line) + " should be");
        ok = read_export(doc);
    } else if (m.find("op")) {
        ok = read_op(doc);
    } else {
        return fail("neither a session, an export nor an op line");
    }
    return ok || fail(error_);
}

bool line_reader::end() {
    if (failed_) return false;
    if (sessions_ == 0) return fail("the trace holds no session line");
    if (ops_left_ > 0)
        return fail("the trace ends inside the export on line " + std::to_string(export_.line) + ": " +
                    std::to_string(ops_left_) + " of its op lines are missing");
    return true;
}

bool line_reader::read_session(const rapidjson::Value& v) {
    members m(v, &error_);
    const rapidjson::Value* version = m.find("canio_trace");
    if (!version->IsInt() || version->GetInt() != 1) {
        error_ = "trace format version " +
                 std::string(version->IsInt() ? std::to_string(version->GetInt()) : "of another kind") +
                 ", only version 1 is read";
        return false;
    }
    session s;
    s.line = line_;
    if (!m.text("library", &s.library) || !m.text("system", &s.system) || !m.u64("pid", &s.pid) ||
        !m.text("started", &s.started))
        return false;
    session_ = std::move(s);
    kind_ = line_kind::session;
    ++sessions_;
    return true;
}

bool line_reader::read_export(const rapidjson::Value& v) {
    members m(v, &error_);
    export_call e;
    e.line = line_;
    if (!m.text("export", &e.name) || !m.u64("thread", &e.thread) || !m.u64("start_us", &e.start_us) ||
        !m.u64("dur_us", &e.dur_us) || !m.u32("last_error", &e.last_error) || !m.u32("ops", &e.ops))
        return false;
    const rapidjson::Value* result = m.find("result");
    std::uint64_t pointer = 0;
    if (result && result->IsNull()) {
        e.result_kind = export_call::none;
    } else if (result && result->IsInt64()) {
        e.result_kind = export_call::integer;
        e.result = result->GetInt64();
    } else if (result && result->IsString() && m.hex_number("result", &pointer)) {
        e.result_kind = export_call::pointer;
        e.result = static_cast<std::int64_t>(pointer);
    } else {
        error_ = result ? "\"result\" is not an integer, a \"0x\" string or null" : "\"result\" is missing";
        return false;
    }
    export_ = std::move(e);
    ops_left_ = export_.ops;
    kind_ = line_kind::export_call;
    return true;
}

bool line_reader::read_op(const rapidjson::Value& v) {
    members m(v, &error_);
    std::string kind_text;
    if (!m.text("op", &kind_text)) return false;
    op o;
    o.line = line_;
    int kind = 0;
    while (kind < static_cast<int>(std::size(op_names)) && kind_text != op_names[kind]) ++kind;
    if (kind == static_cast<int>(std::size(op_names))) {
        error_ = "unknown op \"" + kind_text + "\"";
        return false;
    }
    o.kind = static_cast<op_kind>(kind);
    if (!m.u32("last_error", &o.last_error)) return false;
    bool ok = true;
    switch (o.kind) {
    case op_kind::reg_open:
        ok = m.text("parent_path", &o.path) && m.text("path", &o.name) && m.u32("result", &o.result) &&
             (o.result != 0 || m.text("key_path", &o.key_path));
        break;
    case op_kind::reg_enum_key: {
        std::uint32_t size = 0;
        ok = m.text("key_path", &o.path) && m.u32("index", &o.index) && m.u32("size", &size) &&
             m.u32("result", &o.result) && (o.result != 0 || m.text("name", &o.name));
        o.size = size;
        if (ok && o.result == 0 && o.name.size() >= o.size) {
            error_ = "\"name\" does not fit the buffer of " + std::to_string(o.size) + " bytes";
            return false;
        }
        break;
    }
    case op_kind::reg_query_value: {
        std::uint32_t size = 0;
        ok = m.text("key_path", &o.path) && m.text("name", &o.name) && m.u32("size", &size) &&
             m.u32("result", &o.result) && m.u32("returned_size", &o.returned_size);
        o.size = size;
        if (ok && o.result == 0) {
            ok = m.data("data", &o.has_out, &o.out);
            if (ok && (!o.has_out || o.out.size() != std::min(size, o.returned_size))) {
                error_ = "\"data\" is not the first min(size, returned_size) bytes";
                return false;
            }
        }
        break;
    }
    case op_kind::reg_close:
        ok = m.text("key_path", &o.path);
        break;
    case op_kind::open:
        ok = m.text("path", &o.path) && m.hex_number("handle", &o.handle);
        break;
    case op_kind::request: {
        std::uint64_t code = 0;
        ok = m.hex_number("handle", &o.handle) && m.text("path", &o.path) && m.hex_number("code", &code) &&
             m.u32("in_len", &o.in_len) && m.u32("out_len", &o.out_len) && m.data("in", &o.has_in, &o.in) &&
             m.boolean("ok", &o.ok) && m.u32("returned", &o.returned) && m.data("out", &o.has_out, &o.out);
        if (!ok) return false;
        if (code > std::numeric_limits<std::uint32_t>::max()) {
            error_ = "\"code\" is wider than 32 bits";
            return false;
        }
        o.code = static_cast<std::uint32_t>(code);
        if (!buffer_fits(o.has_in, o.in, o.in_len) || !buffer_fits(o.has_out, o.out, o.out_len)) {
            error_ = "\"in\" or \"out\" does not hold in_len or out_len bytes";
            return false;
        }
        if (o.returned > o.out_len) {
            error_ = "\"returned\" is more than out_len";
            return false;
        }
        break;
    }
    case op_kind::close:
        ok = m.hex_number("handle", &o.handle) && m.text("path", &o.path);
        break;
    case op_kind::tick: {
        std::uint32_t value = 0;
        ok = m.u32("value", &value);
        o.value = value;
        break;
    }
    case op_kind::alloc:
        ok = m.u64("size", &o.size) && m.hex_number("block", &o.value);
        break;
    case op_kind::release:
        ok = m.hex_number("block", &o.value);
        break;
    }
    if (!ok) return false;
    op_in_export_ = ops_left_ > 0;
    if (ops_left_ > 0) --ops_left_;
    op_ = std::move(o);
    kind_ = line_kind::op;
    return true;
}

namespace {

// Collects the first session into a recording, line by line.
class collector {
public:
    collector(const std::string& name, recording* out, std::string* error) : name_(name), out_(out), error_(error) {}

    // False once the first session is complete or the input is broken.
    bool line(std::string_view text) {
        if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
        if (!reader_.next(text)) return fail(reader_.error());
        if (reader_.sessions() > 1) {
            done_ = true;
            return false;
        }
        kept_ += text.size();
        if (kept_ > max_recording)
            return fail("line " + std::to_string(reader_.line()) + ": the first session is longer than " +
                        std::to_string(max_recording >> 20) + " MiB");
        switch (reader_.kind()) {
        case line_kind::session: out_->started = reader_.last_session(); break;
        case line_kind::export_call: out_->exports.push_back(reader_.last_export()); break;
        case line_kind::op:
            out_->ops.push_back(reader_.last_op());
            if (reader_.op_in_export()) out_->ops.back().export_index = static_cast<std::int64_t>(out_->exports.size()) - 1;
            break;
        }
        return true;
    }
    // At the end of the input (or of the first session).
    bool finish() {
        if (failed_) return false;
        if (!done_ && !reader_.end()) return fail(reader_.error());
        return true;
    }
    bool fail(const std::string& what) {
        failed_ = true;
        *error_ = name_ + ":" + what.substr(5);  // "line N: ..." -> "NAME:N: ..."
        return false;
    }
    std::uint64_t line_number() const { return reader_.line(); }

private:
    const std::string& name_;
    recording* out_;
    std::string* error_;
    line_reader reader_;
    std::size_t kept_ = 0;
    bool done_ = false, failed_ = false;
};

}  // namespace

bool read_recording(std::string_view text, const std::string& name, recording* out, std::string* error) {
    *out = recording{};
    collector c(name, out, error);
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!c.line(line)) break;
    }
    return c.finish();
}

bool load_recording(const char* path, recording* out, std::string* error) {
    *out = recording{};
    std::string name = path;
    // Only a regular file, looked at before it is opened: a FIFO would
    // hold the host up as the library loads.
    platform::os::refusal why;
    const platform::os::file f = platform::os::open_read(path, true, &why);
    if (f == platform::os::no_file) {
        char reason[512];
        platform::os::describe(why, reason, sizeof reason);
        *error = name + ": " + reason;
        return false;
    }
    collector c(name, out, error);
    std::string line;
    char piece[4096];
    bool more = true;
    std::int64_t n = 0;
    std::uint32_t read_error = 0;
    while (more && (n = platform::os::read(f, piece, sizeof piece, &read_error)) > 0) {
        for (std::string_view rest(piece, static_cast<std::size_t>(n)); more && !rest.empty();) {
            std::size_t end = rest.find('\n');
            line.append(rest.substr(0, end));
            rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
            if (line.size() > max_line + 1) {
                more = c.fail("line " + std::to_string(c.line_number() + 1) + ": longer than " +
                              std::to_string(max_line) + " bytes");
            } else if (end != std::string_view::npos) {
                more = c.line(line);
                line.clear();
            }
        }
    }
    platform::os::close(f);
    if (more && n < 0) {
        char reason[512];
        platform::os::describe({"read error", read_error}, reason, sizeof reason);
        c.fail("line " + std::to_string(c.line_number() + 1) + ": " + reason);
    }
    if (more && !line.empty()) c.line(line);
    return c.finish();
}

}  // namespace canio::replay
