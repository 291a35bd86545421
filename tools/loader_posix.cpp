// Run-time loading on Linux and other POSIX systems: dlopen and dlsym.
#include <dlfcn.h>
#include <elf.h>
#include <limits.h>
#include <link.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "discovery/discovery.h"
#include "loader.h"

namespace canio_info {
namespace {

// dlopen maps a file's segments as its program headers place them, and
// touching a page past the end of a file cut short kills the process with
// SIGBUS before dlopen can report anything. So the headers are checked
// first, without running anything of the library: every segment the loader
// maps must lie inside the file. Nothing in *problem when they do, or when
// the file is no ELF file at all (dlopen then says why it refuses it).
template <class Header, class Program>
void check_segments(FILE* f, long size, text* problem) {
    Header h;
    if (std::fseek(f, 0, SEEK_SET) != 0 || std::fread(&h, sizeof h, 1, f) != 1) {
        *problem += "the file is cut short inside its ELF header";
        return;
    }
    if (h.e_phentsize != sizeof(Program)) {
        *problem += "the file's program headers are damaged";
        return;
    }
    const unsigned long long end = h.e_phoff + static_cast<unsigned long long>(h.e_phnum) * sizeof(Program);
    if (end > static_cast<unsigned long long>(size)) {
        *problem += "the file is cut short inside its program headers";
        return;
    }
    for (unsigned i = 0; i < h.e_phnum; ++i) {
        Program p;
        if (std::fseek(f, static_cast<long>(h.e_phoff + i * sizeof(Program)), SEEK_SET) != 0 ||
            std::fread(&p, sizeof p, 1, f) != 1) {
            *problem += "the file's program headers cannot be read";
            return;
        }
        if ((p.p_type == PT_LOAD || p.p_type == PT_DYNAMIC) &&
            static_cast<unsigned long long>(p.p_offset) + p.p_filesz > static_cast<unsigned long long>(size)) {
            *problem += "the file is cut short: a segment ends at byte ";
            problem->number(static_cast<unsigned long long>(p.p_offset) + p.p_filesz);
            *problem += " of ";
            problem->signed_number(size);
            return;
        }
    }
}

void check_file(const char* path, text* problem) {
    FILE* f = std::fopen(path, "rb");
    if (!f) return;  // dlopen reports it
    unsigned char ident[EI_NIDENT] = {};
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
    if (size >= 0 && std::fseek(f, 0, SEEK_SET) == 0 && std::fread(ident, sizeof ident, 1, f) == 1 &&
        std::memcmp(ident, ELFMAG, SELFMAG) == 0) {
        if (ident[EI_CLASS] == ELFCLASS64)
            check_segments<Elf64_Ehdr, Elf64_Phdr>(f, size, problem);
        else if (ident[EI_CLASS] == ELFCLASS32)
            check_segments<Elf32_Ehdr, Elf32_Phdr>(f, size, problem);
    }
    std::fclose(f);
}

}  // namespace

void* load_library(const char* path, text* error) {
    // A bare name is found by the loader's search: there is no file to
    // check here.
    if (!is_bare_name(path)) {
        check_file(path, error);
        if (!error->empty()) return nullptr;
    }
    // A name without a slash goes through the loader's search path, as it
    // does for a host.
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* reason = dlerror();
        *error += reason ? reason : "dlopen failed";
    }
    return library;
}

void unload_library(void* library) { dlclose(library); }

bool library_loaded(const char* path) {
    void* library = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    if (library) dlclose(library);
    return library != nullptr;
}

bool is_bare_name(const char* path) { return std::strchr(path, '/') == nullptr; }

void* find_export(void* library, const char* name) { return dlsym(library, name); }

void executable_path(const char* argv0, text* out) {
    char path[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) {
        *out += argv0 ? argv0 : "";
        return;
    }
    *out += std::string_view(path, static_cast<std::size_t>(n));
}

void loaded_file(void* library, const char* export_name, text* out) {
    Dl_info info{};
    void* address = find_export(library, export_name);
    if (!address || dladdr(address, &info) == 0 || !info.dli_fname) return;
    char resolved[PATH_MAX];
    *out += realpath(info.dli_fname, resolved) ? resolved : info.dli_fname;
}

namespace {

// The object whose loaded segments hold an address, and the version note
// ("canio", type 1) in its note segments.
struct version_search {
    std::uintptr_t address;
    bool found;
    text* version;
};

// The version text of one note segment's notes into *version; nothing
// without one. The library file is outside input: every size is checked
// against the segment, and only digits and dots make a version.
void version_in_notes(const unsigned char* notes, std::size_t size, text* version) {
    constexpr std::size_t header = 12;
    auto padded = [](std::uint32_t n) { return (static_cast<std::size_t>(n) + 3) / 4 * 4; };
    std::size_t at = 0;
    while (size - at >= header) {
        std::uint32_t name_size, description_size, type;
        std::memcpy(&name_size, notes + at, 4);
        std::memcpy(&description_size, notes + at + 4, 4);
        std::memcpy(&type, notes + at + 8, 4);
        at += header;
        if (padded(name_size) > size - at) return;
        const unsigned char* name = notes + at;
        at += padded(name_size);
        if (padded(description_size) > size - at) return;
        const char* description = reinterpret_cast<const char*>(notes + at);
        at += padded(description_size);
        if (type != 1 || name_size != sizeof "canio" || std::memcmp(name, "canio", sizeof "canio") != 0) continue;
        const std::size_t length = strnlen(description, description_size);
        if (length == 0 || length + 1 != description_size || std::strspn(description, "0123456789.") != length)
            return;
        *version += std::string_view(description, length);
        return;
    }
}

int find_version(dl_phdr_info* info, std::size_t, void* data) {
    auto* search = static_cast<version_search*>(data);
    bool holds = false;
    for (int i = 0; i < info->dlpi_phnum && !holds; ++i) {
        const auto& p = info->dlpi_phdr[i];
        std::uintptr_t start = info->dlpi_addr + p.p_vaddr;
        holds = p.p_type == PT_LOAD && search->address >= start && search->address - start < p.p_memsz;
    }
    if (!holds) return 0;
    search->found = true;
    for (int i = 0; i < info->dlpi_phnum && search->version->empty(); ++i) {
        const auto& p = info->dlpi_phdr[i];
        if (p.p_type == PT_NOTE)
            version_in_notes(reinterpret_cast<const unsigned char*>(info->dlpi_addr + p.p_vaddr), p.p_memsz,
                             search->version);
    }
    return 1;
}

}  // namespace

// The version note the library carries, read from the loaded library (so
// that a renamed or copied file still shows it).
void library_version(void* library, text* out) {
    version_search search{reinterpret_cast<std::uintptr_t>(find_export(library, "canio_get_channel")), false, out};
    if (search.address) dl_iterate_phdr(find_version, &search);
}

bool file_exists(const char* path) {
    struct stat st;
    return stat(path, &st) == 0;
}

char path_separator() { return '/'; }

void discovery_report(const char* library, text* out) {
    // As the library reads it: set when not empty and not "0", and never in
    // a setuid or setgid program (secure_getenv).
    const char* empty = getenv("CANIO_STANDIN_EMPTY");
    const bool set = empty && *empty && std::strcmp(empty, "0") != 0;
    const char* base = std::strrchr(library, '/');
    *out += "the library reads the registration key HKLM\\";
    *out += canio::driver_registry_path;
    *out += " of its in-process stand-in, which canio-info cannot see; ";
    *out += base ? base + 1 : library;
    *out += " registers its two virtual cards (vcan0, vcan1) there";
    if (set && !secure_getenv("CANIO_STANDIN_EMPTY")) {
        *out += " (CANIO_STANDIN_EMPTY is set, but the library of a setuid or setgid program reads no variable)";
    } else if (set) {
        *out += "; CANIO_STANDIN_EMPTY=";
        *out += empty;
        *out += " is set in the environment, so it registers none (unset it for the virtual cards)";
    } else {
        *out += " unless CANIO_STANDIN_EMPTY=1 is set (it is not)";
    }
    *out += "\ncheck which library was loaded (canio-info --version) and name a canio build with --library PATH\n";
}

}  // namespace canio_info
