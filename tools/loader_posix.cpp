// Run-time loading on Linux and other POSIX systems: dlopen and dlsym.
#include <dlfcn.h>
#include <limits.h>
#include <signal.h>
#include <errno.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include "loader.h"

namespace canio_info {
namespace {

// dlopen maps a file cut short past its end, and touching those pages kills
// the process with SIGBUS before dlopen can report anything. So a child
// process loads the library first: when the child dies, the file is damaged
// and the tool says so; when it loads, the tool's own load is safe. Empty
// when the child loaded it or dlopen itself refused (the reason comes from
// the tool's own dlopen then).
std::string probe_in_child(const std::string& path) {
    pid_t child = fork();
    if (child < 0) return {};  // no probe: load as before
    if (child == 0) _exit(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL) ? 0 : 1);
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR) return {};
    if (!WIFSIGNALED(status)) return {};
    const int signal = WTERMSIG(status);
    return "the file is damaged or cut short: loading it ended with signal " + std::to_string(signal) + " (" +
           strsignal(signal) + ")";
}

}  // namespace

void* load_library(const std::string& path, std::string* error) {
    *error = probe_in_child(path);
    if (!error->empty()) return nullptr;
    // A name without a slash goes through the loader's search path, as it
    // does for a host.
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* reason = dlerror();
        *error = reason ? reason : "dlopen failed";
    }
    return library;
}

bool is_bare_name(const std::string& path) { return path.find('/') == std::string::npos; }

void* find_export(void* library, const char* name) { return dlsym(library, name); }

std::string executable_path(const char* argv0) {
    char path[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return argv0 ? argv0 : "";
    path[n] = 0;
    return path;
}

}  // namespace canio_info
