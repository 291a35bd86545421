// The trace file's security on Windows: a new file gets a descriptor that
// lets only its user in; an existing file keeps its own.
#include <windows.h>
// After windows.h, which it needs.
#include <aclapi.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/os.h"

namespace canio::test {
namespace {

namespace os = platform::os;

std::string temp_name(const char* leaf) {
    char folder[MAX_PATH];
    GetTempPathA(sizeof folder, folder);
    std::string path = std::string(folder) + leaf;
    DeleteFileA(path.c_str());
    return path;
}

// The file's DACL: whether it is protected, and its entries.
struct dacl_seen {
    bool is_protected = false;
    int entries = 0;
    bool only_user = true;  // every entry allows, and names the token's user
    ACCESS_MASK mask = 0;   // what the user's entries allow
    ACCESS_MASK world = 0;  // what an entry of Everyone allows
};

// wine keeps no descriptor of a file: it gives one made from the Unix mode,
// the system's entry, the user's (all access) and Everyone's for the
// others' bits.
bool under_wine() { return GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr; }

dacl_seen dacl_of(const std::string& path) {
    dacl_seen seen;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    EXPECT_EQ(GetNamedSecurityInfoA(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                                    nullptr, &descriptor),
              static_cast<DWORD>(ERROR_SUCCESS));
    if (!descriptor) return seen;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    GetSecurityDescriptorControl(descriptor, &control, &revision);
    seen.is_protected = (control & SE_DACL_PROTECTED) != 0;
    HANDLE token = nullptr;
    OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
    alignas(8) unsigned char buffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size);
    CloseHandle(token);
    PSID user = reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid;
    for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        if (!GetAce(dacl, i, &ace)) continue;
        ++seen.entries;
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        const bool users = allowed->Header.AceType == ACCESS_ALLOWED_ACE_TYPE && EqualSid(&allowed->SidStart, user);
        if (!users) seen.only_user = false;
        if (users) seen.mask |= allowed->Mask;
        if (IsWellKnownSid(&allowed->SidStart, WinWorldSid)) seen.world |= allowed->Mask;
    }
    LocalFree(descriptor);
    return seen;
}

TEST(TraceFile, ANewFileLetsOnlyItsUserIn) {
    const std::string path = temp_name("canio-trace-owner-only.jsonl");
    os::refusal why;
    const os::file f = os::open_trace_file(path.c_str(), &why);
    ASSERT_NE(f, os::no_file) << why.reason;
    EXPECT_EQ(os::append(f, "{}\n", 3, true), os::append_result::written);
    os::close(f);
    const dacl_seen seen = dacl_of(path);
    EXPECT_EQ(seen.mask & (FILE_GENERIC_READ | FILE_GENERIC_WRITE), FILE_GENERIC_READ | FILE_GENERIC_WRITE);
    EXPECT_EQ(seen.world, 0u) << "Everyone may use the file";
    if (!under_wine()) {
        // What wine cannot show: the descriptor as made.
        EXPECT_TRUE(seen.is_protected) << "the folder's entries would pass on";
        EXPECT_EQ(seen.entries, 1);
        EXPECT_TRUE(seen.only_user);
        EXPECT_EQ(seen.mask & FILE_EXECUTE, 0u);
    }

    // Opened again, the file keeps what it has and is appended to.
    const os::file again = os::open_trace_file(path.c_str(), &why);
    ASSERT_NE(again, os::no_file) << why.reason;
    os::close(again);
    EXPECT_EQ(dacl_of(path).entries, seen.entries);
    DeleteFileA(path.c_str());
}

TEST(TraceFile, AnExistingFileKeepsItsSecurity) {
    const std::string path = temp_name("canio-trace-existing.jsonl");
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    const dacl_seen before = dacl_of(path);
    os::refusal why;
    const os::file f = os::open_trace_file(path.c_str(), &why);
    ASSERT_NE(f, os::no_file) << why.reason;
    os::close(f);
    const dacl_seen after = dacl_of(path);
    EXPECT_EQ(after.entries, before.entries);
    EXPECT_EQ(after.is_protected, before.is_protected);
    DeleteFileA(path.c_str());
}

}  // namespace
}  // namespace canio::test
