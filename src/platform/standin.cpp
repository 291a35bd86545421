// The in-process stand-in for the operating system (see standin.h), and the
// platform operations implemented on it.
#include "platform/standin.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <string_view>

#include "platform/platform.h"

namespace canio::standin {
namespace {

bool iequal(const std::string& a, const std::string& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

struct reg_node {
    std::string name;
    std::vector<std::unique_ptr<reg_node>> children;
    std::vector<std::pair<std::string, bytes>> values;
    std::uint32_t deny_error = 0;
    std::map<std::uint32_t, std::uint32_t> enum_errors;  // by subkey index

    reg_node* child(const std::string& n) {
        for (auto& c : children)
            if (iequal(c->name, n)) return c.get();
        return nullptr;
    }
};

struct open_instance {
    std::string path;
    device* dev = nullptr;      // scripted device, or
    std::uint64_t token = 0;    // the provider's token
};

struct state_t {
    // Keys in lower case; looked up by string_view, so that an open needs no
    // string of its own.
    std::map<std::string, std::unique_ptr<device>, std::less<>> devices;
    std::map<std::uint64_t, open_instance> handles;
    std::uint64_t next_handle = 0x100;
    provider* model = nullptr;
    reg_node registry;
    std::map<platform::reg_key, reg_node*> reg_handles;
    platform::reg_key next_reg = 0x1000;
    std::uint32_t tick = 0;
    std::vector<call> transcript;
    bool recording = true;
    std::uint64_t fail_at = 0;
    std::uint64_t allocations = 0;
    std::int64_t live = 0;
};

state_t& state() {
    static state_t s;
    return s;
}

thread_local std::uint32_t last_error_value = 0;

// Device names are ASCII; the system compares them without regard to case.
char lower_char(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lower(std::string s) {
    for (auto& c : s) c = lower_char(c);
    return s;
}

// The scripted device at `path`, or null. Short paths are lowered on the
// stack: the lookup allocates nothing.
device* find_device(const char* path) {
    auto& devices = state().devices;
    char folded[128];
    std::size_t n = 0;
    for (; n < sizeof folded && path[n] != 0; ++n) folded[n] = lower_char(path[n]);
    auto it = path[n] == 0 ? devices.find(std::string_view(folded, n)) : devices.find(lower(path));
    return it == devices.end() ? nullptr : it->second.get();
}

std::vector<std::string> split_path(const std::string& path) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : path) {
        if (c == '\\') {
            if (!part.empty()) parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty()) parts.push_back(part);
    return parts;
}

reg_node* find_key(reg_node* from, const std::string& path, bool create) {
    reg_node* node = from;
    for (const auto& part : split_path(path)) {
        reg_node* next = node->child(part);
        if (!next) {
            if (!create) return nullptr;
            node->children.push_back(std::make_unique<reg_node>());
            next = node->children.back().get();
            next->name = part;
        }
        node = next;
    }
    return node;
}

void record(call c) {
    if (state().recording) state().transcript.push_back(std::move(c));
}

}  // namespace

device& device::open_fails(std::uint32_t error) {
    open_error = error;
    return *this;
}
device& device::exclusive(bool on) {
    is_exclusive = on;
    return *this;
}
device& device::on(std::uint32_t code, reply r) {
    return on(code, handler([r](const request&) { return r; }));
}
device& device::on(std::uint32_t code, handler h) {
    for (auto& s : scripts)
        if (s.first == code) {
            s.second = std::move(h);
            return *this;
        }
    scripts.emplace_back(code, std::move(h));
    return *this;
}
device& device::otherwise(handler h) {
    fallback = std::move(h);
    return *this;
}

void reset() {
    auto& s = state();
    s.devices.clear();
    s.handles.clear();
    s.next_handle = 0x100;
    s.model = nullptr;
    s.registry = reg_node{};
    s.reg_handles.clear();
    s.tick = 0;
    s.transcript.clear();
    s.recording = true;
    s.fail_at = 0;
    s.allocations = 0;
    last_error_value = 0;
}

device& add_device(const std::string& path) {
    auto& slot = state().devices[lower(path)];
    if (!slot) slot = std::make_unique<device>();
    return *slot;
}
void remove_device(const std::string& path) { state().devices.erase(lower(path)); }
void set_provider(provider* p) { state().model = p; }

void reg_add_key(const std::string& path) { find_key(&state().registry, path, true); }
void reg_set_value(const std::string& key, const std::string& name, const bytes& data) {
    reg_node* node = find_key(&state().registry, key, true);
    for (auto& v : node->values)
        if (iequal(v.first, name)) {
            v.second = data;
            return;
        }
    node->values.emplace_back(name, data);
}
void reg_set_dword(const std::string& key, const std::string& name, std::uint32_t value) {
    bytes b(4);
    std::memcpy(b.data(), &value, 4);
    reg_set_value(key, name, b);
}
void reg_set_string(const std::string& key, const std::string& name, const std::string& value) {
    bytes b(value.begin(), value.end());
    b.push_back(0);
    reg_set_value(key, name, b);
}
void reg_remove_key(const std::string& path) {
    auto parts = split_path(path);
    if (parts.empty()) return;
    std::string leaf = parts.back();
    parts.pop_back();
    std::string parent;
    for (auto& p : parts) parent += p + "\\";
    reg_node* node = find_key(&state().registry, parent, false);
    if (!node) return;
    auto& ch = node->children;
    ch.erase(std::remove_if(ch.begin(), ch.end(), [&](auto& c) { return iequal(c->name, leaf); }), ch.end());
}
void reg_deny_open(const std::string& path, std::uint32_t error) {
    find_key(&state().registry, path, true)->deny_error = error;
}
void reg_fail_enum(const std::string& path, std::uint32_t index, std::uint32_t error) {
    find_key(&state().registry, path, true)->enum_errors[index] = error;
}

void set_tick(std::uint32_t ms) { state().tick = ms; }
void set_last_error(std::uint32_t error) { last_error_value = error; }

const std::vector<call>& transcript() { return state().transcript; }
void clear_transcript() { state().transcript.clear(); }
void set_recording(bool on) { state().recording = on; }
std::size_t open_handles() { return state().handles.size(); }

void fail_allocation(std::uint64_t n) { state().fail_at = n == 0 ? 0 : state().allocations + n; }
std::uint64_t allocations() { return state().allocations; }
std::int64_t live_allocations() { return state().live; }

std::string diff(const bytes& expected, const bytes& actual) {
    std::size_t first = 0;
    while (first < expected.size() && first < actual.size() && expected[first] == actual[first]) ++first;
    std::ostringstream out;
    auto dump = [&](const char* label, const bytes& b) {
        out << label << " (" << b.size() << " bytes):\n";
        for (std::size_t row = 0; row < b.size(); row += 16) {
            char line[32];
            (void)std::snprintf(line, sizeof line, "  %04zx:", row);
            out << line;
            for (std::size_t i = row; i < row + 16 && i < b.size(); ++i) {
                (void)std::snprintf(line, sizeof line, i == first ? ">%02x" : " %02x", b[i]);
                out << line;
            }
            out << '\n';
        }
    };
    if (first == expected.size() && first == actual.size()) return "equal";
    out << "first difference at offset " << first << '\n';
    dump("expected", expected);
    dump("actual", actual);
    return out.str();
}

}  // namespace canio::standin

namespace canio::platform {

using namespace canio::standin;

namespace native {

handle open_device(const char* path) noexcept {
    auto& s = state();
    std::uint32_t error = error_file_not_found;
    device* d = find_device(path);
    std::uint64_t token = 0;
    if (d) {
        if (d->open_error != 0)
            error = d->open_error;
        else if (d->is_exclusive && d->holders > 0)
            error = error_access_denied;
        else {
            error = 0;
            ++d->holders;
        }
    } else if (s.model) {
        error = s.model->open(path, &token);
    }
    last_error_value = error;
    handle h = invalid_handle;
    if (error == 0) {
        h = s.next_handle;
        s.next_handle += 4;
        s.handles.emplace(h, open_instance{path, d, token});
    }
    if (s.recording) {
        call c;
        c.kind = call::open;
        c.path = path;
        c.handle = h;
        c.ok = error == 0;
        c.error = error;
        s.transcript.push_back(std::move(c));
    }
    return h;
}

namespace {

// The request a handler sees. With recording off one object is reused, so
// that a request allocates nothing once its buffers have grown; a handler
// that makes a request of its own gets a fresh one.
struct request_slot {
    request scratch;
    bool busy = false;
};

request_slot& slot() {
    static request_slot r;
    return r;
}

std::uint32_t answer(device& d, const std::string& path, std::uint32_t code, const void* in,
                     std::uint32_t in_len, void* out, std::uint32_t out_len, std::uint32_t* returned) {
    handler* chosen = d.fallback ? &d.fallback : nullptr;
    for (auto& sc : d.scripts)
        if (sc.first == code) chosen = &sc.second;
    if (!chosen) return error_invalid_function;

    request_slot& r = slot();
    const bool reuse = !state().recording && !r.busy;
    request fresh;
    request& q = reuse ? r.scratch : fresh;
    q.path = path;
    q.code = code;
    if (in)
        q.in.assign(static_cast<const std::uint8_t*>(in), static_cast<const std::uint8_t*>(in) + in_len);
    else
        q.in.clear();
    q.has_in = in != nullptr;
    q.has_out = out != nullptr;
    q.in_len = in_len;
    q.out_len = out_len;
    if (reuse) r.busy = true;
    reply rep = (*chosen)(q);
    if (reuse) r.busy = false;
    if (out && out_len && !rep.data.empty()) {
        *returned = static_cast<std::uint32_t>(std::min<std::size_t>(rep.data.size(), out_len));
        std::memcpy(out, rep.data.data(), *returned);
    }
    return rep.error;
}

}  // namespace

bool device_control(handle h, std::uint32_t code, const void* in, std::uint32_t in_len, void* out,
                    std::uint32_t out_len, std::uint32_t* returned) noexcept {
    auto& s = state();
    *returned = 0;
    auto it = s.handles.find(h);
    // The transcript's entry is taken before the device answers: the reply
    // may overwrite the input, and a handler may close the handle.
    call c;
    if (s.recording) {
        c.kind = call::request;
        if (it != s.handles.end()) c.path = it->second.path;
        c.handle = h;
        c.code = code;
        c.has_in = in != nullptr;
        c.has_out = out != nullptr;
        c.in_len = in_len;
        c.out_len = out_len;
        if (in) c.sent.assign(static_cast<const std::uint8_t*>(in), static_cast<const std::uint8_t*>(in) + in_len);
    }
    std::uint32_t error = 0;
    if (it == s.handles.end()) {
        error = error_invalid_handle;
    } else if (it->second.dev) {
        error = answer(*it->second.dev, it->second.path, code, in, in_len, out, out_len, returned);
    } else {
        // The model works on a copy, as the system's own transfer buffer does.
        std::vector<std::uint8_t> buffer(std::max(in_len, out_len));
        if (in) std::memcpy(buffer.data(), in, in_len);
        error = s.model->control(it->second.token, code, in ? buffer.data() : nullptr, in_len,
                                 out ? buffer.data() : nullptr, out_len, returned);
        *returned = std::min(*returned, out ? out_len : 0);
        if (out) std::memcpy(out, buffer.data(), *returned);
    }
    // As DeviceIoControl: a completed request leaves the last error alone.
    if (error != 0) last_error_value = error;
    if (s.recording) {
        c.ok = error == 0;
        c.error = error;
        s.transcript.push_back(std::move(c));
    }
    return error == 0;
}

void close_device(handle h) noexcept {
    auto& s = state();
    call c;
    c.kind = call::close;
    c.handle = h;
    auto it = s.handles.find(h);
    if (it == s.handles.end()) {
        last_error_value = error_invalid_handle;
        c.error = error_invalid_handle;
    } else {
        if (s.recording) c.path = it->second.path;
        if (it->second.dev)
            --it->second.dev->holders;
        else
            s.model->close(it->second.token);
        s.handles.erase(it);
        c.ok = true;
    }
    record(std::move(c));
}

std::uint32_t last_error() noexcept { return last_error_value; }

void set_last_error(std::uint32_t error) noexcept { last_error_value = error; }

std::uint32_t reg_open(reg_key parent, const char* path, reg_key* out) noexcept {
    auto& s = state();
    reg_node* from = &s.registry;
    if (parent != reg_root) {
        auto it = s.reg_handles.find(parent);
        if (it == s.reg_handles.end()) return error_invalid_handle;
        from = it->second;
    }
    reg_node* node = find_key(from, path, false);
    if (!node) return error_file_not_found;
    if (node->deny_error) return node->deny_error;
    reg_key k = s.next_reg++;
    s.reg_handles[k] = node;
    *out = k;
    return 0;
}

std::uint32_t reg_enum_key(reg_key key, std::uint32_t index, char* name, std::uint32_t size) noexcept {
    auto& s = state();
    auto it = s.reg_handles.find(key);
    if (it == s.reg_handles.end()) return error_invalid_handle;
    auto failed = it->second->enum_errors.find(index);
    if (failed != it->second->enum_errors.end()) return failed->second;
    auto& children = it->second->children;
    if (index >= children.size()) return error_no_more_items;
    const std::string& n = children[index]->name;
    if (n.size() + 1 > size) return error_more_data;
    std::memcpy(name, n.c_str(), n.size() + 1);
    return 0;
}

std::uint32_t reg_query_value(reg_key key, const char* name, void* data, std::uint32_t* size) noexcept {
    auto& s = state();
    auto it = s.reg_handles.find(key);
    if (it == s.reg_handles.end()) return error_invalid_handle;
    for (auto& v : it->second->values) {
        if (!iequal(v.first, name)) continue;
        auto len = static_cast<std::uint32_t>(v.second.size());
        if (len > *size) {
            *size = len;
            return error_more_data;
        }
        if (len) std::memcpy(data, v.second.data(), len);  // an empty value has no bytes
        *size = len;
        return 0;
    }
    return error_file_not_found;
}

void reg_close(reg_key key) noexcept { state().reg_handles.erase(key); }

std::uint32_t tick() noexcept { return state().tick; }

void* allocate(std::size_t size) noexcept {
    auto& s = state();
    ++s.allocations;
    if (s.fail_at != 0 && s.allocations == s.fail_at) return nullptr;
    void* p = std::malloc(size);
    if (p) ++s.live;
    return p;
}

void release(void* p) noexcept {
    if (!p) return;
    --state().live;
    std::free(p);
}

}  // namespace native

// The stand-in's ANSI code page is Latin-1; other characters become '?', as
// the system's default character does.
int utf16_to_ansi(const char16_t* src, int src_len, char* dst, int dst_size) noexcept {
    if (src_len < 0) {
        src_len = 0;
        while (src[src_len] != 0) ++src_len;
        ++src_len;
    }
    if (dst_size == 0) return src_len;
    for (int i = 0; i < src_len; ++i) {
        if (i >= dst_size) {
            last_error_value = 122;  // ERROR_INSUFFICIENT_BUFFER
            return 0;
        }
        dst[i] = src[i] < 256 ? static_cast<char>(src[i]) : '?';
    }
    return src_len;
}

}  // namespace canio::platform
