// The trace reader and replay: the input is a trace file. A trace that the
// reader accepts is then replayed with, for each recorded op, the call that
// matches it, in buffers of exactly the sizes the call gives (one buffer for
// a request recorded with one), so that every answer replay copies must stay
// inside them; every third op is called with other arguments (and two
// buffers), so that mismatches and the failed state are reached too.
#include <fcntl.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "replay/reader.h"
#include "replay/replay.h"

using namespace canio;
using replay::op_kind;

namespace {

platform::os::file quiet() {
    static const platform::os::file f = ::open("/dev/null", O_WRONLY);
    return f;
}

std::string text_of(trace::text t) { return std::string(t.view()); }

// The live key replay gave for a recorded key path, or one it never gave.
platform::reg_key key_for(const std::vector<std::pair<std::string, platform::reg_key>>& keys,
                          const std::string& path) {
    if (path.empty()) return platform::reg_root;
    for (const auto& k : keys)
        if (k.first == path) return k.second;
    return 0x5eed;
}

void call(const platform::backend* b, const replay::op& o, bool differ,
          std::vector<std::pair<std::string, platform::reg_key>>* keys,
          std::vector<std::pair<std::uint64_t, platform::handle>>* handles) {
    const std::uint32_t extra = differ ? 1 : 0;
    auto live_handle = [&](std::uint64_t recorded) {
        for (const auto& h : *handles)
            if (h.first == recorded) return h.second;
        return static_cast<platform::handle>(recorded);
    };
    switch (o.kind) {
    case op_kind::reg_open: {
        platform::reg_key key = 0;
        std::string path = text_of(o.path) + (differ ? "x" : "");
        if (b->reg_open(key_for(*keys, text_of(o.parent_path)), path.c_str(), &key) == 0)
            keys->emplace_back(text_of(o.key_path), key);
        break;
    }
    case op_kind::reg_enum_key: {
        std::vector<char> name(o.size + extra);
        (void)b->reg_enum_key(key_for(*keys, text_of(o.key_path)), static_cast<std::uint32_t>(o.index),
                              name.empty() ? nullptr : name.data(), static_cast<std::uint32_t>(name.size()));
        break;
    }
    case op_kind::reg_query_value: {
        std::vector<std::uint8_t> data(o.size + extra);
        auto size = static_cast<std::uint32_t>(data.size());
        (void)b->reg_query_value(key_for(*keys, text_of(o.key_path)), text_of(o.name).c_str(),
                                 data.empty() ? nullptr : data.data(), &size);
        break;
    }
    case op_kind::reg_close: b->reg_close(key_for(*keys, text_of(o.key_path))); break;
    case op_kind::open: {
        const platform::handle h = b->open_device(text_of(o.path).c_str());
        if (h != platform::invalid_handle) handles->emplace_back(o.handle, h);
        break;
    }
    case op_kind::request: {
        std::vector<std::uint8_t> in(o.in.bytes, o.in.bytes + o.in.size), out(o.out_len + extra);
        if (differ && !in.empty()) in[0] ^= 1;
        std::uint32_t returned = 0;
        // A call recorded with one buffer is made with one, unless it differs.
        const bool one_buffer = o.one_buffer && o.in.present && !differ;
        (void)b->device_control(live_handle(o.handle), static_cast<std::uint32_t>(o.code),
                                o.in.present ? in.data() : nullptr, static_cast<std::uint32_t>(in.size()),
                                one_buffer ? in.data() : out.empty() ? nullptr : out.data(),
                                one_buffer ? static_cast<std::uint32_t>(o.out_len) : static_cast<std::uint32_t>(out.size()),
                                &returned);
        break;
    }
    case op_kind::close: b->close_device(live_handle(o.handle)); break;
    case op_kind::tick: (void)b->tick(); break;
    case op_kind::alloc:
    case op_kind::release: break;
    }
    (void)b->last_error();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    replay::recording rec;
    trace::text_buffer error;
    if (!replay::read_recording(text, "fuzz", &rec, &error)) {
        if (error.view().rfind("fuzz:", 0) != 0) std::abort();  // every error names the file and the line
        return 0;
    }
    // The ops to call, copied out: replay owns the recording from here.
    std::vector<replay::op> ops;
    for (const replay::recorded_op& r : rec.ops) ops.push_back(r.o);
    trace::pool keep = std::move(rec.store);
    rec.store = trace::pool{};
    // The recording's views point into `keep`; replay gets a copy of them.
    replay::recording served;
    served.started = rec.started;
    for (const auto& e : rec.exports) served.exports.push(e);
    for (const auto& r : rec.ops) served.ops.push(r);
    const platform::backend* b = replay::start_recording(std::move(served), "fuzz", quiet());
    std::vector<std::pair<std::string, platform::reg_key>> keys;
    std::vector<std::pair<std::uint64_t, platform::handle>> handles;
    std::size_t n = 0;
    for (const replay::op& o : ops) call(b, o, ops.size() > 2 && ++n % 3 == 0 && o.kind != op_kind::tick, &keys, &handles);
    replay::finish();
    return 0;
}
