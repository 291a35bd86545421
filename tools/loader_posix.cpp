// Run-time loading on Linux and other POSIX systems: dlopen and dlsym.
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "discovery/discovery.h"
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
            "cards (vcan0, vcan1) there",
        "check which library was loaded (canio-info --version) and name a canio build with --library PATH",
    };
}

}  // namespace canio_info
