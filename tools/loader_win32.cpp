// Run-time loading on Windows: LoadLibraryA and GetProcAddress.
#include <windows.h>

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

}  // namespace canio_info
