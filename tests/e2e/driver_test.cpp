// The driver shell canio-vcard.sys on its own, reached with the Win32 calls
// under wine: its device objects and links, the holder of each instance,
// the checks of a transfer before the model sees it, and its clock. The
// model's answers themselves are the model's tests' business.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr DWORD card_info = 0x8000209c;       // 376 bytes, output
constexpr DWORD tx_interval = 0x80002910;     // 16 bytes, in place
constexpr DWORD set_bitrate = 0x8000200c;     // 8 bytes, input
constexpr DWORD activate = 0x80002048;        // no buffers
constexpr DWORD app_info = 0x80002098;        // 92 bytes, in place, answered by the info device
constexpr DWORD card_info_size = 376;

HANDLE open(const std::string& name) {
    return CreateFileA(("\\\\.\\" + name).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, 0, nullptr);
}

struct outcome {
    bool ok;
    DWORD error;  // 0 on success
    DWORD returned;
};

outcome control(HANDLE h, DWORD code, void* in, DWORD in_len, void* out, DWORD out_len) {
    DWORD returned = 0xdead;
    bool ok = DeviceIoControl(h, code, in, in_len, out, out_len, &returned, nullptr) != 0;
    return {ok, ok ? 0 : GetLastError(), returned};
}

outcome ask(HANDLE h, DWORD code, DWORD size) {
    std::vector<unsigned char> b(size ? size : 1);
    return control(h, code, nullptr, 0, size ? b.data() : nullptr, size);
}

std::uint32_t word(const unsigned char* p, std::size_t at) {
    std::uint32_t v;
    std::memcpy(&v, p + at, sizeof v);
    return v;
}

// Every object the model names: each card's info device, each channel's
// ".init" and numbered instances 2 to 127.
std::vector<std::string> object_names() {
    std::vector<std::string> names;
    for (int card = 0; card < 2; ++card) {
        names.push_back("vcan" + std::to_string(card) + ".info");
        for (char channel : {'a', 'b'}) {
            std::string base = "vcan" + std::to_string(card) + channel;
            names.push_back(base + ".init");
            for (int n = 2; n <= 127; ++n) names.push_back(base + "." + std::to_string(n));
        }
    }
    return names;
}

TEST(Driver, EveryObjectHasADeviceAndALinkAndNothingElse) {
    std::vector<std::string> names = object_names();
    ASSERT_EQ(names.size(), 510u);
    for (const std::string& name : names) {
        HANDLE h = open(name);
        ASSERT_NE(h, INVALID_HANDLE_VALUE) << name << ": error " << GetLastError();
        CloseHandle(h);
    }
    for (const char* name : {"vcan0a.1", "vcan0a.128", "vcan2.info", "vcan0c.2", "vcan0.init"}) {
        EXPECT_EQ(open(name), INVALID_HANDLE_VALUE) << name;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND)) << name;
    }
}

// wine hands out a second handle on a held instance (a real system refuses
// the open with the driver's status); the driver refuses every request on
// it, and closing it leaves the holder alone.
TEST(Driver, ASecondHandleOnAHeldInstanceIsRefusedEveryRequest) {
    HANDLE holder = open("vcan1a.7");
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    HANDLE second = open("vcan1a.7");
    if (second == INVALID_HANDLE_VALUE) {
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    } else {
        EXPECT_EQ(ask(second, card_info, card_info_size).error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
        EXPECT_EQ(ask(second, activate, 0).error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
        EXPECT_EQ(ask(second, 0x80002000, 8).error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
        CloseHandle(second);
    }
    unsigned char info[card_info_size];
    ASSERT_TRUE(control(holder, card_info, nullptr, 0, info, sizeof info).ok);
    EXPECT_EQ(word(info, 116), 1u);  // open instances of the channel: the holder alone

    HANDLE third = open("vcan1a.7");
    if (third != INVALID_HANDLE_VALUE) {
        EXPECT_EQ(ask(third, card_info, card_info_size).error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
        CloseHandle(third);
    }
    CloseHandle(holder);

    HANDLE next = open("vcan1a.7");  // released: a new holder
    ASSERT_NE(next, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(ask(next, card_info, card_info_size).ok);
    CloseHandle(next);
}

TEST(Driver, InfoDevicesTakeAnyNumberOfHandles) {
    HANDLE first = open("vcan0.info"), second = open("vcan0.info");
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    ASSERT_NE(second, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(ask(first, card_info, card_info_size).ok);
    EXPECT_TRUE(ask(second, card_info, card_info_size).ok);
    // A channel's request on the card's info device: not known there.
    EXPECT_EQ(ask(first, activate, 0).error, static_cast<DWORD>(ERROR_INVALID_FUNCTION));
    CloseHandle(first);
    CloseHandle(second);
}

struct transfer_case {
    const char* what;
    DWORD code;
    DWORD in_len, out_len;
    DWORD error;
};

// Requests the shell or the model turns down before a byte of the reply is
// written: the output buffer keeps its pattern.
TEST(Driver, TransfersAreCheckedBeforeTheBufferIsTouched) {
    const transfer_case cases[] = {
        {"unknown request", 0x80002000, 16, 16, ERROR_INVALID_FUNCTION},
        {"another device type", 0x0022209c, 0, card_info_size, ERROR_INVALID_FUNCTION},
        {"direct input transfer", card_info | 1, 0, card_info_size, ERROR_INVALID_FUNCTION},
        {"direct output transfer", card_info | 2, 0, card_info_size, ERROR_INVALID_FUNCTION},
        {"neither transfer", card_info | 3, 0, card_info_size, ERROR_INVALID_FUNCTION},
        {"reply one byte short", card_info, 0, card_info_size - 1, ERROR_INSUFFICIENT_BUFFER},
        {"no output for a reply", card_info, 0, 0, ERROR_INSUFFICIENT_BUFFER},
        {"input one byte short", set_bitrate, 7, 0, ERROR_INVALID_PARAMETER},
        {"no input", set_bitrate, 0, 8, ERROR_INVALID_PARAMETER},
        {"in place, output short", tx_interval, 16, 15, ERROR_INSUFFICIENT_BUFFER},
        {"in place, input short", tx_interval, 15, 16, ERROR_INVALID_PARAMETER},
    };
    HANDLE h = open("vcan0b.3");
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    for (const transfer_case& t : cases) {
        std::vector<unsigned char> in(t.in_len + 1, 0x11), out(t.out_len + 1, 0xcc);
        outcome o = control(h, t.code, t.in_len ? in.data() : nullptr, t.in_len, t.out_len ? out.data() : nullptr,
                            t.out_len);
        EXPECT_FALSE(o.ok) << t.what;
        EXPECT_EQ(o.error, t.error) << t.what;
        EXPECT_EQ(out, std::vector<unsigned char>(t.out_len + 1, 0xcc)) << t.what;
    }
    CloseHandle(h);
}

// Separate input and output buffers of an in-place request: the reply lands
// in the output buffer, the input buffer stays as it was.
TEST(Driver, AnInPlaceRequestAnswersIntoTheOutputBuffer) {
    HANDLE h = open("vcan0b.4");
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    unsigned char in[16] = {}, out[16];
    in[0] = 25;
    std::memset(out, 0xcc, sizeof out);
    outcome o = control(h, tx_interval, in, sizeof in, out, sizeof out);
    ASSERT_TRUE(o.ok) << o.error;
    EXPECT_EQ(o.returned, 16u);
    EXPECT_EQ(word(out, 0), 0u);  // the interval it replaced
    EXPECT_EQ(in[0], 25);
    o = control(h, tx_interval, in, sizeof in, out, sizeof out);
    EXPECT_EQ(word(out, 0), 25u);
    CloseHandle(h);
}

// The end of the application list comes as a warning status: the call fails
// with ERROR_NO_MORE_ITEMS and nothing is copied.
TEST(Driver, TheEndOfTheApplicationListIsNoMoreItems) {
    HANDLE info = open("vcan1.info");
    ASSERT_NE(info, INVALID_HANDLE_VALUE);
    unsigned char b[92] = {};
    b[0] = 100;
    b[4] = 'x';
    outcome o = control(info, app_info, b, sizeof b, b, sizeof b);
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.error, static_cast<DWORD>(ERROR_NO_MORE_ITEMS));
    EXPECT_EQ(b[4], 'x');
    CloseHandle(info);
}

// The model's clock is the kernel's tick: the card's uptime moves on.
TEST(Driver, TheCardsClockRuns) {
    HANDLE info = open("vcan0.info");
    ASSERT_NE(info, INVALID_HANDLE_VALUE);
    unsigned char b[card_info_size];
    ASSERT_TRUE(control(info, card_info, nullptr, 0, b, sizeof b).ok);
    std::uint32_t before = word(b, 120);
    Sleep(100);
    ASSERT_TRUE(control(info, card_info, nullptr, 0, b, sizeof b).ok);
    EXPECT_GT(word(b, 120), before);
    CloseHandle(info);
}

}  // namespace
