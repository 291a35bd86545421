// canio-trace sweep's runs on Windows: CreateProcess into a job object of
// the child's own (ended when the sweep ends), a wait of no time, and the
// job terminated with all its processes. An exit code that is an NTSTATUS
// error is an unhandled exception.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "sweep_process.h"

namespace canio_trace::sweep_process {

namespace {

// Launches a host command inside a job object, polls it and ends the whole job on demand. start
// stores the process and job handles in the child as integers. The caller then polls ended until
// it returns true, or calls end_all; both close the two handles and clear the child, so it must
// not be passed to either again. Console events arrive on another thread, which is why their flag
// is written and read with interlocked calls.
std::string exception_name(DWORD code) {
    struct named {
        DWORD code;
        const char* name;
    };
    static const named names[] = {
        {0xC0000005, "EXCEPTION_ACCESS_VIOLATION"},     {0xC00000FD, "EXCEPTION_STACK_OVERFLOW"},
        {0xC0000094, "EXCEPTION_INT_DIVIDE_BY_ZERO"},   {0xC000001D, "EXCEPTION_ILLEGAL_INSTRUCTION"},
        {0xC0000096, "EXCEPTION_PRIV_INSTRUCTION"},     {0xC0000006, "EXCEPTION_IN_PAGE_ERROR"},
        {0xC000008C, "EXCEPTION_ARRAY_BOUNDS_EXCEEDED"}, {0xC0000409, "STATUS_STACK_BUFFER_OVERRUN"},
        {0xC0000374, "STATUS_HEAP_CORRUPTION"},          {0xC0000135, "STATUS_DLL_NOT_FOUND"},
        {0xC0000139, "STATUS_ENTRYPOINT_NOT_FOUND"},     {0xC0000142, "STATUS_DLL_INIT_FAILED"},
    };
    for (const named& n : names)
        if (n.code == code) return n.name;
    char text[32];
    std::snprintf(text, sizeof text, "exception 0x%08lx", static_cast<unsigned long>(code));
    return text;
}

// One argument as the C runtime splits a command line: in quotes when it
// holds a space, a tab or a quote, with the backslashes before a quote (and
// before the closing one) doubled.
void append_argument(std::string& line, const std::string& a) {
    if (!line.empty()) line += ' ';
    // An empty argument needs its quotes too, or it would vanish from the line. Without quotes,
    // backslashes are literal and are copied as they are.
    if (!a.empty() && a.find_first_of(" \t\"") == std::string::npos) {
        line += a;
        return;
    }
    line += '"';
    std::size_t backslashes = 0;
    for (char c : a) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes count as escapes only before a quote. One backslash and a quote become 2 * 1
        // + 1 = 3 backslashes and the quote, while one before a letter stays one.
        line.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        line += c;
    }
    line.append(2 * backslashes, '\\');
    line += '"';
}

HANDLE inheritable(const char* path, DWORD access, DWORD creation) {
    // The TRUE makes the handle inheritable, without which the child could not use it as a
    // standard handle.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return CreateFileA(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, creation, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

volatile LONG interrupt_seen = 0;

BOOL WINAPI on_interrupt(DWORD) {
    InterlockedExchange(&interrupt_seen, 1);
    // TRUE stops the default handler from ending the process on Ctrl+C, so the caller can notice
    // the flag and end its runs first.
    return TRUE;
}

void close_child(child& c) {
    CloseHandle(reinterpret_cast<HANDLE>(c.process));
    // This is the last handle to the job, so closing it also ends processes that the run left
    // behind after exiting by itself.
    CloseHandle(reinterpret_cast<HANDLE>(c.group));
    c = {};
}

}  // namespace

std::vector<std::string> environment() {
    std::vector<std::string> out;
    char* block = GetEnvironmentStringsA();
    if (!block) return out;
    // The block is a row of null-ended strings closed by an empty one, so each step skips a string
    // and its null.
    for (const char* v = block; *v; v += std::strlen(v) + 1) out.emplace_back(v);
    FreeEnvironmentStringsA(block);
    return out;
}

bool start(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& output,
           child* c, std::string* error) {
    std::string line;
    for (const std::string& a : argv) append_argument(line, a);
    // The block sorted without regard to case, as the system keeps it.
    std::vector<std::string> sorted = env;
    std::sort(sorted.begin(), sorted.end(),
              [](const std::string& a, const std::string& b) { return _stricmp(a.c_str(), b.c_str()) < 0; });
    std::string block;
    // Each variable keeps its own null and one more closes the block: A=1 and B=2 give A=1, null,
    // B=2, null, null.
    for (const std::string& v : sorted) block += v + '\0';
    block += '\0';

    const HANDLE out = inheritable(output.c_str(), GENERIC_WRITE, CREATE_ALWAYS);
    const HANDLE in = inheritable("NUL", GENERIC_READ, OPEN_EXISTING);
    const HANDLE job = CreateJobObjectA(nullptr, nullptr);
    if (out == INVALID_HANDLE_VALUE || in == INVALID_HANDLE_VALUE || !job) {
        *error = "cannot set up the run (error " + std::to_string(GetLastError()) + ")";
        if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
        if (in != INVALID_HANDLE_VALUE) CloseHandle(in);
        if (job) CloseHandle(job);
        return false;
    }
    // Whatever the run starts ends with it, and with the sweep.
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = out;
    PROCESS_INFORMATION started{};
    // CreateProcessA may write into the command line, hence the mutable line.data(). The process
    // starts suspended so that it can't start others before it is in the job; those would escape
    // it.
    const BOOL ok = CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED, block.data(),
                                   nullptr, &startup, &started);
    // Saved at once, because the CloseHandle calls below may change the last error.
    const DWORD why = GetLastError();
    // The child has inherited handles of its own, so the sweep's copies can go whether or not the
    // start succeeded.
    CloseHandle(out);
    CloseHandle(in);
    if (!ok) {
        CloseHandle(job);
        *error = why == ERROR_FILE_NOT_FOUND || why == ERROR_PATH_NOT_FOUND
                     ? std::string("command not found")
                     : "cannot start it (error " + std::to_string(why) + ")";
        return false;
    }
    // This must come before ResumeThread, while the process has not yet run any code.
    AssignProcessToJobObject(job, started.hProcess);
    ResumeThread(started.hThread);
    CloseHandle(started.hThread);
    c->process = reinterpret_cast<std::intptr_t>(started.hProcess);
    c->group = reinterpret_cast<std::intptr_t>(job);
    return true;
}

bool ended(child& c, status* s) {
    const HANDLE process = reinterpret_cast<HANDLE>(c.process);
    if (WaitForSingleObject(process, 0) != WAIT_OBJECT_0) return false;
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    s->ended = true;
    s->code = code;
    // Codes from 0xC0000000 up count as crashes, so a missing DLL, 0xC0000135, is one although the
    // host's own code never ran; an exit code of 1 is not.
    s->crashed = code >= 0xC0000000;
    s->name = s->crashed ? exception_name(code) : "";
    close_child(c);
    return true;
}

void end_all(child& c) {
    TerminateJobObject(reinterpret_cast<HANDLE>(c.group), 1);
    // Termination may still be under way when TerminateJobObject returns, so this waits for the
    // host process before its handle is closed.
    WaitForSingleObject(reinterpret_cast<HANDLE>(c.process), INFINITE);
    close_child(c);
}

void catch_interrupts() { SetConsoleCtrlHandler(on_interrupt, TRUE); }

// Exchanging 0 for 0 never changes the flag; it serves as an atomic read.
bool interrupted() { return InterlockedCompareExchange(&interrupt_seen, 0, 0) != 0; }

unsigned processors() {
    // A processor group holds at most 64 logical processors, so all groups are counted.
    const DWORD n = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
    return n > 0 ? n : 1;
}

bool make_directory(std::string* path, std::string* error) {
    char base[MAX_PATH + 1];
    const DWORD size = GetTempPathA(sizeof base, base);
    // Zero is a failure, and a size above MAX_PATH means the path did not fit and base holds no
    // usable text.
    if (size == 0 || size > MAX_PATH) {
        *error = "no temporary directory";
        return false;
    }
    // The process id separates sweeps running at once and n steps past leftovers: process 4120
    // tries canio-sweep-4120-0, then canio-sweep-4120-1. The temporary path already ends in a
    // backslash.
    for (unsigned n = 0; n < 1000; ++n) {
        const std::string name = std::string(base) + "canio-sweep-" + std::to_string(GetCurrentProcessId()) + "-" +
                                 std::to_string(n);
        if (CreateDirectoryA(name.c_str(), nullptr)) {
            *path = name;
            return true;
        }
        // Only a name already taken is worth another number; other errors, such as denied access,
        // would recur.
        if (GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    *error = std::string("cannot make a directory in ") + base + " (error " + std::to_string(GetLastError()) + ")";
    return false;
}

// Only an empty directory is removed, and a failure is not reported.
void remove_directory(const std::string& path) { RemoveDirectoryA(path.c_str()); }

char separator() { return '\\'; }

}  // namespace canio_trace::sweep_process
