// One call of every case between callgrind's collection marks, dumped under
// the case's label with the symbols whose instructions scripts/bench counts;
// then the same for its hand-written caller, and for the cases that
// bench/cases.cpp traces, the same call traced to a file. Last, outside the
// collection, each case's calls into the platform seam, counted by a table
// in front of the system's. Run under valgrind's callgrind tool only;
// elsewhere the marks do nothing.
#include <valgrind/callgrind.h>

#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/cases.h"
#include "platform/backend.h"
#include "tracer/trace.h"

// A traced call's lines hold the time and the thread's id, and the digits of
// those would move the tracer's count from run to run. In this program the
// clock advances a fixed step at every reading and the thread has a fixed
// id: the calls the tracer makes for them are the same, only the values are.
extern "C" int clock_gettime(clockid_t, timespec* ts) noexcept {
    static long long readings = 0;
    const long long ns = 1000000000LL + ++readings * 2500;  // 2.5 µs a reading
    ts->tv_sec = static_cast<time_t>(ns / 1000000000LL);
    ts->tv_nsec = static_cast<long>(ns % 1000000000LL);
    return 0;
}

// The library asks for the thread id only; any other system call made this
// way would be one this program does not know, and stops it.
extern "C" long syscall(long number, ...) noexcept {
    if (number == SYS_gettid) return 4242;
    std::fprintf(stderr, "canio_instructions: syscall(%ld) is not answered here\n", number);
    std::abort();
}

namespace {

using canio::bench::bench_case;

// The trace file of the traced calls, in the working directory, and the
// bytes each traced call added to it, one "label = bytes" line a case.
constexpr const char* trace_file = "traced-calls.jsonl";
constexpr const char* trace_bytes = "traced-bytes.txt";
// Each case's calls into the platform seam, one "label = calls" line a case.
constexpr const char* seam_calls = "seam-calls.txt";

long long size_of(const char* path) {
    struct stat st {};
    return ::stat(path, &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

// A warm call first, so that what the first call of a path does once (the
// dynamic linker's binding, the stand-in's first allocations, the tracer's
// first context) is not counted; the set-up is made again, as the warm call
// may have used up what it set up. A traced case's trace starts before its
// set-up, so that the tracer knows the paths of the handles it opens.
void collect(const bench_case& c, void (*call)(), const std::string& trigger, std::FILE* bytes = nullptr) {
    if (bytes) {
        std::remove(trace_file);
        if (!canio::trace::start(trace_file)) std::exit(1);
    }
    c.setup();
    call();
    c.setup();
    const long long before = bytes ? size_of(trace_file) : 0;
    CALLGRIND_ZERO_STATS;
    CALLGRIND_TOGGLE_COLLECT;
    call();
    CALLGRIND_TOGGLE_COLLECT;
    CALLGRIND_DUMP_STATS_AT(trigger.c_str());
    if (bytes) {
        std::fprintf(bytes, "%s = %lld\n", c.label, size_of(trace_file) - before);
        canio::trace::stop();
        std::remove(trace_file);
    }
}

// The seam's operations, each counted and passed on to the table that was
// in use: the opens, requests, closes, registry and tick calls, heap blocks
// and last-error readings of a call. Exact where instructions are not: an
// allocation costs a few of the library's own, and the heap's cost depends
// on where the program's heap lies.
namespace counted {

using namespace canio::platform;
std::uint64_t calls = 0;
const backend* next = nullptr;

handle open_device(const char* path) noexcept { return ++calls, next->open_device(path); }
bool device_control(handle h, std::uint32_t code, const void* in, std::uint32_t in_len, void* out,
                    std::uint32_t out_len, std::uint32_t* returned) noexcept {
    return ++calls, next->device_control(h, code, in, in_len, out, out_len, returned);
}
void close_device(handle h) noexcept { ++calls, next->close_device(h); }
std::uint32_t last_error() noexcept { return ++calls, next->last_error(); }
std::uint32_t reg_open(reg_key parent, const char* path, reg_key* out) noexcept {
    return ++calls, next->reg_open(parent, path, out);
}
std::uint32_t reg_enum_key(reg_key key, std::uint32_t index, char* name, std::uint32_t size) noexcept {
    return ++calls, next->reg_enum_key(key, index, name, size);
}
std::uint32_t reg_query_value(reg_key key, const char* name, void* data, std::uint32_t* size) noexcept {
    return ++calls, next->reg_query_value(key, name, data, size);
}
void reg_close(reg_key key) noexcept { ++calls, next->reg_close(key); }
std::uint32_t tick() noexcept { return ++calls, next->tick(); }
void* allocate(std::size_t size) noexcept { return ++calls, next->allocate(size); }
void release(void* p) noexcept { ++calls, next->release(p); }

constexpr backend table{open_device, device_control, close_device, last_error, reg_open, reg_enum_key,
                        reg_query_value, reg_close, tick, allocate, release};

// The seam calls of one call of `call` after a warm one, as collect() makes it.
std::uint64_t of(const bench_case& c, void (*call)(), bool traced) {
    next = &current_backend();
    use_backend(&table);
    if (traced && !canio::trace::start(trace_file)) std::exit(1);
    c.setup();
    call();
    c.setup();
    calls = 0;
    call();
    const std::uint64_t made = calls;
    if (traced) {
        canio::trace::stop();
        std::remove(trace_file);
    }
    use_backend(nullptr);
    return made;
}

}  // namespace counted

}  // namespace

int main() {
    std::FILE* bytes = std::fopen(trace_bytes, "w");
    if (!bytes) return 1;
    for (const bench_case& c : canio::bench::cases()) {
        if (!*c.symbols) continue;  // a case that times the measurement only
        const std::string label = std::string(c.family) + "|" + c.label;
        collect(c, c.call, label + "|" + c.symbols);
        if (c.bare) collect(c, c.bare, label + "|=bare");
        if (canio::bench::traced(c)) collect(c, c.call, std::string("tracer|") + c.label + "|" + c.symbols, bytes);
    }
    // "label = calls", the traced call's under "tracer: label".
    std::FILE* calls = std::fopen(seam_calls, "w");
    if (!calls) return 1;
    for (const bench_case& c : canio::bench::cases()) {
        if (!*c.symbols) continue;
        std::fprintf(calls, "%s = %llu\n", c.label, static_cast<unsigned long long>(counted::of(c, c.call, false)));
        if (canio::bench::traced(c))
            std::fprintf(calls, "tracer: %s = %llu\n", c.label,
                         static_cast<unsigned long long>(counted::of(c, c.call, true)));
    }
    return std::fclose(bytes) == 0 && std::fclose(calls) == 0 ? 0 : 1;
}
