// Run-time loading on Linux and other POSIX systems: dlopen and dlsym.
#include <dlfcn.h>
#include <limits.h>
#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "discovery/discovery.h"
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

std::string loaded_file(void* library, const char* export_name) {
    Dl_info info{};
    void* address = find_export(library, export_name);
    if (!address || dladdr(address, &info) == 0 || !info.dli_fname) return {};
    char resolved[PATH_MAX];
    return realpath(info.dli_fname, resolved) ? resolved : info.dli_fname;
}

// The digits and dots after ".so." in the real file's name.
std::string library_version(void*, const std::string& file) {
    std::string::size_type at = file.rfind(".so.");
    if (at == std::string::npos || file.find('/', at) != std::string::npos) return {};
    std::string version = file.substr(at + 4);
    if (version.empty() || version.find_first_not_of("0123456789.") != std::string::npos) return {};
    return version;
}

std::vector<std::string> discovery_report() {
    return {
        std::string("the library reads the registration key HKLM\\") + canio::driver_registry_path +
            " of its in-process stand-in, which canio-info cannot see; libcanio.so registers its two virtual "
            "cards (vcan0, vcan1) there unless CANIO_STANDIN_EMPTY=1 is set",
        "check which library was loaded (canio-info --version) and name a canio build with --library PATH",
    };
}

}  // namespace canio_info
