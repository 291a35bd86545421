// The Win32 backend against the real calls, run under wine: the registry
// walk, CreateFileA failures and the last error that reaches the host.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "canio.h"
#include "discovery/discovery.h"
#include "platform/platform.h"

namespace canio::test {
namespace {

// Tests that need drivers write subkeys into the real registry below this path, then run either
// the whole channel build or a single platform wrapper and compare the returned status and last
// error. The fixture clears the registry tree and the name lists around each test, so values and
// tables do not carry over. set_dword and set_string both go through set_value, and DeviceMarker
// changes what opening one device path answers, which lets the last error tell which path was
// opened last.
const std::string drivers = driver_registry_path;

void delete_drivers_key() { RegDeleteTreeA(HKEY_LOCAL_MACHINE, "SOFTWARE\\ZELKOR AB"); }

void set_value(const std::string& subkey, const char* name, DWORD type, const void* data, DWORD size) {
    HKEY key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, (drivers + "\\" + subkey).c_str(), 0, nullptr, 0, KEY_WRITE,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
    RegCloseKey(key);
}
void set_dword(const std::string& subkey, const char* name, DWORD value) {
    set_value(subkey, name, REG_DWORD, &value, sizeof value);
}
void set_string(const std::string& subkey, const char* name, const std::string& value) {
    // The stored size counts the closing zero byte: "canioprobe" is 10 characters and goes in as
    // 11 bytes.
    set_value(subkey, name, REG_SZ, value.c_str(), static_cast<DWORD>(value.size() + 1));
}

// A directory named like a device link in the prefix's dosdevices makes
// CreateFileA on "\\.\name" fail with access denied instead of not found,
// which shows from outside which paths discovery opened.
class DeviceMarker {
public:
    explicit DeviceMarker(const std::string& link) {
        const char* prefix = std::getenv("WINEPREFIX");
        // Without WINEPREFIX path_ stays empty: placed() is then false, so the test can skip, and
        // the destructor removes nothing.
        if (!prefix) return;
        path_ = std::string("Z:") + prefix + "\\dosdevices\\" + link;
        for (auto& c : path_)
            if (c == '/') c = '\\';
        CreateDirectoryA(path_.c_str(), nullptr);
    }
    ~DeviceMarker() {
        if (!path_.empty()) RemoveDirectoryA(path_.c_str());
    }
    bool placed() const { return !path_.empty(); }

private:
    std::string path_;
};

class Win32Backend : public ::testing::Test {
protected:
    void SetUp() override {
        // Cleared here as well as in TearDown, since the registry outlives the process and an
        // aborted run leaves its keys behind.
        delete_drivers_key();
        free_name_lists();
    }
    void TearDown() override {
        delete_drivers_key();
        free_name_lists();
    }
};

TEST_F(Win32Backend, WithoutTheKeyAll640BuiltInDevicesFailAsAbsent) {
    // Zeroed so that a code left by the fixture's own calls cannot pass for the one the build
    // sets.
    SetLastError(0);
    EXPECT_EQ(canioBuildChannelListEx(), CANIO_FAIL);
    EXPECT_EQ(canio_get_last_error(), CANIO_ERR_NO_DEVICE);
    EXPECT_EQ(lists().cards, nullptr);
}

TEST_F(Win32Backend, TheRegistryIsReadThroughTheRealCalls) {
    // Subkeys are enumerated in name order: "a_named" uses its DriverName;
    // "b_ignored" would be probed last, and leave "not found", unless it is
    // skipped.
    set_string("a_named", "DriverName", "canioprobe");
    set_dword("a_named", "MaxCards", 1);
    set_dword("b_ignored", "ignore", 1);
    DeviceMarker marker("canioprobe0.info");
    if (!marker.placed()) GTEST_SKIP() << "needs wine's dosdevices";

    SetLastError(0);
    EXPECT_EQ(canioBuildChannelListEx(), CANIO_OK);
    EXPECT_EQ(canio_get_last_error(), CANIO_ERR_ACCESS_DENIED);  // canioprobe0.info was tried last

    // The marker is still in place, so a_named ends in access denied again; the later probe of
    // b_ignored then replaces that error.
    set_dword("b_ignored", "ignore", 0);
    SetLastError(0);
    EXPECT_EQ(canioBuildChannelListEx(), CANIO_OK);
    EXPECT_EQ(canio_get_last_error(), CANIO_ERR_NO_DEVICE);  // b_ignored0.info was tried after it
}

TEST_F(Win32Backend, RegistryValuesLongerThanTheirBufferReportMoreData) {
    // The 150 characters and their zero byte make 151 bytes for a buffer of 100, and the 5 bytes
    // of MaxCards go to one of 4, so both queries must report more data.
    set_string("long", "DriverName", std::string(150, 'x'));
    set_value("long", "MaxCards", REG_BINARY, "\x01\x00\x00\x00\x00", 5);
    platform::reg_key key;
    ASSERT_EQ(platform::reg_open(platform::reg_root, (drivers + "\\long").c_str(), &key), 0u);
    char text[100];
    std::uint32_t size = sizeof text;
    EXPECT_EQ(platform::reg_query_value(key, "DriverName", text, &size), platform::error_more_data);
    std::uint8_t word[4];
    // size is passed by pointer and the query may change it, so it is set to the buffer's capacity
    // before each call.
    size = sizeof word;
    EXPECT_EQ(platform::reg_query_value(key, "MaxCards", word, &size), platform::error_more_data);
    size = sizeof word;
    EXPECT_EQ(platform::reg_query_value(key, "absent", word, &size), platform::error_file_not_found);
    platform::reg_close(key);
}

TEST_F(Win32Backend, RegistryEnumerationEndsWithNoMoreItems) {
    set_dword("only", "MaxCards", 0);
    platform::reg_key key;
    ASSERT_EQ(platform::reg_open(platform::reg_root, drivers.c_str(), &key), 0u);
    char name[100];
    EXPECT_EQ(platform::reg_enum_key(key, 0, name, sizeof name), 0u);
    EXPECT_STREQ(name, "only");
    EXPECT_EQ(platform::reg_enum_key(key, 1, name, sizeof name), platform::error_no_more_items);
    platform::reg_close(key);
}

TEST_F(Win32Backend, DeviceCallsOnAnAbsentPathAndAnInvalidHandle) {
    EXPECT_EQ(platform::open_device("\\\\.\\canio-absent.info"), platform::invalid_handle);
    EXPECT_EQ(platform::last_error(), platform::error_file_not_found);
    EXPECT_FALSE(platform::device_control(platform::invalid_handle, 0x8000209c, nullptr, 0, nullptr, 0));
    EXPECT_NE(platform::last_error(), 0u);
}

TEST_F(Win32Backend, Utf16ToAnsi) {
    const char16_t text[] = u"CAN card";
    char out[16];
    // A length of -1 means the text runs to its zero, which is converted and counted too: 8
    // characters + 1 = 9.
    EXPECT_EQ(platform::utf16_to_ansi(text, -1, out, sizeof out), 9);
    EXPECT_STREQ(out, "CAN card");
}

}  // namespace
}  // namespace canio::test
