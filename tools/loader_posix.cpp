// Run-time loading on Linux and other POSIX systems: dlopen and dlsym.
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include "loader.h"

namespace canio_info {

void* load_library(const std::string& path, std::string* error) {
    // A name without a slash goes through the loader's search path, as it
    // does for a host.
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* reason = dlerror();
        *error = reason ? reason : "dlopen failed";
    }
    return library;
}

void* find_export(void* library, const char* name) { return dlsym(library, name); }

std::string executable_path(const char* argv0) {
    char path[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return argv0 ? argv0 : "";
    path[n] = 0;
    return path;
}

}  // namespace canio_info
