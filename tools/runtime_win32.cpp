// canio-trace links the C++ runtime statically on Windows and catches no
// exception: whatever would throw ends the tool. So the few runtime entry
// points that the standard headers' inline code calls are defined here to
// say what failed and end the process, as an exception nobody catches would;
// the runtime's exception machinery, its message handler with the whole
// demangler, and the string and exception classes they bring then stay out
// of the program (about 115 KB).
#include <cstdio>
#include <cstdlib>
#include <new>

namespace {

[[noreturn]] void fail(const char* what) {
    std::fputs(what, stderr);
    std::abort();
}

}  // namespace

// The C++ library's own names, which its headers call: every one of the
// unit that holds them, so that the unit is never linked (its definitions
// would clash with these).
// NOLINTBEGIN(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp,cert-dcl58-cpp)
namespace std {
[[noreturn]] void __throw_bad_alloc() { fail("canio-trace: out of memory\n"); }
[[noreturn]] void __throw_bad_array_new_length() { fail("canio-trace: out of memory\n"); }
[[noreturn]] void __throw_length_error(const char*) { fail("canio-trace: a text or list too long\n"); }
[[noreturn]] void __throw_out_of_range_fmt(const char*, ...) { fail("canio-trace: an internal error (out_of_range)\n"); }
#define CANIO_RUNTIME_FAILURE(name, ...) \
    [[noreturn]] void __throw_##name(__VA_ARGS__) { fail("canio-trace: an internal error (" #name ")\n"); }
CANIO_RUNTIME_FAILURE(bad_cast)
CANIO_RUNTIME_FAILURE(bad_typeid)
CANIO_RUNTIME_FAILURE(bad_exception)
CANIO_RUNTIME_FAILURE(logic_error, const char*)
CANIO_RUNTIME_FAILURE(domain_error, const char*)
CANIO_RUNTIME_FAILURE(invalid_argument, const char*)
CANIO_RUNTIME_FAILURE(out_of_range, const char*)
CANIO_RUNTIME_FAILURE(runtime_error, const char*)
CANIO_RUNTIME_FAILURE(range_error, const char*)
CANIO_RUNTIME_FAILURE(overflow_error, const char*)
CANIO_RUNTIME_FAILURE(underflow_error, const char*)
#undef CANIO_RUNTIME_FAILURE
}  // namespace std

namespace __gnu_cxx {
[[noreturn]] void __verbose_terminate_handler() { fail("canio-trace: ended by an exception\n"); }
}  // namespace __gnu_cxx
// NOLINTEND(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp,cert-dcl58-cpp)

// The replaceable allocation functions, without bad_alloc: out of memory
// ends the tool.
void* operator new(std::size_t size) {
    void* p = std::malloc(size ? size : 1);
    if (!p) std::__throw_bad_alloc();
    return p;
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
