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
#include <string>

#include "discovery/discovery.h"
#include "loader.h"

namespace canio_info {
namespace {

// dlopen maps a file's segments as its program headers place them, and
// touching a page past the end of a file cut short kills the process with
// SIGBUS before dlopen can report anything. So the headers are checked
// first, without running anything of the library: every segment the loader
// maps must lie inside the file. Empty when they do, or when the file is no
// ELF file at all (dlopen then says why it refuses it).
template <class Header, class Program>
std::string check_segments(FILE* f, long size) {
    Header h;
    if (std::fseek(f, 0, SEEK_SET) != 0 || std::fread(&h, sizeof h, 1, f) != 1)
        return "the file is cut short inside its ELF header";
    if (h.e_phentsize != sizeof(Program)) return "the file's program headers are damaged";
    const unsigned long long end = h.e_phoff + static_cast<unsigned long long>(h.e_phnum) * sizeof(Program);
    if (end > static_cast<unsigned long long>(size)) return "the file is cut short inside its program headers";
    for (unsigned i = 0; i < h.e_phnum; ++i) {
        Program p;
        if (std::fseek(f, static_cast<long>(h.e_phoff + i * sizeof(Program)), SEEK_SET) != 0 ||
            std::fread(&p, sizeof p, 1, f) != 1)
            return "the file's program headers cannot be read";
        if ((p.p_type == PT_LOAD || p.p_type == PT_DYNAMIC) &&
            static_cast<unsigned long long>(p.p_offset) + p.p_filesz > static_cast<unsigned long long>(size))
            return "the file is cut short: a segment ends at byte " +
                   std::to_string(static_cast<unsigned long long>(p.p_offset) + p.p_filesz) + " of " +
                   std::to_string(size);
    }
    return {};
}

std::string check_file(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return {};  // dlopen reports it
    unsigned char ident[EI_NIDENT] = {};
    std::string problem;
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
    if (size >= 0 && std::fseek(f, 0, SEEK_SET) == 0 && std::fread(ident, sizeof ident, 1, f) == 1 &&
        std::memcmp(ident, ELFMAG, SELFMAG) == 0) {
        if (ident[EI_CLASS] == ELFCLASS64)
            problem = check_segments<Elf64_Ehdr, Elf64_Phdr>(f, size);
        else if (ident[EI_CLASS] == ELFCLASS32)
            problem = check_segments<Elf32_Ehdr, Elf32_Phdr>(f, size);
    }
    std::fclose(f);
    return problem;
}

}  // namespace

void* load_library(const std::string& path, std::string* error) {
    // A bare name is found by the loader's search: there is no file to
    // check here.
    if (!is_bare_name(path)) {
        *error = check_file(path);
        if (!error->empty()) return nullptr;
    }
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

namespace {

// The object whose loaded segments hold an address, and the version note
// ("canio", type 1) in its note segments.
struct version_search {
    std::uintptr_t address;
    bool found;
    std::string version;
};

// The version text of one note segment's notes; empty without one. The
// library file is outside input: every size is checked against the segment,
// and only digits and dots make a version.
std::string version_in_notes(const unsigned char* notes, std::size_t size) {
    constexpr std::size_t header = 12;
    auto padded = [](std::uint32_t n) { return (static_cast<std::size_t>(n) + 3) / 4 * 4; };
    std::size_t at = 0;
    while (size - at >= header) {
        std::uint32_t name_size, description_size, type;
        std::memcpy(&name_size, notes + at, 4);
        std::memcpy(&description_size, notes + at + 4, 4);
        std::memcpy(&type, notes + at + 8, 4);
        at += header;
        if (padded(name_size) > size - at) return {};
        const unsigned char* name = notes + at;
        at += padded(name_size);
        if (padded(description_size) > size - at) return {};
        const unsigned char* description = notes + at;
        at += padded(description_size);
        if (type != 1 || name_size != sizeof "canio" || std::memcmp(name, "canio", sizeof "canio") != 0) continue;
        std::string version(reinterpret_cast<const char*>(description),
                            strnlen(reinterpret_cast<const char*>(description), description_size));
        if (version.empty() || version.size() + 1 != description_size ||
            version.find_first_not_of("0123456789.") != std::string::npos)
            return {};
        return version;
    }
    return {};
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
    for (int i = 0; i < info->dlpi_phnum && search->version.empty(); ++i) {
        const auto& p = info->dlpi_phdr[i];
        if (p.p_type == PT_NOTE)
            search->version = version_in_notes(reinterpret_cast<const unsigned char*>(info->dlpi_addr + p.p_vaddr),
                                               p.p_memsz);
    }
    return 1;
}

}  // namespace

// The version note the library carries, read from the loaded library (so
// that a renamed or copied file still shows it).
std::string library_version(void* library, const std::string&) {
    version_search search{reinterpret_cast<std::uintptr_t>(find_export(library, "canio_get_channel")), false, {}};
    if (search.address) dl_iterate_phdr(find_version, &search);
    return search.version;
}

bool file_exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

char path_separator() { return '/'; }

std::vector<std::string> discovery_report(const std::string& library) {
    // As the library reads it: set when not empty and not "0", and never in
    // a setuid or setgid program (secure_getenv).
    const char* empty = getenv("CANIO_STANDIN_EMPTY");
    const bool set = empty && *empty && std::strcmp(empty, "0") != 0;
    std::string cards = " unless CANIO_STANDIN_EMPTY=1 is set (it is not)";
    if (set && !secure_getenv("CANIO_STANDIN_EMPTY"))
        cards = " (CANIO_STANDIN_EMPTY is set, but the library of a setuid or setgid program reads no variable)";
    else if (set)
        cards = "; CANIO_STANDIN_EMPTY=" + std::string(empty) +
                " is set in the environment, so it registers none (unset it for the virtual cards)";
    std::string base = library.substr(library.find_last_of('/') + 1);
    return {
        std::string("the library reads the registration key HKLM\\") + canio::driver_registry_path +
            " of its in-process stand-in, which canio-info cannot see; " + base +
            " registers its two virtual cards (vcan0, vcan1) there" + cards,
        "check which library was loaded (canio-info --version) and name a canio build with --library PATH",
    };
}

}  // namespace canio_info
