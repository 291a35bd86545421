// Run-time loading on Windows: LoadLibraryA and GetProcAddress.
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <iterator>

#include "discovery/discovery.h"
#include "loader.h"

namespace canio_info {

// Wraps the Win32 module calls behind plain void pointers and reports in text what was loaded or
// which card devices were looked for. A handle from load_library feeds find_export, loaded_file
// and library_version, and is given back once through unload_library. The functions with a text
// argument append to it and do not clear it, so a caller can build one report from several calls.
// Where a query for a module's name or version fails, they append a fallback or nothing.
void* load_library(const char* path, text* error) {
    // No message boxes for a DLL that cannot be loaded: the tool reports it.
    UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE library = LoadLibraryA(path);
    // Read before the error mode is restored, as a later system call may overwrite the thread's
    // last error. On success the value is not used.
    DWORD code = GetLastError();
    SetErrorMode(previous);
    if (!library) {
        char message[256] = {};
        // IGNORE_INSERTS is needed because no arguments are passed for placeholders in the
        // system's text. With no text for the code n is 0, and the error is then the number alone,
        // as in "error 126".
        DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                 message, sizeof message, nullptr);
        while (n > 0 && (message[n - 1] == '\r' || message[n - 1] == '\n' || message[n - 1] == ' ')) message[--n] = 0;
        (*error += "error ").number(code);
        if (n) (*error += ": ") += message;
    }
    return library;
}

void unload_library(void* library) { FreeLibrary(static_cast<HMODULE>(library)); }

// GetModuleHandleA takes no reference on the module, so nothing has to be unloaded after this
// test.
bool library_loaded(const char* path) { return GetModuleHandleA(path) != nullptr; }

// The colon is in the set because a drive prefix such as "C:x.dll" also makes it more than a name.
bool is_bare_name(const char* path) { return std::strpbrk(path, "/\\:") == nullptr; }

void* find_export(void* library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void executable_path(const char* argv0, text* out) {
    char path[MAX_PATH + 1];
    DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    // A path that does not fit is cut and the buffer's size returned, so n equal to that size
    // means truncation, not a full path. argv0 then stands in, or nothing if it is null.
    if (n == 0 || n >= sizeof path) {
        *out += argv0 ? argv0 : "";
        return;
    }
    *out += std::string_view(path, n);
}

void loaded_file(void* library, const char*, text* out) {
    char path[MAX_PATH + 1];
    DWORD n = GetModuleFileNameA(static_cast<HMODULE>(library), path, sizeof path);
    // On failure or truncation nothing is appended, so an unchanged text means the path is not
    // known.
    if (n != 0 && n < sizeof path) *out += std::string_view(path, n);
}

// The fixed part of the version resource: found by its signature, read
// within the resource's bytes only.
void library_version(void* library, text* out) {
    HMODULE module = static_cast<HMODULE>(library);
    HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(16));  // RT_VERSION
    if (!found) return;
    DWORD size = SizeofResource(module, found);
    HGLOBAL loaded = LoadResource(module, found);
    // The bytes belong to the loaded module: they are not freed here and are valid only while the
    // library stays loaded.
    const auto* bytes = loaded ? static_cast<const unsigned char*>(LockResource(loaded)) : nullptr;
    if (!bytes) return;
    constexpr std::uint32_t signature = 0xFEEF04BD;
    // Adding on the left keeps a size below 16 from wrapping around as an unsigned subtraction
    // would.
    for (DWORD at = 0; at + 16 <= size; at += 4) {
        std::uint32_t word[4];
        std::memcpy(word, bytes + at, sizeof word);
        if (word[0] != signature) continue;
        // Signature, structure version, then the file version's high and low words.
        out->number(word[2] >> 16) += '.';
        out->number(word[2] & 0xffff) += '.';
        // The last part of the version is left out: words 0x00010002 and 0x00030004 give "1.2.3".
        out->number(word[3] >> 16);
        return;
    }
}

bool file_exists(const char* path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

char path_separator() { return '\\'; }

namespace {

// A registry value of at most `size` bytes; false when absent or longer.
bool read_value(HKEY key, const char* name, void* data, DWORD size) {
    // RegQueryValueExA writes the length it found into size, which is this function's own copy, so
    // the caller's limit is untouched.
    return RegQueryValueExA(key, name, nullptr, nullptr, static_cast<BYTE*>(data), &size) == ERROR_SUCCESS;
}

void card_range(const char* base, long cards, text* out) {
    (*out += "\\\\.\\") += base;
    *out += "0.info";
    // Cards count from 0, so base "vcan" with 4 cards ends the range at vcan3.info, and a single
    // card is shown without a range.
    if (cards <= 1) return;
    ((*out += " to \\\\.\\") += base).number(static_cast<std::uint64_t>(cards - 1)) += ".info";
}

}  // namespace

// The registrations as the library reads them: DriverName (else the
// subkey's name), MaxCards (default 1) and ignore (default 0).
void discovery_report(const char*, text* out) {
    HKEY drivers;
    LONG rc = RegOpenKeyExA(HKEY_LOCAL_MACHINE, canio::driver_registry_path, 0, KEY_READ, &drivers);
    long probed = 0;
    (*out += "registration key HKLM\\") += canio::driver_registry_path;
    if (rc == ERROR_SUCCESS) {
        // Collected apart because the number of registrations is printed ahead of their list and
        // is known only after the loop.
        text registrations;
        std::uint64_t count = 0;
        char subkey[256];
        for (DWORD index = 0; RegEnumKeyA(drivers, index, subkey, sizeof subkey) == ERROR_SUCCESS; ++index) {
            HKEY registration;
            // A subkey that cannot be opened is neither listed nor counted.
            if (RegOpenKeyExA(drivers, subkey, 0, KEY_READ, &registration) != ERROR_SUCCESS) continue;
            char value[101] = {};  // a terminator behind the longest name read
            const char* base = read_value(registration, "DriverName", value, sizeof value - 1) ? value : subkey;
            std::int32_t max_cards = 1, ignore = 0;
            // The result is not tested: an absent value leaves the default set above.
            read_value(registration, "MaxCards", &max_cards, sizeof max_cards);
            read_value(registration, "ignore", &ignore, sizeof ignore);
            RegCloseKey(registration);
            ((((registrations += "  ") += subkey) += ": DriverName ") += base) += ", MaxCards ";
            registrations.signed_number(max_cards);
            // An ignored registration is listed and counted, but adds nothing to the number of
            // devices probed.
            if (ignore != 0) {
                registrations += ", ignored";
            } else if (max_cards > 0) {
                registrations += ": ";
                card_range(base, max_cards, &registrations);
                probed += max_cards;
            }
            registrations += '\n';
            ++count;
        }
        RegCloseKey(drivers);
        (*out += ": present, ").number(count) += count == 1 ? " driver registration\n" : " driver registrations\n";
        *out += registrations.view();
        (*out += "probed ").signed_number(probed) += " card devices; none answered\n";
        *out += "check that the card driver is installed and started, that its registration names its "
                "DriverName and MaxCards, and that the card is connected\n";
        return;
    }
    // Without the key each built-in name is paired with each card number, so 3 names and 8 cards
    // would make 24 devices.
    probed = static_cast<long>(std::size(canio::builtin_base_names)) * canio::builtin_card_count;
    (*out += ": absent (error ").signed_number(rc) += ")\nprobed the built-in driver names ";
    for (std::size_t i = 0; i < std::size(canio::builtin_base_names); ++i)
        (*out += i ? ", " : "") += canio::builtin_base_names[i];
    (*out += ", cards 0 to ").signed_number(canio::builtin_card_count - 1) += " each: ";
    out->signed_number(probed) += " card devices; none answered\n";
    *out += "check that a card driver is installed and that it registered itself under the key\n";
}

}  // namespace canio_info
