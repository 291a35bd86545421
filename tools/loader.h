// How canio-info reaches the shared library: loaded at run time by file
// name and each export looked up by name, as a host does. One
// implementation per system family (loader_posix.cpp, loader_win32.cpp).
#pragma once

#include <string>
#include <vector>

namespace canio_info {

// Loads the library file at `path`. Null on failure, with the system's
// reason in *error; a damaged file is a failure too, never a fault of the
// tool. The library stays loaded until the process ends: it
// keeps its state for the life of the process.
void* load_library(const std::string& path, std::string* error);

// True when `path` names no directory, so that the system's loader
// searches its own path for it.
bool is_bare_name(const std::string& path);

// The address of the export `name` of a loaded library, or null.
void* find_export(void* library, const char* name);

// The full path of the running program; argv0 when the system does not
// tell it.
std::string executable_path(const char* argv0);

// The file a loaded library came from, found through one of its exports;
// empty when the system does not tell.
std::string loaded_file(void* library, const char* export_name);

// The version a loaded library carries: on Windows the file version of its
// version resource, elsewhere its ELF note of owner "canio". Empty when it
// has none.
std::string library_version(void* library, const std::string& file);

// True when `path` names an existing file system entry.
bool file_exists(const std::string& path);

// The system's directory separator ('/' or '\\').
char path_separator();

// What the library's discovery looks at on this system, one line each, and
// what to check next: for the message when no card answered. `library` is
// the file loaded, as --version names it.
std::vector<std::string> discovery_report(const std::string& library);

}  // namespace canio_info
