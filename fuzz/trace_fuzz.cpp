// The trace reader and replay: the input is a trace file. A trace that the
// reader accepts is then replayed with, for each recorded op, the call that
// matches it, in buffers of exactly the sizes the call gives, so that every
// answer replay copies must stay inside them; every third op is called with
// other arguments, so that mismatches and the failed state are reached too.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "replay/reader.h"
#include "replay/replay.h"

using namespace canio;
using replay::op;
using replay::op_kind;

namespace {

std::FILE* quiet() {
    static std::FILE* f = std::fopen("/dev/null", "w");
    return f;
}

// The live key replay gave for a recorded key path, or one it never gave.
platform::reg_key key_for(const std::vector<std::pair<std::string, platform::reg_key>>& keys,
                          const std::string& path) {
    if (path.empty()) return platform::reg_root;
    for (const auto& k : keys)
        if (k.first == path) return k.second;
    return 0x5eed;
}

void call(const platform::backend* b, const op& o, bool differ,
          std::vector<std::pair<std::string, platform::reg_key>>* keys) {
    std::uint32_t extra = differ ? 1 : 0;
    switch (o.kind) {
    case op_kind::reg_open: {
        platform::reg_key key = 0;
        std::string path = differ ? o.name + "x" : o.name;
        if (b->reg_open(key_for(*keys, o.path), path.c_str(), &key) == 0) keys->emplace_back(o.key_path, key);
        break;
    }
    case op_kind::reg_enum_key: {
        std::vector<char> name(o.size + extra);
        (void)b->reg_enum_key(key_for(*keys, o.path), o.index, name.empty() ? nullptr : name.data(),
                              static_cast<std::uint32_t>(name.size()));
        break;
    }
    case op_kind::reg_query_value: {
        std::vector<std::uint8_t> data(o.size + extra);
        auto size = static_cast<std::uint32_t>(data.size());
        (void)b->reg_query_value(key_for(*keys, o.path), o.name.c_str(), data.empty() ? nullptr : data.data(),
                                 &size);
        break;
    }
    case op_kind::reg_close: b->reg_close(key_for(*keys, o.path)); break;
    case op_kind::open: (void)b->open_device(o.path.c_str()); break;
    case op_kind::request: {
        std::vector<std::uint8_t> in = o.in, out(o.out_len + extra);
        if (differ && !in.empty()) in[0] ^= 1;
        std::uint32_t returned = 0;
        (void)b->device_control(o.handle, o.code, o.has_in ? in.data() : nullptr,
                                static_cast<std::uint32_t>(in.size()), out.empty() ? nullptr : out.data(),
                                static_cast<std::uint32_t>(out.size()), &returned);
        break;
    }
    case op_kind::close: b->close_device(o.handle); break;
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
    std::string error;
    if (!replay::read_recording(text, "fuzz", &rec, &error)) {
        if (error.rfind("fuzz:", 0) != 0) std::abort();  // every error names the file and the line
        return 0;
    }
    std::vector<op> ops = rec.ops;
    const platform::backend* b = replay::start_recording(std::move(rec), "fuzz", quiet());
    std::vector<std::pair<std::string, platform::reg_key>> keys;
    std::size_t n = 0;
    for (const op& o : ops) call(b, o, ops.size() > 2 && ++n % 3 == 0 && o.line % 2 == 0, &keys);
    replay::finish();
    return 0;
}
