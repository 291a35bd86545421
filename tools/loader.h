// How canio-info (and canio_lifecycle, a test host) reaches the shared
// library: loaded at run time by file name and each export looked up by
// name, as a host does. One implementation per system family
// (loader_posix.cpp, loader_win32.cpp).
#pragma once

#include "info_text.h"

namespace canio_info {

// Loads the library file at `path`. Null on failure, with the system's
// reason in *error; a damaged file is a failure too, never a fault of the
// tool. canio-info keeps it loaded until it ends.
void* load_library(const char* path, text* error);

// Unloads a library load_library loaded, as a host does when done with it.
void unload_library(void* library);

// True while the library file at `path` is loaded in the process.
bool library_loaded(const char* path);

// True when `path` names no directory, so that the system's loader
// searches its own path for it.
bool is_bare_name(const char* path);

// The address of the export `name` of a loaded library, or null.
void* find_export(void* library, const char* name);

// The full path of the running program into *out; argv0 when the system
// does not tell it.
void executable_path(const char* argv0, text* out);

// The file a loaded library came from, found through one of its exports,
// into *out; nothing when the system does not tell.
void loaded_file(void* library, const char* export_name, text* out);

// The version a loaded library carries, into *out: on Windows the file
// version of its version resource, elsewhere its ELF note of owner "canio".
// Nothing when it has none.
void library_version(void* library, text* out);

// True when `path` names an existing file system entry.
bool file_exists(const char* path);

// The system's directory separator ('/' or '\\').
char path_separator();

// What the library's discovery looks at on this system and what to check
// next, each line ended by a newline, into *out: for the message when no
// card answered. `library` is the file loaded, as --version names it.
void discovery_report(const char* library, text* out);

}  // namespace canio_info
