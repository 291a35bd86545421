// Instances the scenarios hold, as the card driver sees them.
//
// A driver refuses a second open of a held instance, and the library then
// tries the next number. Under wine a driver cannot refuse an open (the
// handle comes back before the driver has answered), so the Windows build
// marks every instance it holds with a directory of the same name in the
// prefix's dosdevices directory: while it is there, CreateFileA on that name
// fails with ERROR_ACCESS_DENIED, as it would on a real system. Without
// wine, and on Linux (the in-process cards refuse the open themselves),
// marking does nothing.
#pragma once

#if defined(_WIN32)
#include <windows.h>

#include <cstdlib>
#include <string>

namespace e2e {

// The prefix's dosdevices directory as a Windows path, empty outside wine.
inline const std::string& marker_directory() {
    static const std::string dir = [] {
        const char* prefix = std::getenv("WINEPREFIX");
        if (!prefix || prefix[0] != '/') return std::string();
        std::string d = std::string("Z:") + prefix + "/dosdevices/";
        for (char& c : d)
            if (c == '/') c = '\\';
        return d;
    }();
    return dir;
}

// `path` is a device path, "\\.\name". The thread's last error is kept: the
// scenarios read it after the library's calls.
inline std::string marker_of(const char* path) {
    std::string name = path;
    if (name.rfind("\\\\.\\", 0) == 0) name = name.substr(4);
    return marker_directory() + name;
}

inline void mark_held(const char* path) {
    if (marker_directory().empty()) return;
    DWORD error = GetLastError();
    CreateDirectoryA(marker_of(path).c_str(), nullptr);
    SetLastError(error);
}

inline void mark_released(const char* path) {
    if (marker_directory().empty()) return;
    DWORD error = GetLastError();
    RemoveDirectoryA(marker_of(path).c_str());
    SetLastError(error);
}

}  // namespace e2e

#else

namespace e2e {
inline void mark_held(const char*) {}
inline void mark_released(const char*) {}
}  // namespace e2e

#endif
