// canio_lifecycle: the shipped library loaded, used and unloaded at run time
// as a host does, with what the library does at each step counted, and a
// host that ends while its threads are inside the library.
//
//   canio_lifecycle LIBRARY MODE
//
// Each mode runs copies of this program as child processes (the variables
// that the library reads as it loads are the child's environment) and
// prints what each child counted:
//
//   unload [untraced] [--runtime DLL]
//                with no variable set, unloading makes no heap call and
//                takes no lock beyond what the C and C++ runtimes do as a DLL
//                of theirs unloads (Windows: DLL is one of nothing else,
//                linked as canio.dll is); with every heap call failing from
//                some step on, untraced, traced and replayed (untraced:
//                untraced only), the host survives to its end
//   traced-heap  the host's work makes the same heap calls traced as untraced
//   reload       the library unloads and loads again fresh, untraced and
//                after a traced call
//   lazy-replay  CANIO_REPLAY may name a recording that does not exist yet
//                as the library loads: the first call that needs it reads it
//   replay-exit  (Windows) ExitProcess while another thread is stopped
//                inside a replayed call ends the process
//   exit         exit() while threads are inside exports, with and without
//                an exit handler of the host's that lets them run on
//   cycles [N] [--runtime LIBRARY]
//                N loads and unloads (1000), each with one call that
//                reaches the system (canio_build_channel_list, then
//                canio_deallocate as a host frees the name lists), with no
//                variable set and with CANIO_TRACE, CANIO_REPLAY and
//                CANIO_FAULTS: the heap's busy bytes and blocks after the
//                first unload and after the last are those before the first
//                load plus what the same cycles of LIBRARY, one of the
//                runtimes alone, leave (the system's loader keeps some of
//                any library); on Linux the descriptors and mappings are
//                those before the first load, and resident memory grows no
//                more than LIBRARY's, within 1 MiB
//
// The heap is what the library takes from the C runtime: malloc, calloc,
// realloc, _strdup and free calls. On Windows they are counted, and made to
// fail, by pointing canio.dll's import table at this program's functions
// after LoadLibrary; every other import is counted through a small thunk,
// and the process heap's HeapAlloc, HeapReAlloc and HeapFree count with the
// heap. On Linux this program defines malloc, calloc, realloc and free
// itself and counts the calls made while the library is at work (the
// dynamic loader's own at dlopen and dlclose among them); under a sanitizer
// the heap modes are skipped. The library is loaded through canio-info's
// loader (tools/loader.h). Exit status 0 when every check held, 1 when
// one failed, 77 when skipped, 2 on bad usage.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "canio.h"
#include "loader.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define LIFECYCLE_SANITIZED 1
#else
#define LIFECYCLE_SANITIZED 0
#endif

namespace {

constexpr int skipped = 77;

// ---------------------------------------------------------------------------
// The heap as the library sees it.

std::atomic<bool> counting{false};  // calls are counted only while the library works
std::atomic<bool> heap_fails{false};
std::atomic<std::uint64_t> heap_allocations{0};
std::atomic<std::uint64_t> heap_frees{0};
std::atomic<std::int64_t> heap_blocks{0};  // Linux: blocks taken less blocks given back, while counting

struct heap_counts {
    std::uint64_t allocations = 0, frees = 0;
};

heap_counts heap_now() { return {heap_allocations.load(), heap_frees.load()}; }

}  // namespace

#if !defined(_WIN32) && !LIFECYCLE_SANITIZED
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void __libc_free(void*);

// The process's own heap functions: every library, the dynamic loader and
// this program call them.
void* malloc(std::size_t size) {
    if (!counting.load(std::memory_order_relaxed)) return __libc_malloc(size);
    ++heap_allocations;
    if (heap_fails.load(std::memory_order_relaxed)) return errno = ENOMEM, nullptr;
    void* q = __libc_malloc(size);
    if (q) ++heap_blocks;
    return q;
}
void* calloc(std::size_t count, std::size_t size) {
    if (!counting.load(std::memory_order_relaxed)) return __libc_calloc(count, size);
    ++heap_allocations;
    if (heap_fails.load(std::memory_order_relaxed)) return errno = ENOMEM, nullptr;
    void* q = __libc_calloc(count, size);
    if (q) ++heap_blocks;
    return q;
}
void* realloc(void* p, std::size_t size) {
    if (!counting.load(std::memory_order_relaxed)) return __libc_realloc(p, size);
    ++heap_allocations;
    if (heap_fails.load(std::memory_order_relaxed)) return errno = ENOMEM, nullptr;
    void* q = __libc_realloc(p, size);
    if (!p && q) ++heap_blocks;
    if (p && size == 0) --heap_blocks;  // glibc frees it
    return q;
}
void free(void* p) {
    if (counting.load(std::memory_order_relaxed)) {
        ++heap_frees;
        if (p) --heap_blocks;
    }
    __libc_free(p);
}
}
#endif

namespace {

constexpr bool heap_counted = !LIFECYCLE_SANITIZED;

// ---------------------------------------------------------------------------
// canio.dll's imports (Windows): every call the library makes into the
// system's DLLs, counted by name.

#ifdef _WIN32

// Calls by import name, across loads of the library.
struct import_counter {
    std::string name;
    std::atomic<std::uint64_t> calls{0};
};
import_counter counters[512];
std::atomic<int> counter_count{0};

import_counter* counter_for(const char* name) {
    const int n = counter_count.load();
    for (int i = 0; i < n; ++i)
        if (counters[i].name == name) return &counters[i];
    if (n == static_cast<int>(std::size(counters))) return nullptr;
    counters[n].name = name;
    counter_count = n + 1;
    return &counters[n];
}

std::map<std::string, std::uint64_t> imports_now() {
    std::map<std::string, std::uint64_t> m;
    for (int i = 0; i < counter_count.load(); ++i) m[counters[i].name] = counters[i].calls.load();
    return m;
}

// The heap functions and the writes that replay-exit may stop a thread in
// are replaced by functions of this program (replacements below, in this
// order); main finds their counters before the library loads.
enum hook_id {
    hook_id_malloc, hook_id_calloc, hook_id_realloc, hook_id_strdup, hook_id_free, hook_id_heap_alloc,
    hook_id_heap_realloc, hook_id_heap_free, hook_id_fputs, hook_id_fputc, hook_id_fwrite, hook_id_vfprintf,
    hook_id_fprintf, hook_id_fflush, hook_id_write_file, hook_ids
};
import_counter* hook_counters[hook_ids];
#define COUNT_CALL(id) ++hook_counters[hook_id_##id]->calls

// replay-exit: the thread that stops at its next write, and the event that
// says it stopped.
std::atomic<DWORD> stopping_thread{0};
HANDLE stopped_event = nullptr;
std::atomic<bool> stopped_in_write{false};
const char* stopped_at = "";

void stop_here(const char* where) {
    if (stopping_thread.load() != GetCurrentThreadId()) return;
    stopped_at = where;
    stopped_in_write = true;
    SetEvent(stopped_event);
    for (;;) Sleep(INFINITE);
}

bool process_heap(HANDLE heap) { return heap == GetProcessHeap(); }

void* hook_malloc(std::size_t size) {
    COUNT_CALL(malloc);
    ++heap_allocations;
    if (heap_fails) return errno = ENOMEM, nullptr;
    return std::malloc(size);
}
void* hook_calloc(std::size_t count, std::size_t size) {
    COUNT_CALL(calloc);
    ++heap_allocations;
    if (heap_fails) return errno = ENOMEM, nullptr;
    return std::calloc(count, size);
}
void* hook_realloc(void* p, std::size_t size) {
    COUNT_CALL(realloc);
    ++heap_allocations;
    if (heap_fails) return errno = ENOMEM, nullptr;
    return std::realloc(p, size);
}
char* hook_strdup(const char* s) {
    COUNT_CALL(strdup);
    ++heap_allocations;
    if (heap_fails) return errno = ENOMEM, nullptr;
    return _strdup(s);
}
void hook_free(void* p) {
    COUNT_CALL(free);
    ++heap_frees;
    std::free(p);
}
LPVOID WINAPI hook_heap_alloc(HANDLE heap, DWORD flags, SIZE_T size) {
    COUNT_CALL(heap_alloc);
    if (process_heap(heap)) ++heap_allocations;
    return HeapAlloc(heap, flags, size);
}
LPVOID WINAPI hook_heap_realloc(HANDLE heap, DWORD flags, LPVOID p, SIZE_T size) {
    COUNT_CALL(heap_realloc);
    if (process_heap(heap)) ++heap_allocations;
    return HeapReAlloc(heap, flags, p, size);
}
BOOL WINAPI hook_heap_free(HANDLE heap, DWORD flags, LPVOID p) {
    COUNT_CALL(heap_free);
    if (process_heap(heap)) ++heap_frees;
    return HeapFree(heap, flags, p);
}
int hook_fputs(const char* s, FILE* f) {
    COUNT_CALL(fputs);
    stop_here("fputs");
    return std::fputs(s, f);
}
int hook_fputc(int ch, FILE* f) {
    COUNT_CALL(fputc);
    stop_here("fputc");
    return std::fputc(ch, f);
}
std::size_t hook_fwrite(const void* p, std::size_t size, std::size_t n, FILE* f) {
    COUNT_CALL(fwrite);
    stop_here("fwrite");
    return std::fwrite(p, size, n, f);
}
int hook_vfprintf(FILE* f, const char* format, va_list args) {
    COUNT_CALL(vfprintf);
    stop_here("vfprintf");
    return std::vfprintf(f, format, args);
}
int hook_fprintf(FILE* f, const char* format, ...) {
    COUNT_CALL(fprintf);
    stop_here("fprintf");
    va_list args;
    va_start(args, format);
    const int n = std::vfprintf(f, format, args);
    va_end(args);
    return n;
}
int hook_fflush(FILE* f) {
    COUNT_CALL(fflush);
    stop_here("fflush");
    return std::fflush(f);
}
BOOL WINAPI hook_write_file(HANDLE file, LPCVOID data, DWORD size, LPDWORD written, LPOVERLAPPED overlapped) {
    COUNT_CALL(write_file);
    stop_here("WriteFile");
    return WriteFile(file, data, size, written, overlapped);
}

struct replacement {
    const char* name;
    void* function;
};
const replacement replacements[hook_ids] = {
    {"malloc", reinterpret_cast<void*>(&hook_malloc)},
    {"calloc", reinterpret_cast<void*>(&hook_calloc)},
    {"realloc", reinterpret_cast<void*>(&hook_realloc)},
    {"_strdup", reinterpret_cast<void*>(&hook_strdup)},
    {"free", reinterpret_cast<void*>(&hook_free)},
    {"HeapAlloc", reinterpret_cast<void*>(&hook_heap_alloc)},
    {"HeapReAlloc", reinterpret_cast<void*>(&hook_heap_realloc)},
    {"HeapFree", reinterpret_cast<void*>(&hook_heap_free)},
    {"fputs", reinterpret_cast<void*>(&hook_fputs)},
    {"fputc", reinterpret_cast<void*>(&hook_fputc)},
    {"fwrite", reinterpret_cast<void*>(&hook_fwrite)},
    {"vfprintf", reinterpret_cast<void*>(&hook_vfprintf)},
    {"fprintf", reinterpret_cast<void*>(&hook_fprintf)},
    {"fflush", reinterpret_cast<void*>(&hook_fflush)},
    {"WriteFile", reinterpret_cast<void*>(&hook_write_file)},
};

// A counting thunk: increments the import's counter and jumps to the
// import. rax is free at a call in the Windows x64 convention.
void* make_thunk(import_counter* c, void* target) {
    static unsigned char* page = nullptr;
    static std::size_t used = 0;
    constexpr std::size_t page_size = 64 * 1024, thunk_size = 32;
    if (!page) page = static_cast<unsigned char*>(
                   VirtualAlloc(nullptr, page_size, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE));
    if (!page || used + thunk_size > page_size) return nullptr;
    unsigned char* t = page + used;
    used += thunk_size;
    const auto counter = reinterpret_cast<std::uint64_t>(&c->calls);
    const auto to = reinterpret_cast<std::uint64_t>(target);
    unsigned char code[] = {0x48, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0,   // mov rax, counter
                            0xf0, 0x48, 0xff, 0x00,               // lock inc qword [rax]
                            0x48, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0,   // mov rax, target
                            0xff, 0xe0};                          // jmp rax
    std::memcpy(code + 2, &counter, 8);
    std::memcpy(code + 16, &to, 8);
    std::memcpy(t, code, sizeof code);
    return t;
}

// Thunks by import, made once: the targets are the system DLLs' functions,
// the same at every load of the library.
std::map<std::string, void*> thunks;

// Points every import of `m` at a replacement or a counting thunk.
bool patch_imports(HMODULE m) {
    auto* base = reinterpret_cast<unsigned char*>(m);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (dir.VirtualAddress == 0) return false;
    for (auto* d = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); d->Name; ++d) {
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA64*>(
            base + (d->OriginalFirstThunk ? d->OriginalFirstThunk : d->FirstThunk));
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA64*>(base + d->FirstThunk);
        for (; names->u1.AddressOfData; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL64(names->u1.Ordinal)) continue;
            const char* name = reinterpret_cast<const char*>(
                reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData)->Name);
            void* to = nullptr;
            for (const replacement& r : replacements)
                if (std::strcmp(r.name, name) == 0) to = r.function;
            if (!to) {
                void*& thunk = thunks[name];
                if (!thunk) {
                    import_counter* c = counter_for(name);
                    if (!c) return false;
                    thunk = make_thunk(c, reinterpret_cast<void*>(slots->u1.Function));
                }
                to = thunk;
            }
            if (!to) return false;
            DWORD old = 0;
            if (!VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &old)) return false;
            slots->u1.Function = reinterpret_cast<ULONGLONG>(to);
            VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, old, &old);
        }
    }
    return true;
}

// Imports that take or wait for a lock.
bool takes_lock(const std::string& name) {
    static const char* const locks[] = {"EnterCriticalSection", "TryEnterCriticalSection", "WaitForSingleObject",
                                        "WaitForSingleObjectEx", "WaitForMultipleObjects", "AcquireSRWLockExclusive",
                                        "AcquireSRWLockShared", "InitOnceExecuteOnce", "InitOnceBeginInitialize",
                                        "SleepConditionVariableCS", "SleepConditionVariableSRW", "_lock"};
    return std::any_of(std::begin(locks), std::end(locks), [&](const char* l) { return name == l; });
}

// A crash ends the child at once with the exception's code, after one line
// that says where, without the system's debugger.
LONG WINAPI report_crash(EXCEPTION_POINTERS* e) {
    void* at = e->ExceptionRecord->ExceptionAddress;
    HMODULE m = nullptr;
    char name[MAX_PATH + 1] = "?";
    if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           static_cast<LPCSTR>(at), &m))
        GetModuleFileNameA(m, name, sizeof name);
    const char* base = std::strrchr(name, '\\');
    std::fprintf(stderr, "canio_lifecycle: exception 0x%lx at %s+0x%llx\n",
                 static_cast<unsigned long>(e->ExceptionRecord->ExceptionCode), base ? base + 1 : name,
                 static_cast<unsigned long long>(static_cast<char*>(at) - reinterpret_cast<char*>(m)));
    return EXCEPTION_EXECUTE_HANDLER;
}

#endif  // _WIN32

// ---------------------------------------------------------------------------
// The library, loaded at run time through canio-info's loader.

struct library {
    void* module = nullptr;
    std::string path;
    decltype(&canio_build_channel_list) build_channel_list = nullptr;
    decltype(&canio_get_channel) get_channel = nullptr;
    decltype(&canio_open_channel) open_channel = nullptr;
    decltype(&canio_close_channel) close_channel = nullptr;
    decltype(&canio_read_clock) read_clock = nullptr;
    decltype(&canio_get_rx_queue_level) get_rx_queue_level = nullptr;
    decltype(&canio_update_channel_entry) update_channel_entry = nullptr;
    decltype(&canio_build_app_info_list) build_app_info_list = nullptr;
    decltype(&canio_delete_app_info_list) delete_app_info_list = nullptr;
    decltype(&canio_is_channel_list_built) is_channel_list_built = nullptr;
    decltype(&canio_deallocate) deallocate = nullptr;

    template <class F>
    bool find(F* f, const char* name) {
        *f = reinterpret_cast<F>(canio_info::find_export(module, name));
        if (!*f) std::printf("  the library has no %s\n", name);
        return *f != nullptr;
    }

    // `patch`: (Windows) with the imports pointed at this program's counters.
    bool load(bool patch = true) {
        canio_info::text error;
        module = canio_info::load_library(path.c_str(), &error);
        if (!module) {
            std::printf("  %s does not load: %s\n", path.c_str(), error.c_str());
            return false;
        }
#ifdef _WIN32
        if (patch && !patch_imports(static_cast<HMODULE>(module))) {
            std::printf("  the import table of %s cannot be patched\n", path.c_str());
            return false;
        }
#else
        (void)patch;
#endif
        return find(&build_channel_list, "canio_build_channel_list") && find(&get_channel, "canio_get_channel") &&
               find(&open_channel, "canio_open_channel") && find(&close_channel, "canio_close_channel") &&
               find(&read_clock, "canio_read_clock") && find(&get_rx_queue_level, "canio_get_rx_queue_level") &&
               find(&update_channel_entry, "canio_update_channel_entry") &&
               find(&build_app_info_list, "canio_build_app_info_list") &&
               find(&delete_app_info_list, "canio_delete_app_info_list") &&
               find(&is_channel_list_built, "canio_is_channel_list_built") && find(&deallocate, "canio_deallocate");
    }

    void unload() {
        canio_info::unload_library(module);
        module = nullptr;
    }

    // Whether the library is still in the process.
    bool still_loaded() const { return canio_info::library_loaded(path.c_str()); }
};

// ---------------------------------------------------------------------------
// Processes and files.

void set_variable(const char* name, const std::string* value) {
#ifdef _WIN32
    SetEnvironmentVariableA(name, value ? value->c_str() : nullptr);
#else
    if (value) setenv(name, value->c_str(), 1);
    else unsetenv(name);
#endif
}

// The program's path, for its copies.
std::string self_path() {
#ifdef _WIN32
    char self[MAX_PATH + 1];
    const DWORD n = GetModuleFileNameA(nullptr, self, sizeof self);
    return n == 0 || n >= sizeof self ? std::string() : std::string(self, n);
#else
    return "/proc/self/exe";
#endif
}

// Runs this program with `arguments` in the current environment and says
// how it ended: empty for status 0, else the status, the signal or "hung"
// when it did not end within `seconds` (it is then ended).
std::string run_copy(const std::vector<std::string>& arguments, int seconds = 120) {
    const std::string self = self_path();
#ifdef _WIN32
    std::string line = "\"" + self + "\"";
    for (const std::string& a : arguments) line += " \"" + a + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION info{};
    std::fflush(stdout);
    if (!CreateProcessA(self.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info))
        return "not started";
    CloseHandle(info.hThread);
    std::string end;
    if (WaitForSingleObject(info.hProcess, static_cast<DWORD>(seconds) * 1000) != WAIT_OBJECT_0) {
        TerminateProcess(info.hProcess, 1);
        WaitForSingleObject(info.hProcess, INFINITE);
        end = "hung";
    } else {
        DWORD code = 1;
        GetExitCodeProcess(info.hProcess, &code);
        if (code != 0) {
            char text[32];
            std::snprintf(text, sizeof text, code > 0xffff ? "status 0x%lx" : "status %lu",
                          static_cast<unsigned long>(code));
            end = text;
        }
    }
    CloseHandle(info.hProcess);
    return end;
#else
    std::vector<std::string> words{self};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    std::fflush(stdout);
    pid_t pid = 0;
    if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return "not started";
    int status = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (done < 0) return "lost";
        if (std::chrono::steady_clock::now() > until) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return "hung";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
    return WEXITSTATUS(status) == 0 ? std::string() : "status " + std::to_string(WEXITSTATUS(status));
#endif
}

// A folder of this run's own for recordings and counts.
std::string scratch_folder() {
#ifdef _WIN32
    char temp[MAX_PATH + 1];
    const DWORD n = GetTempPathA(sizeof temp, temp);
    if (n == 0 || n >= sizeof temp) return std::string();
    std::string dir = std::string(temp, n) + "canio_lifecycle_" + std::to_string(GetCurrentProcessId());
    return CreateDirectoryA(dir.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS ? dir + "\\"
                                                                                             : std::string();
#else
    char dir[] = "/tmp/canio_lifecycle_XXXXXX";
    return mkdtemp(dir) ? std::string(dir) + "/" : std::string();
#endif
}

bool exists(const std::string& path) { return std::ifstream(path, std::ios::binary).good(); }

bool copy_file(const std::string& from, const std::string& to) {
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary);
    out << in.rdbuf();
    return in.good() && out.good();
}

void remove_files(const std::string& dir, const std::vector<std::string>& names) {
    for (const std::string& n : names) std::remove((dir + n).c_str());
#ifdef _WIN32
    RemoveDirectoryA(dir.c_str());
#else
    rmdir(dir.c_str());
#endif
}

// ---------------------------------------------------------------------------
// The host's steps, counted (the child mode "host").

const char* const step_names[] = {"build", "open", "request", "close", "unload"};
constexpr int step_count = static_cast<int>(std::size(step_names));

int step_index(const std::string& name) {
    for (int i = 0; i < step_count; ++i)
        if (name == step_names[i]) return i;
    return -1;
}

struct step_counts {
    heap_counts heap;
    std::uint64_t locks = 0;
    std::string imports;  // Windows: every imported call but the heap's, by name
};

// What one step made, from the counters before and after it.
struct step_meter {
#ifdef _WIN32
    std::map<std::string, std::uint64_t> imports = imports_now();
#endif
    heap_counts heap = heap_now();

    step_counts since() const {
        step_counts c;
        const heap_counts h = heap_now();
        c.heap = {h.allocations - heap.allocations, h.frees - heap.frees};
#ifdef _WIN32
        static const char* const heap_names[] = {"malloc", "calloc", "realloc", "_strdup", "free"};
        for (const auto& [name, calls] : imports_now()) {
            const auto before = imports.find(name);
            const std::uint64_t n = calls - (before == imports.end() ? 0 : before->second);
            if (n == 0 ||
                std::any_of(std::begin(heap_names), std::end(heap_names), [&](const char* heap_name) { return name == heap_name; }))
                continue;
            if (takes_lock(name)) c.locks += n;
            c.imports += (c.imports.empty() ? "" : ", ") + name + " " + std::to_string(n);
        }
#endif
        return c;
    }
};

std::string describe(const step_counts& c) {
    std::string s = "heap " + std::to_string(c.heap.allocations) + " allocations, " +
                    std::to_string(c.heap.frees) + " frees";
#ifdef _WIN32
    s += "; other imports: " + (c.imports.empty() ? std::string("none") : c.imports);
#endif
    return s;
}

// Loads the library, builds the table, opens channel 0, reads its clock,
// closes it and unloads, counting each step; the heap fails from step
// `fail_from` on (step_count: never). Writes "step allocations frees locks"
// lines to `counts_file` when one is named.
int host(library& lib, int fail_from, const std::string& counts_file) {
    if (!lib.load()) return 1;
    std::string summary;
    canio_channel_entry record{};
    canio_handle handle = 0;
    for (int step = 0; step < step_count; ++step) {
        const step_meter meter;
        heap_fails = step >= fail_from;
        counting = true;
        long result = 0;
        switch (step) {
        case 0: result = lib.build_channel_list(); break;
        case 1:
            if (const canio_channel_entry* r = lib.get_channel(0)) record = *r;
            result = lib.open_channel(&record, 0);
            handle = record.handle;
            break;
        case 2: {
            std::uint32_t clock = 0;
            result = lib.read_clock(handle, &clock);
            break;
        }
        case 3: result = lib.close_channel(&record); break;
        case 4: lib.unload(); break;
        }
        counting = false;
        heap_fails = false;
        const step_counts c = meter.since();
        if (step == 3) lib.deallocate();  // the name lists are the host's to free, uncounted
        std::printf("    %-8s %s%s\n", (std::string(step_names[step]) + ":").c_str(),
                    step == 4 ? "" : ("returned " + std::to_string(result) + ", ").c_str(), describe(c).c_str());
        summary += std::string(step_names[step]) + " " + std::to_string(c.heap.allocations) + " " +
                   std::to_string(c.heap.frees) + " " + std::to_string(c.locks) + "\n";
    }
    if (!counts_file.empty()) std::ofstream(counts_file) << summary;
    return 0;
}

#ifdef _WIN32
// Loads a DLL of the runtimes alone and counts its unload, as host() does.
int runtime_unload_child(const std::string& path, const std::string& counts_file) {
    canio_info::text error;
    void* module = canio_info::load_library(path.c_str(), &error);
    if (!module || !patch_imports(static_cast<HMODULE>(module))) {
        std::printf("  %s does not load%s%s\n", path.c_str(), error.empty() ? "" : ": ", error.c_str());
        return 1;
    }
    const step_meter meter;
    counting = true;
    canio_info::unload_library(module);
    counting = false;
    const step_counts c = meter.since();
    std::printf("    unload:  %s\n", describe(c).c_str());
    std::ofstream(counts_file) << "unload " << c.heap.allocations << " " << c.heap.frees << " " << c.locks << "\n";
    return 0;
}
#endif

// Reads what a "host" child wrote.
std::map<std::string, step_counts> read_counts(const std::string& file) {
    std::map<std::string, step_counts> m;
    std::ifstream in(file);
    std::string step;
    step_counts c;
    while (in >> step >> c.heap.allocations >> c.heap.frees >> c.locks) m[step] = c;
    return m;
}

// ---------------------------------------------------------------------------
// The parent modes.

struct checks {
    bool passed = true;
    void expect(bool held, const std::string& what) {
        std::printf("  %s: %s\n", held ? "ok" : "FAILED", what.c_str());
        passed = passed && held;
    }
    int status() const { return passed ? 0 : 1; }
};

// A run of the "host" child with CANIO_TRACE and CANIO_REPLAY as given.
std::string run_host(const std::string& lib, const std::string& title, const std::string* trace,
                     const std::string* replay, const std::vector<std::string>& extra = {}) {
    std::printf("  %s:\n", title.c_str());
    set_variable("CANIO_TRACE", trace);
    set_variable("CANIO_REPLAY", replay);
    std::vector<std::string> args{lib, "host"};
    args.insert(args.end(), extra.begin(), extra.end());
    const std::string end = run_copy(args);
    set_variable("CANIO_TRACE", nullptr);
    set_variable("CANIO_REPLAY", nullptr);
    return end;
}

std::string ended(const std::string& end) { return end.empty() ? "ended with status 0" : "ended: " + end; }

// `untraced_only`: without the traced and replayed cases.
int unload_mode(const std::string& lib, const std::string& dir, bool untraced_only, [[maybe_unused]] const std::string& runtime) {
    checks c;
    std::printf("unload: the host's steps with what each made, and unload with the heap failing\n");
    const std::string counts = dir + "untraced.txt", recording = dir + "recording.jsonl";
    std::string end = run_host(lib, "no variable set", nullptr, nullptr, {"--counts", counts});
    c.expect(end.empty(), "the untraced host " + ended(end));
    const auto untraced = read_counts(counts);
#ifdef _WIN32
    // What the runtimes do as a DLL of theirs unloads (they free their table
    // of exit functions and take their own locks to run it) is the least
    // any DLL linked with them does.
    step_counts least;
    if (!runtime.empty()) {
        const std::string runtime_counts = dir + "runtime.txt";
        std::printf("  the runtimes alone (%s):\n", runtime.c_str());
        end = run_copy({runtime, "runtime-unload", runtime_counts});
        c.expect(end.empty(), "the runtimes' DLL " + ended(end));
        const auto r = read_counts(runtime_counts);
        if (r.count("unload")) least = r.at("unload");
    }
    const auto u = untraced.find("unload");
    c.expect(u != untraced.end() && u->second.heap.allocations == least.heap.allocations &&
                 u->second.heap.frees == least.heap.frees,
             "with no variable set, unload makes no heap call of its own (the runtimes': " +
                 std::to_string(least.heap.allocations) + " allocations, " + std::to_string(least.heap.frees) +
                 " frees)");
    c.expect(u != untraced.end() && u->second.locks == least.locks,
             "with no variable set, unload takes no lock of its own (the runtimes': " + std::to_string(least.locks) +
                 ")");
#else
    std::printf("  (on Linux dlclose's own heap calls are the dynamic loader's: unload is not checked)\n");
#endif
    end = run_host(lib, "traced into " + recording + " (the recording of the cases below)", &recording, nullptr);
    c.expect(end.empty(), "the traced host " + ended(end));
    // The child writes its counts after the unload: a host that ended inside
    // it, whatever its status, wrote none.
    const std::string reached = dir + "failing.txt";
    for (const char* from : {"build", "unload"})
        for (int kind = 0; kind < (untraced_only ? 1 : 3); ++kind) {
            const char* names[] = {"untraced", "traced", "replayed"};
            const std::string trace = dir + "failing.jsonl";
            std::remove(reached.c_str());
            end = run_host(lib, std::string(names[kind]) + ", every heap call failing from " + from + " on",
                           kind == 1 ? &trace : nullptr, kind == 2 ? &recording : nullptr,
                           {"--fail-from", from, "--counts", reached});
            if (end.empty() && read_counts(reached).count("unload") == 0) end = "before the end of its steps";
            c.expect(end.empty(), std::string("the ") + names[kind] + " host with the heap failing from " + from +
                                      " on " + ended(end));
        }
    remove_files(dir, {"untraced.txt", "recording.jsonl", "failing.jsonl", "failing.txt"});
    return c.status();
}

int traced_heap_mode(const std::string& lib, const std::string& dir) {
    checks c;
    std::printf("traced-heap: the heap calls of the host's steps, untraced and traced\n");
    const std::string untraced_file = dir + "untraced.txt", traced_file = dir + "traced.txt",
                      recording = dir + "recording.jsonl";
    std::string end = run_host(lib, "no variable set", nullptr, nullptr, {"--counts", untraced_file});
    c.expect(end.empty(), "the untraced host " + ended(end));
    end = run_host(lib, "traced", &recording, nullptr, {"--counts", traced_file});
    c.expect(end.empty(), "the traced host " + ended(end));
    const auto untraced = read_counts(untraced_file), traced = read_counts(traced_file);
    for (const char* step : {"build", "open", "request", "close"}) {
        const auto u = untraced.find(step), t = traced.find(step);
        const bool both = u != untraced.end() && t != traced.end();
        const std::string numbers =
            both ? std::to_string(u->second.heap.allocations) + "/" + std::to_string(u->second.heap.frees) +
                       " untraced, " + std::to_string(t->second.heap.allocations) + "/" +
                       std::to_string(t->second.heap.frees) + " traced"
                 : "no counts";
        c.expect(both && u->second.heap.allocations == t->second.heap.allocations &&
                     u->second.heap.frees == t->second.heap.frees,
                 std::string(step) + ": the same heap calls traced as untraced (allocations/frees: " + numbers + ")");
    }
    remove_files(dir, {"untraced.txt", "traced.txt", "recording.jsonl"});
    return c.status();
}

// The child of "reload": load, a call, unload; then the library must be
// gone and load again fresh.
int reload_child(library& lib) {
    checks c;
    if (!lib.load()) return 1;
    const int built = lib.build_channel_list();
    std::printf("    canio_build_channel_list returned %d, canio_is_channel_list_built %d\n", built,
                lib.is_channel_list_built());
    lib.deallocate();  // the name lists are the host's to free
    lib.unload();
    const bool stayed = lib.still_loaded();
    c.expect(!stayed, "after the unload the library is no longer in the process");
    if (!lib.load()) return 1;
    const int fresh = lib.is_channel_list_built();
    c.expect(fresh == 0, "loaded again, it is a fresh library: canio_is_channel_list_built " + std::to_string(fresh));
    lib.unload();
    return c.status();
}

int reload_mode(const std::string& lib, const std::string& dir) {
    checks c;
    std::printf("reload: unload after a call, then load again\n");
    const std::string trace = dir + "reload.jsonl";
    for (int traced = 0; traced < 2; ++traced) {
        std::printf("  %s:\n", traced ? "traced" : "no variable set");
        set_variable("CANIO_TRACE", traced ? &trace : nullptr);
        const std::string end = run_copy({lib, "reload-child"});
        set_variable("CANIO_TRACE", nullptr);
        c.expect(end.empty(), std::string(traced ? "traced" : "untraced") + ": " + ended(end));
    }
    remove_files(dir, {"reload.jsonl"});
    return c.status();
}

// The child of "lazy-replay": CANIO_REPLAY names `named`, which does not
// exist as the library loads; the recording is put there afterwards, and
// the table must come from it.
int lazy_child(library& lib, const std::string& recording, const std::string& named) {
    checks c;
    c.expect(!exists(named), "the recording is not there as the library loads");
    if (!lib.load()) return 1;
    c.expect(!exists(named), "LoadLibrary/dlopen returned without making it");
    c.expect(copy_file(recording, named), "the recording is put in place after the load");
    const step_meter meter;
    counting = true;
    const int built = lib.build_channel_list();
    counting = false;
    int channels = 0;
    while (lib.get_channel(channels)) ++channels;
    std::printf("    canio_build_channel_list returned %d, %d channels; %s\n", built, channels,
                describe(meter.since()).c_str());
    c.expect(built == CANIO_OK && channels > 0, "the first call is served from the recording");
#ifdef _WIN32
    // Live, discovery reads the registry and asks the devices.
    const std::string imports = meter.since().imports;
    c.expect(imports.find("DeviceIoControl") == std::string::npos && imports.find("RegOpenKeyExA") == std::string::npos,
             "none of it reached the system's registry or devices");
#endif
    lib.deallocate();
    lib.unload();
    return c.status();
}

int lazy_replay_mode(const std::string& lib, const std::string& dir) {
    checks c;
    std::printf("lazy-replay: CANIO_REPLAY names a file that is made after the library loads\n");
    const std::string recording = dir + "recording.jsonl", named = dir + "later.jsonl";
    std::string end = run_host(lib, "traced (the recording)", &recording, nullptr);
    c.expect(end.empty() && exists(recording), "the recording was made");
    std::printf("  replayed from %s, made after the load:\n", named.c_str());
    set_variable("CANIO_REPLAY", &named);
#ifndef _WIN32
    // Live, the empty machine has no card: a table can only come from the
    // recording.
    const std::string one = "1";
    set_variable("CANIO_STANDIN_EMPTY", &one);
#endif
    end = run_copy({lib, "lazy-child", recording, named});
    set_variable("CANIO_REPLAY", nullptr);
    set_variable("CANIO_STANDIN_EMPTY", nullptr);
    c.expect(end.empty(), "the replayed host " + ended(end));
    remove_files(dir, {"recording.jsonl", "later.jsonl"});
    return c.status();
}

#ifdef _WIN32
// The child of "replay-exit": under replay, a second thread makes a call
// the recording does not have; the thread is stopped at its first write
// (replay's report of the mismatch), and main ends the process.
int replay_exit_child(library& lib) {
    if (!lib.load()) return 1;
    const int built = lib.build_channel_list();
    std::printf("    replayed canio_build_channel_list returned %d\n", built);
    stopped_event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::thread worker([&] {
        stopping_thread = GetCurrentThreadId();
        // The recording goes on with canio_open_channel on channel 0: a second
        // build differs from it.
        lib.build_channel_list();
        lib.build_channel_list();
        stopping_thread = 0;
        SetEvent(stopped_event);
    });
    WaitForSingleObject(stopped_event, 30000);
    std::printf("    the second thread %s; ExitProcess\n",
                stopped_in_write ? (std::string("is stopped in ") + stopped_at + " inside the library").c_str()
                                 : "made its calls without writing");
    std::fflush(stdout);
    ExitProcess(0);
}

int replay_exit_mode(const std::string& lib, const std::string& dir) {
    checks c;
    std::printf("replay-exit: ExitProcess while a thread is stopped inside a replayed call\n");
    const std::string recording = dir + "recording.jsonl";
    std::string end = run_host(lib, "traced (the recording)", &recording, nullptr);
    c.expect(end.empty() && exists(recording), "the recording was made");
    std::printf("  replayed:\n");
    set_variable("CANIO_REPLAY", &recording);
    end = run_copy({lib, "replay-exit-child"}, 20);
    set_variable("CANIO_REPLAY", nullptr);
    c.expect(end.empty(), "the process " + ended(end));
    remove_files(dir, {"recording.jsonl"});
    return c.status();
}
#endif

// ---------------------------------------------------------------------------
// Many loads and unloads.

struct heap_busy {
    std::uint64_t bytes = 0;
    std::int64_t blocks = 0;
    bool operator==(const heap_busy&) const = default;
};

std::string describe(const heap_busy& h) {
    return std::to_string(h.bytes) + " bytes in " + std::to_string(h.blocks) + " blocks";
}

// What the process's heaps hold. Windows: every heap of the process walked
// (the process heap, the C runtime's, the library's own while it is
// loaded). Linux: the C library's busy bytes, and the blocks handed out
// less those given back since counting began.
heap_busy heap_busy_now() {
    heap_busy h;
#ifdef _WIN32
    HANDLE heaps[256];
    const DWORD n = std::min<DWORD>(GetProcessHeaps(static_cast<DWORD>(std::size(heaps)), heaps), 256);
    for (DWORD i = 0; i < n; ++i) {
        if (!HeapLock(heaps[i])) continue;
        PROCESS_HEAP_ENTRY e{};
        while (HeapWalk(heaps[i], &e))
            if (e.wFlags & PROCESS_HEAP_ENTRY_BUSY) h.bytes += e.cbData, ++h.blocks;
        HeapUnlock(heaps[i]);
    }
#else
    const struct mallinfo2 m = mallinfo2();
    h.bytes = m.uordblks + m.hblkhd;
    h.blocks = heap_blocks.load();
#endif
    return h;
}

// What the process holds of the system (Linux; zeros on Windows): its open
// descriptors, its mappings (the lines of /proc/self/maps) and its resident
// memory. Read without the C heap's counters.
struct process_use {
    long long descriptors = 0, mappings = 0, mapped_kb = 0, resident_kb = 0;
};

process_use process_use_now() {
    process_use u;
#ifndef _WIN32
    const bool was = counting.exchange(false);
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d)) ++u.descriptors;
        closedir(d);
        u.descriptors -= 3;  // ".", ".." and the listing's own
    }
    char buffer[4096];
    if (int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC); fd >= 0) {
        for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) u.mappings += std::count(buffer, buffer + n, '\n');
        close(fd);
    }
    if (int fd = open("/proc/self/statm", O_RDONLY | O_CLOEXEC); fd >= 0) {
        const ssize_t n = read(fd, buffer, sizeof buffer - 1);
        close(fd);
        long long pages = 0, resident = 0;
        buffer[n > 0 ? n : 0] = 0;
        if (std::sscanf(buffer, "%lld %lld", &pages, &resident) == 2) {
            u.mapped_kb = pages * (sysconf(_SC_PAGESIZE) / 1024);
            u.resident_kb = resident * (sysconf(_SC_PAGESIZE) / 1024);
        }
    }
    counting = was;
#endif
    return u;
}

[[maybe_unused]] std::string describe(const process_use& u) {
    return std::to_string(u.descriptors) + " descriptors, " + std::to_string(u.mappings) + " mappings of " +
           std::to_string(u.mapped_kb) + " KB, " + std::to_string(u.resident_kb) + " KB resident";
}

// The child of "cycles": `cycles` loads of the library, each with a call
// that reaches the system and the freeing of the name lists it made (with
// `bare` none: a DLL of the runtime alone), and unloads; writes the heap
// before the first load, after the first unload and after the last to
// `counts_file`.
int cycles_child(library& lib, int cycles, bool bare, const std::string& counts_file) {
#ifdef _WIN32
    // As in a host, the system DLLs that canio.dll imports are loaded
    // already (wine unloads advapi32 with it otherwise, and keeps some 600
    // bytes of its own each time).
    canio_info::text reason;
    canio_info::load_library("advapi32.dll", &reason);
#else
    // As in a host, the C library has read the time zone (it keeps it from
    // its first read on: the first trace's session line reads it).
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
#endif
    counting = true;
    const heap_busy before = heap_busy_now();
    const process_use used_before = process_use_now();
    heap_busy first;
    process_use used_first;
    for (int i = 0; i < cycles; ++i) {
        if (bare) {
            canio_info::text error;
            void* module = canio_info::load_library(lib.path.c_str(), &error);
            if (!module) return 1;
            canio_info::unload_library(module);
        } else {
            if (!lib.load(false)) return 1;
            lib.build_channel_list();
            lib.deallocate();  // the name lists are the host's to free
            lib.unload();
        }
        if (i == 0) {
            first = heap_busy_now();
            used_first = process_use_now();
#ifndef _WIN32
            // Replay's summary at each unload is shown once.
            if (const int quiet = open("/dev/null", O_WRONLY | O_CLOEXEC); quiet >= 0) {
                dup2(quiet, STDERR_FILENO);
                close(quiet);
            }
#endif
        }
    }
    const heap_busy after = heap_busy_now();
    const process_use used_after = process_use_now();
    counting = false;
    std::ofstream out(counts_file);
    out << before.bytes << " " << before.blocks << " " << first.bytes << " " << first.blocks << " " << after.bytes
        << " " << after.blocks << "\n";
    for (const process_use& u : {used_before, used_first, used_after})
        out << u.descriptors << " " << u.mappings << " " << u.mapped_kb << " " << u.resident_kb << "\n";
    return 0;
}

// Runs a "cycles" child; false when it failed or wrote nothing.
bool run_cycles(const std::string& lib, int cycles, bool bare, const std::string& file, heap_busy (&h)[3],
                process_use (&u)[3]) {
    std::remove(file.c_str());
#ifndef _WIN32
    // The C library's per-thread cache of freed blocks counts as busy: off,
    // a block given back is free in the count at once.
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    const std::string was = tunables ? tunables : "", off = "glibc.malloc.tcache_count=0";
    set_variable("GLIBC_TUNABLES", &off);
#endif
    const std::string end = run_copy({lib, "cycles-child", std::to_string(cycles), bare ? "bare" : "calls", file}, 600);
#ifndef _WIN32
    set_variable("GLIBC_TUNABLES", tunables ? &was : nullptr);
#endif
    std::ifstream in(file);
    for (heap_busy& each : h) in >> each.bytes >> each.blocks;
    for (process_use& each : u) in >> each.descriptors >> each.mappings >> each.mapped_kb >> each.resident_kb;
    if (!end.empty()) std::printf("    the host %s\n", ended(end).c_str());
    return end.empty() && !in.fail();
}

// `runtime`: a library of the runtimes alone, whose cycles leave what the
// system's loader and the C runtime keep of any library.
int cycles_mode(const std::string& lib, const std::string& dir, int cycles, const std::string& runtime) {
    checks c;
    std::printf("cycles: %d loads and unloads, each with canio_build_channel_list and canio_deallocate, the "
                "heap measured around them\n",
                cycles);
    const std::string recording = dir + "recording.jsonl", trace = dir + "cycles.jsonl", counts = dir + "cycles.txt";
    std::string end = run_host(lib, "traced (the recording)", &recording, nullptr);
    c.expect(end.empty() && exists(recording), "the recording was made");
    heap_busy h[3], r[3];
    process_use u[3], ru[3];
    std::printf("  the runtime alone (%s):\n", runtime.c_str());
    const bool baseline = !runtime.empty() && run_cycles(runtime, cycles, true, counts, r, ru);
    c.expect(baseline, "the runtime's library loads and unloads");
    if (!baseline) return c.status();
    // What any library's cycles leave: the loader's (the heap's differences
    // compare exactly in unsigned arithmetic).
    const heap_busy loader_first = {r[1].bytes - r[0].bytes, r[1].blocks - r[0].blocks},
                    loader_after = {r[2].bytes - r[1].bytes, r[2].blocks - r[1].blocks};
    std::printf("    its first load leaves %s, the next %d %s\n", describe(loader_first).c_str(), cycles - 1,
                loader_after == heap_busy{} ? "nothing more" : (describe(loader_after) + " more").c_str());
#ifndef _WIN32
    std::printf("    before the first load %s; after the first unload %s; after the last %s\n",
                describe(ru[0]).c_str(), describe(ru[1]).c_str(), describe(ru[2]).c_str());
#endif
    const std::string rules = "open=\\\\.\\vcan1.info,error=ERROR_FILE_NOT_FOUND";  // card 1 missing
    struct variant {
        const char* name;
        const std::string* value;
    };
    const variant variants[] = {
        {nullptr, nullptr}, {"CANIO_TRACE", &trace}, {"CANIO_REPLAY", &recording}, {"CANIO_FAULTS", &rules}};
    for (const variant& v : variants) {
        const std::string name = v.name ? v.name : "no variable set";
        std::printf("  %s, %d cycles:\n", name.c_str(), cycles);
        if (v.name) set_variable(v.name, v.value);
        const bool ran = run_cycles(lib, cycles, false, counts, h, u);
        if (v.name) set_variable(v.name, nullptr);
        c.expect(ran, name + ": the host made its cycles");
        std::printf("    heap before the first load %s; after the first unload %s; after the last %s\n",
                    describe(h[0]).c_str(), describe(h[1]).c_str(), describe(h[2]).c_str());
        if (!ran) continue;
        c.expect(h[1].bytes - h[0].bytes == loader_first.bytes && h[1].blocks - h[0].blocks == loader_first.blocks,
                 name + ": the first load and unload leave what the system's loader keeps of any library");
        c.expect(h[2].bytes - h[1].bytes == loader_after.bytes && h[2].blocks - h[1].blocks == loader_after.blocks,
                 name + ": the " + std::to_string(cycles - 1) + " cycles after it leave no more than theirs");
#ifndef _WIN32
        std::printf("    before the first load %s; after the first unload %s; after the last %s\n",
                    describe(u[0]).c_str(), describe(u[1]).c_str(), describe(u[2]).c_str());
        c.expect(u[1].descriptors == u[0].descriptors && u[2].descriptors == u[0].descriptors,
                 name + ": no descriptor is left open (" + std::to_string(u[0].descriptors) + " before, " +
                     std::to_string(u[2].descriptors) + " after)");
        c.expect(u[2].mappings == u[0].mappings && u[2].mapped_kb == u[0].mapped_kb,
                 name + ": no mapping is left (" + std::to_string(u[0].mappings) + " mappings of " +
                     std::to_string(u[0].mapped_kb) + " KB before, " + std::to_string(u[2].mappings) + " of " +
                     std::to_string(u[2].mapped_kb) + " KB after)");
        // Resident memory counts the pages of the C and C++ libraries that
        // the library's code first touched, which stay: the growth is held
        // to the runtime's own, within 1 MiB (a trace file's buffer left
        // mapped was 200 KB resident a cycle).
        constexpr long long slack_kb = 1024;
        const long long resident_kb = u[2].resident_kb - u[0].resident_kb,
                        runtime_kb = ru[2].resident_kb - ru[0].resident_kb;
        c.expect(resident_kb <= runtime_kb + slack_kb,
                 name + ": resident memory grows no more than the runtime's, within 1 MiB (" +
                     std::to_string(resident_kb) + " KB, the runtime's " + std::to_string(runtime_kb) + " KB)");
#endif
    }
    remove_files(dir, {"recording.jsonl", "cycles.jsonl", "cycles.txt"});
    return c.status();
}

// ---------------------------------------------------------------------------
// exit() during calls.

std::atomic<std::uint64_t> rounds{0};
std::atomic<int> threads_begun{0};
int thread_total = 0;

// The host's exit handler, registered before the library loads and so run
// after the library's own: it lets every thread make a few more rounds (or
// gives up after two seconds), as a handler that waits for its threads'
// current work does.
void let_threads_run() {
    const std::uint64_t target = rounds.load() + 4 * static_cast<std::uint64_t>(thread_total);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (rounds.load() < target && std::chrono::steady_clock::now() < until) std::this_thread::yield();
}

int exit_child(library& lib, bool with_handler) {
    if (with_handler) std::atexit(let_threads_run);
    if (!lib.load() || lib.build_channel_list() != CANIO_OK) return 1;
    std::vector<canio_channel_entry> records;
    while (const canio_channel_entry* r = lib.get_channel(static_cast<std::int32_t>(records.size())))
        records.push_back(*r);
    thread_total = static_cast<int>(records.size()) + 1;
    // Each worker opens, asks and closes an instance of its own channel; one
    // more thread refreshes the table and the application list.
    for (canio_channel_entry& record : records)
        std::thread([&lib, record]() mutable {
            for (bool first = true;; first = false) {
                if (lib.open_channel(&record, 0) == CANIO_OK) {
                    std::uint32_t clock = 0;
                    lib.read_clock(record.handle, &clock);
                    lib.get_rx_queue_level(record.handle);
                    lib.close_channel(&record);
                }
                ++rounds;
                if (first) ++threads_begun;
            }
        }).detach();
    std::thread([&lib, n = records.size()] {
        for (bool first = true;; first = false) {
            lib.build_channel_list();
            for (std::uint32_t i = 0; i < n; ++i) lib.update_channel_entry(i);
            lib.delete_app_info_list(lib.build_app_info_list());
            ++rounds;
            if (first) ++threads_begun;
        }
    }).detach();
    while (threads_begun.load() < thread_total) std::this_thread::yield();
    std::exit(0);
}

int exit_mode(const std::string& lib, int runs) {
    checks c;
    std::printf("exit: exit() from main while threads open, ask, close and refresh\n");
    for (int with_handler = 0; with_handler < 2; ++with_handler) {
        std::map<std::string, int> ends;
        int bad = 0;
        for (int run = 0; run < runs; ++run) {
            const std::string end = run_copy({lib, "exit-child", with_handler ? "handler" : "plain"}, 60);
            if (!end.empty()) ++bad, ++ends[end];
        }
        std::string how;
        for (const auto& [end, n] : ends) how += (how.empty() ? " (" : ", ") + end + ": " + std::to_string(n);
        c.expect(bad == 0, std::to_string(bad) + " of " + std::to_string(runs) + " runs " +
                               (with_handler ? "with an exit handler that lets the threads run on"
                                             : "with a plain exit()") +
                               " did not end with status 0" + how + (how.empty() ? "" : ")"));
    }
    return c.status();
}

}  // namespace

int main(int argc, char** argv) {
    // Each line at once: a child that crashes loses none (msvcrt has no line buffering).
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    if (argc < 3) {
        std::fputs("usage: canio_lifecycle LIBRARY unload [untraced]|traced-heap|reload|lazy-replay|replay-exit|exit [RUNS]|cycles [N]\n",
                   stderr);
        return 2;
    }
#ifdef _WIN32
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    SetUnhandledExceptionFilter(report_crash);
    for (int i = 0; i < hook_ids; ++i) hook_counters[i] = counter_for(replacements[i].name);
#endif
    library lib;
    lib.path = argv[1];
    const std::string mode = argv[2];

    // The children.
    if (mode == "host") {
        int fail_from = step_count;
        std::string counts;
        for (int i = 3; i + 1 < argc; i += 2) {
            if (std::strcmp(argv[i], "--fail-from") == 0) fail_from = step_index(argv[i + 1]);
            else if (std::strcmp(argv[i], "--counts") == 0) counts = argv[i + 1];
        }
        return fail_from < 0 ? 2 : host(lib, fail_from, counts);
    }
    if (mode == "reload-child") return reload_child(lib);
    if (mode == "lazy-child" && argc == 5) return lazy_child(lib, argv[3], argv[4]);
#ifdef _WIN32
    if (mode == "replay-exit-child") return replay_exit_child(lib);
    if (mode == "runtime-unload" && argc == 4) return runtime_unload_child(lib.path, argv[3]);
#endif
    if (mode == "exit-child" && argc == 4) return exit_child(lib, std::strcmp(argv[3], "handler") == 0);
    if (mode == "cycles-child" && argc == 6)
        return cycles_child(lib, std::atoi(argv[3]), std::strcmp(argv[4], "bare") == 0, argv[5]);

    if (mode == "exit") return exit_mode(lib.path, argc > 3 ? std::atoi(argv[3]) : 20);
    if ((mode == "unload" || mode == "traced-heap" || mode == "cycles") && !heap_counted) {
        std::printf("%s: skipped: the heap is counted without a sanitizer only\n", mode.c_str());
        return skipped;
    }
    const std::string dir = scratch_folder();
    if (dir.empty()) {
        std::fputs("canio_lifecycle: no scratch folder\n", stderr);
        return 1;
    }
    if (mode == "unload") {
        bool untraced_only = false;
        std::string runtime;
        for (int i = 3; i < argc; ++i) {
            if (std::strcmp(argv[i], "untraced") == 0) untraced_only = true;
            else if (std::strcmp(argv[i], "--runtime") == 0 && i + 1 < argc) runtime = argv[++i];
        }
        return unload_mode(lib.path, dir, untraced_only, runtime);
    }
    if (mode == "traced-heap") return traced_heap_mode(lib.path, dir);
    if (mode == "reload") return reload_mode(lib.path, dir);
    if (mode == "lazy-replay") return lazy_replay_mode(lib.path, dir);
    if (mode == "cycles") {
        // The count, when given, is the first argument after the mode.
        const bool counted = argc > 3 && argv[3][0] >= '0' && argv[3][0] <= '9';
        std::string runtime;
        for (int i = 3; i + 1 < argc; ++i)
            if (std::strcmp(argv[i], "--runtime") == 0) runtime = argv[i + 1];
        return cycles_mode(lib.path, dir, counted ? std::atoi(argv[3]) : 1000, runtime);
    }
#ifdef _WIN32
    if (mode == "replay-exit") return replay_exit_mode(lib.path, dir);
#endif
    std::fprintf(stderr, "canio_lifecycle: no mode %s\n", mode.c_str());
    return 2;
}
