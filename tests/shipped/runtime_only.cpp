// A DLL of nothing but what canio.dll takes of the C runtime, built and
// linked the same way (no C++ runtime): one object built as the library
// loads (as canio's catalogue of requests is), one export. What its unload does is the runtime's own;
// canio_lifecycle holds canio.dll's unload to it.
#include <cstdint>

namespace {
struct built_at_load {
    built_at_load() noexcept : value(42) {}
    std::uint32_t value;
};
const built_at_load object;
}  // namespace

extern "C" __declspec(dllexport) std::uint32_t runtime_only_value() { return object.value; }
