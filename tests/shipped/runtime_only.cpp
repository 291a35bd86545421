// A library of nothing but what canio's takes of the runtimes, built and
// linked the same way (on Windows no C++ runtime): one object built as the
// library loads (as canio's catalogue of requests is), on ELF systems a
// thread's word in the static TLS block (as the stand-in's last error is),
// one export. What its load and unload leave is the system's and the
// runtimes' own; canio_lifecycle holds canio's to it.
#include <cstdint>

#ifdef _WIN32
#define RUNTIME_ONLY_EXPORT __declspec(dllexport)
#else
#define RUNTIME_ONLY_EXPORT __attribute__((visibility("default")))
#endif

namespace {
struct built_at_load {
    built_at_load() noexcept : value(42) {}
    std::uint32_t value;
};
const built_at_load object;

#if defined(__ELF__)
__attribute__((tls_model("initial-exec"))) thread_local std::uint32_t thread_word = 0;
#define RUNTIME_ONLY_THREAD_WORD thread_word++
#else
#define RUNTIME_ONLY_THREAD_WORD 0
#endif
}  // namespace

extern "C" RUNTIME_ONLY_EXPORT std::uint32_t runtime_only_value() { return object.value + RUNTIME_ONLY_THREAD_WORD; }
