// Run-time loading on Windows: LoadLibraryA and GetProcAddress.
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>

#include "discovery/discovery.h"
#include "loader.h"

namespace canio_info {

void* load_library(const std::string& path, std::string* error) {
    // No message boxes for a DLL that cannot be loaded: the tool reports it.
    UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE library = LoadLibraryA(path.c_str());
    DWORD code = GetLastError();
    SetErrorMode(previous);
    if (!library) {
        char text[256] = {};
        DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                                 sizeof text, nullptr);
        while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == ' ')) text[--n] = 0;
        *error = "error " + std::to_string(code) + (n ? std::string(": ") + text : std::string());
    }
    return library;
}

bool is_bare_name(const std::string& path) { return path.find_first_of("/\\:") == std::string::npos; }

void* find_export(void* library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

std::string executable_path(const char* argv0) {
    char path[MAX_PATH + 1];
    DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    if (n == 0 || n >= sizeof path) return argv0 ? argv0 : "";
    return std::string(path, n);
}

std::string loaded_file(void* library, const char*) {
    char path[MAX_PATH + 1];
    DWORD n = GetModuleFileNameA(static_cast<HMODULE>(library), path, sizeof path);
    if (n == 0 || n >= sizeof path) return {};
    return std::string(path, n);
}

// The fixed part of the version resource: found by its signature, read
// within the resource's bytes only.
std::string library_version(void* library, const std::string&) {
    HMODULE module = static_cast<HMODULE>(library);
    HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(16));  // RT_VERSION
    if (!found) return {};
    DWORD size = SizeofResource(module, found);
    HGLOBAL loaded = LoadResource(module, found);
    const auto* bytes = loaded ? static_cast<const unsigned char*>(LockResource(loaded)) : nullptr;
    if (!bytes) return {};
    constexpr std::uint32_t signature = 0xFEEF04BD;
    for (DWORD at = 0; at + 16 <= size; at += 4) {
        std::uint32_t word[4];
        std::memcpy(word, bytes + at, sizeof word);
        if (word[0] != signature) continue;
        // Signature, structure version, then the file version's high and low words.
        return std::to_string(word[2] >> 16) + "." + std::to_string(word[2] & 0xffff) + "." +
               std::to_string(word[3] >> 16);
    }
    return {};
}

namespace {

// A registry value of at most `size` bytes; false when absent or longer.
bool read_value(HKEY key, const char* name, void* data, DWORD size) {
    return RegQueryValueExA(key, name, nullptr, nullptr, static_cast<BYTE*>(data), &size) == ERROR_SUCCESS;
}

std::string card_range(const std::string& base, long cards) {
    std::string first = "\\\\.\\" + base + "0.info";
    if (cards <= 1) return first;
    return first + " to \\\\.\\" + base + std::to_string(cards - 1) + ".info";
}

}  // namespace

// The registrations as the library reads them: DriverName (else the
// subkey's name), MaxCards (default 1) and ignore (default 0).
bool file_exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

char path_separator() { return '\\'; }

std::vector<std::string> discovery_report(const std::string&) {
    std::vector<std::string> lines;
    const std::string key_name = std::string("HKLM\\") + canio::driver_registry_path;
    HKEY drivers;
    LONG rc = RegOpenKeyExA(HKEY_LOCAL_MACHINE, canio::driver_registry_path, 0, KEY_READ, &drivers);
    long probed = 0;
    if (rc == ERROR_SUCCESS) {
        std::vector<std::string> registrations;
        char subkey[256];
        for (DWORD index = 0; RegEnumKeyA(drivers, index, subkey, sizeof subkey) == ERROR_SUCCESS; ++index) {
            HKEY registration;
            if (RegOpenKeyExA(drivers, subkey, 0, KEY_READ, &registration) != ERROR_SUCCESS) continue;
            char value[101] = {};  // a terminator behind the longest name read
            std::string base = read_value(registration, "DriverName", value, sizeof value - 1) ? value : subkey;
            std::int32_t max_cards = 1, ignore = 0;
            read_value(registration, "MaxCards", &max_cards, sizeof max_cards);
            read_value(registration, "ignore", &ignore, sizeof ignore);
            RegCloseKey(registration);
            std::string line = std::string("  ") + subkey + ": DriverName " + base + ", MaxCards " +
                               std::to_string(max_cards);
            if (ignore != 0) {
                line += ", ignored";
            } else if (max_cards > 0) {
                line += ": " + card_range(base, max_cards);
                probed += max_cards;
            }
            registrations.push_back(line);
        }
        RegCloseKey(drivers);
        lines.push_back("registration key " + key_name + ": present, " + std::to_string(registrations.size()) +
                        (registrations.size() == 1 ? " driver registration" : " driver registrations"));
        lines.insert(lines.end(), registrations.begin(), registrations.end());
        lines.push_back("probed " + std::to_string(probed) + " card devices; none answered");
        lines.push_back("check that the card driver is installed and started, that its registration names its "
                        "DriverName and MaxCards, and that the card is connected");
        return lines;
    }
    std::string names;
    for (const char* base : canio::builtin_base_names) names += (names.empty() ? "" : ", ") + std::string(base);
    probed = static_cast<long>(std::size(canio::builtin_base_names)) * canio::builtin_card_count;
    lines.push_back("registration key " + key_name + ": absent (error " + std::to_string(rc) + ")");
    lines.push_back("probed the built-in driver names " + names + ", cards 0 to " +
                    std::to_string(canio::builtin_card_count - 1) + " each: " + std::to_string(probed) +
                    " card devices; none answered");
    lines.push_back("check that a card driver is installed and that it registered itself under the key");
    return lines;
}

}  // namespace canio_info
