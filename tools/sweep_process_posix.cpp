// canio-trace sweep's runs on POSIX: posix_spawnp into a process group of
// the child's own, waitpid without waiting, and the group ended with SIGKILL.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "sweep_process.h"

// Launches a host command, polls it without blocking and kills it on demand. start fills a child,
// which the caller then passes to ended until that returns true, or to end_all to give up. Either
// of these reaps the process, so the child must not be used afterwards, as its pid may by then
// belong to another process. Signals only set a flag, which the caller has to poll through
// interrupted.
extern char** environ;

namespace canio_trace::sweep_process {

namespace {

std::string signal_name(int number) {
// The argument is expanded in the case label but not after the # sign, so SIGSEGV becomes a case
// for its number that returns the text "SIGSEGV".
#define CANIO_SWEEP_SIGNAL(name) \
    case name: return #name;
    switch (number) {
        CANIO_SWEEP_SIGNAL(SIGSEGV) CANIO_SWEEP_SIGNAL(SIGABRT) CANIO_SWEEP_SIGNAL(SIGBUS) CANIO_SWEEP_SIGNAL(SIGFPE)
        CANIO_SWEEP_SIGNAL(SIGILL) CANIO_SWEEP_SIGNAL(SIGKILL) CANIO_SWEEP_SIGNAL(SIGTERM) CANIO_SWEEP_SIGNAL(SIGINT)
        CANIO_SWEEP_SIGNAL(SIGPIPE) CANIO_SWEEP_SIGNAL(SIGTRAP) CANIO_SWEEP_SIGNAL(SIGSYS) CANIO_SWEEP_SIGNAL(SIGHUP)
        CANIO_SWEEP_SIGNAL(SIGQUIT) CANIO_SWEEP_SIGNAL(SIGALRM) CANIO_SWEEP_SIGNAL(SIGXCPU) CANIO_SWEEP_SIGNAL(SIGXFSZ)
    }
#undef CANIO_SWEEP_SIGNAL
    return "signal " + std::to_string(number);
}

// A type that a handler may write while the interrupted code reads it; volatile makes each poll
// load it again.
volatile sig_atomic_t interrupt_seen = 0;

extern "C" void on_interrupt(int) { interrupt_seen = 1; }

void from_wait(int raw, status* s) {
    s->ended = true;
    s->crashed = WIFSIGNALED(raw);
    // WTERMSIG has meaning only for a signalled child and WEXITSTATUS only for one that exited, so
    // crashed tells how to read code: 11 may be an exit status or a signal number.
    s->code = static_cast<std::uint32_t>(s->crashed ? WTERMSIG(raw) : WEXITSTATUS(raw));
    s->name = s->crashed ? signal_name(WTERMSIG(raw)) : "";
}

}  // namespace

std::vector<std::string> environment() {
    std::vector<std::string> out;
    for (char** e = environ; e && *e; ++e) out.emplace_back(*e);
    return out;
}

bool start(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& output,
           child* c, std::string* error) {
    std::vector<char*> args, vars;
    // The pointers lead into the caller's strings, which must stay unchanged until posix_spawnp
    // returns; both arrays need the closing null.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string& v : env) vars.push_back(const_cast<char*>(v.c_str()));
    vars.push_back(nullptr);

    posix_spawn_file_actions_t files;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&files);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The actions run in the order they were added, so descriptor 1 is the output file by now.
    // Sharing one open file, stdout and stderr also share its offset and don't overwrite each
    // other.
    posix_spawn_file_actions_adddup2(&files, 1, 2);
    // A group of its own, so that a hung run is ended with all it started;
    // the signals the sweep ignores are the child's defaults again.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // Zero makes the child's pid its group id, which end_all relies on when it signals -pid.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    // The error comes back as the return value, not through errno. argv must hold at least the
    // command.
    const int failed = posix_spawnp(&pid, args[0], &files, &attributes, args.data(), vars.data());
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attributes);
    if (failed != 0) {
        *error = failed == ENOENT ? "command not found" : std::strerror(failed);
        return false;
    }
    c->process = pid;
    return true;
}

bool ended(child& c, status* s) {
    int raw = 0;
    const pid_t pid = static_cast<pid_t>(c.process);
    pid_t got;
    do
        got = waitpid(pid, &raw, WNOHANG);
    while (got < 0 && errno == EINTR);
    // Zero means the child still runs, and raw is then not filled in.
    if (got != pid) return false;
    from_wait(raw, s);
    return true;
}

void end_all(child& c) {
    const pid_t pid = static_cast<pid_t>(c.process);
    // The leader has not been reaped yet, so its pid, and with it the group id, can't have been
    // reused.
    kill(-pid, SIGKILL);
    int raw = 0;
    while (waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
    }
}

void catch_interrupts() {
    // The flags stay zero, without SA_RESTART, so a blocking call may return EINTR; the waitpid
    // loops retry for that reason.
    struct sigaction a {};
    a.sa_handler = on_interrupt;
    sigemptyset(&a.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &a, nullptr);
}

bool interrupted() { return interrupt_seen != 0; }

unsigned processors() {
    cpu_set_t set;
    // The affinity mask counts the processors this process may use: 4 when it is bound to 4 of 16.
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return static_cast<unsigned>(CPU_COUNT(&set));
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<unsigned>(n) : 1;
}

bool make_directory(std::string* path, std::string* error) {
    const char* base = std::getenv("TMPDIR");
    std::string name = std::string(base && *base ? base : "/tmp") + "/canio-sweep-XXXXXX";
    // mkdtemp replaces the X's within name, so name is the real path afterwards.
    if (!mkdtemp(name.data())) {
        *error = "cannot make a directory " + name + ": " + std::strerror(errno);
        return false;
    }
    *path = name;
    return true;
}

// rmdir takes only an empty directory, so the files in it must be deleted first; a failure is not
// reported.
void remove_directory(const std::string& path) { rmdir(path.c_str()); }

char separator() { return '/'; }

}  // namespace canio_trace::sweep_process
