// The library's exports on a replayed session: the recorded results, the
// status a mismatch gives, and the same trace when a replay is traced again.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <cstring>
#include <thread>

#include "canio.h"
#include "core/device.h"
#include "discovery/discovery.h"
#include "platform/backend.h"
#include "replay/replay.h"
#include "shared_library/virtual_cards.h"
#include "support/channel_table.h"
#include "support/request_codes.h"
#include "support/standin_test.h"
#include "tracer/trace.h"

namespace canio::test {
namespace {

constexpr const char* path = "\\\\.\\pdeva0a.2";

std::string temp_file(const char* name) {
    return ::testing::TempDir() + "canio-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" + name;
}

// The export and op lines of a trace with the fields that differ from run
// to run (thread, times) and the heap lines left out.
std::vector<std::string> masked_lines(const std::string& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) {
        if (l.rfind("{\"canio_trace\"", 0) == 0 || l.find("\"op\":\"alloc\"") != std::string::npos ||
            l.find("\"op\":\"release\"") != std::string::npos)
            continue;
        for (const char* field : {"\"thread\":", "\"start_us\":", "\"dur_us\":"}) {
            std::size_t at = l.find(field);
            if (at == std::string::npos) continue;
            std::size_t end = l.find(',', at);
            l.replace(at, end - at, std::string(field) + "N");
        }
        lines.push_back(l);
    }
    return lines;
}

class LibraryReplay : public StandinTest {
protected:
    void TearDown() override {
        trace::stop();
        platform::use_backend(nullptr);
        replay::finish();
        std::remove(recorded.c_str());
        std::remove(retraced.c_str());
        StandinTest::TearDown();
    }

    // Records a channel whose device completes the first request and fails
    // the second with ERROR_BUSY.
    void record() {
        int calls = 0;
        standin::add_device(path).otherwise([&calls](const standin::request&) {
            return standin::reply{++calls == 2 ? 170u : 0u, {}};
        });
        ASSERT_TRUE(trace::start(recorded.c_str()));
        h = platform::open_device(path);
        first = canio_set_bitrate(h, 500, 1);
        second = canio_set_bitrate(h, 500, 1);
        second_error = canio_get_last_error();
        trace::stop();
        ASSERT_EQ(second_error, CANIO_ERR_BUSY);
        standin::reset();  // the replay runs with no device at all
    }

    void replay_it() {
        const platform::backend* b = replay::start(recorded.c_str());
        ASSERT_NE(b, nullptr);
        platform::use_backend(b);
    }

    std::string recorded = temp_file("recorded.jsonl"), retraced = temp_file("retraced.jsonl");
    handle h = invalid_handle;
    canio_status first = 0, second = 0, second_error = 0;
};

TEST_F(LibraryReplay, ExportsGiveTheRecordedResultsAndATracedReplayTheSameTrace) {
    record();
    replay_it();
    ASSERT_TRUE(trace::start(retraced.c_str()));
    EXPECT_EQ(platform::open_device(path), h);
    EXPECT_EQ(canio_set_bitrate(h, 500, 1), first);
    EXPECT_EQ(canio_set_bitrate(h, 500, 1), second);
    EXPECT_EQ(canio_get_last_error(), second_error);
    trace::stop();
    EXPECT_TRUE(standin::transcript().empty()) << "replay called the system";
    EXPECT_EQ(masked_lines(retraced), masked_lines(recorded));
}

TEST_F(LibraryReplay, MismatchFailsTheExportAndEveryLaterOneWithTheHardwareStatus) {
    record();
    replay_it();
    EXPECT_EQ(platform::open_device(path), h);
    ::testing::internal::CaptureStderr();
    canio_status mismatched = canio_set_bitrate(h, 501, 1);
    std::string report = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(mismatched, CANIO_OK);
    EXPECT_EQ(canio_get_last_error(), CANIO_ERR_HARDWARE);
    EXPECT_NE(report.find("in canio_set_bitrate (export line 3)"), std::string::npos) << report;
    EXPECT_NE(report.find("input bytes: first difference at offset "), std::string::npos) << report;
    EXPECT_EQ(canio_set_bitrate(h, 500, 1), mismatched) << "the call that matches the recording still fails";
    EXPECT_EQ(canio_get_last_error(), CANIO_ERR_HARDWARE);
}

// A host run twice: traced on the stand-in, then replaying that trace with
// no device at all. Each run gives what the host saw.
class RecordAndReplay : public StandinTest {
protected:
    void TearDown() override {
        trace::stop();
        platform::use_backend(nullptr);
        replay::finish();
        std::remove(file.c_str());
        StandinTest::TearDown();
    }

    template <class Host>
    void run(Host host) {
        ASSERT_TRUE(trace::start(file.c_str()));
        live = host();
        trace::stop();
        standin::reset();
        replay_again(host);
    }
    // The host once more, replaying the recording from the start.
    template <class Host>
    void replay_again(Host host) {
        reset_library_state();
        platform::use_backend(replay::start(file.c_str()));
        replayed = host();
        ::testing::internal::CaptureStderr();
        platform::use_backend(nullptr);
        replay::finish();
        summary = ::testing::internal::GetCapturedStderr();
        system_called = !standin::transcript().empty();
    }
    void expect_the_same() {
        EXPECT_EQ(replayed, live);
        EXPECT_NE(summary.find("first mismatch: none; 0 ops left unused"), std::string::npos) << summary;
        EXPECT_FALSE(system_called) << "replay called the system";
    }
    std::string trace_text() const {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::string file = temp_file("recorded.jsonl");
    std::vector<std::string> live, replayed;
    std::string summary;
    bool system_called = false;
};

std::vector<std::string> channel_names() {
    std::vector<std::string> names;
    for (std::int32_t i = 0; const canio_channel_entry* r = canio_get_channel(i); ++i)
        names.push_back(std::string(r->channel_name) + " " + r->device_path + " " + std::to_string(r->card_version));
    return names;
}

// A full table: 64 channels, whose letters run past 'z' into bytes above 0x7f.
TEST_F(RecordAndReplay, AFullTableReplays) {
    register_driver("pdevq", 2, 1);
    for (int card = 0; card < 2; ++card) {
        add_card("pdevq" + std::to_string(card), 32);
        for (int c = 0; c < 32; ++c) add_instance("pdevq" + std::to_string(card) + static_cast<char>('a' + c), 2);
    }
    run([] {
        std::vector<std::string> seen{std::to_string(canio_build_channel_list())};
        for (const auto& n : channel_names()) seen.push_back(n);
        return seen;
    });
    ASSERT_EQ(live.size(), 65u);
    expect_the_same();
}

// A registration and device names of bytes above 0x7f, as the ANSI code
// page gives them, are matched byte for byte.
TEST_F(RecordAndReplay, TextsOfBytesAboveAsciiReplay) {
    register_driver("vc\xe4n", 1, 1);
    standin::reg_set_string(std::string(driver_registry_path) + "\\Karten f\xfcr Tests", "DriverName", "k\xe4rt");
    standin::reg_set_dword(std::string(driver_registry_path) + "\\Karten f\xfcr Tests", "MaxCards", 1);
    add_card("vc\xe4n0", 1);
    add_instance("vc\xe4n0a", 2);
    run([] {
        std::vector<std::string> seen{std::to_string(canio_build_channel_list())};
        for (const auto& n : channel_names()) seen.push_back(n);
        return seen;
    });
    ASSERT_EQ(live.size(), 2u);
    EXPECT_NE(trace_text().find("vc\u00e4n0a"), std::string::npos) << "the byte 0xe4 is written as U+00E4";
    expect_the_same();
}

// Of a buffer the caller handed over, the trace keeps what the driver wrote
// into it, never what the caller had there; replay writes back just that, so
// that the buffer holds what it would hold live, the replaying host's own
// bytes around it included.
TEST_F(RecordAndReplay, OnlyWhatTheDriverWroteIsKeptAndWrittenBack) {
    register_driver("pdevd", 1, 1);
    add_card("pdevd0", 1);
    const std::string text = std::string(44, 'd') + '\0';  // 45 bytes, as a driver writes its text
    standin::add_device("\\\\.\\pdevd0.info").on(IOCTL_CANIO_GET_DEBUG_STRINGS, standin::reply{0, bytes(text.begin(), text.end())});
    const std::size_t size = 64 * 1024;
    char stale = 'S';
    run([&] {
        canioBuildChannelListEx();
        std::vector<char> buffer(size, stale);
        stale = 'T';  // the replaying host had other bytes there
        const canio_status status = canio_get_debug_strings(buffer.data(), buffer.size());
        std::string kept(buffer.begin(), buffer.begin() + 46);
        for (char& c : kept)
            if (c == 'S' || c == 'T') c = '?';
        std::size_t untouched = 0;
        for (std::size_t i = 45; i < size; ++i) untouched += buffer[i] == 'S' || buffer[i] == 'T';
        return std::vector<std::string>{std::to_string(status), kept, std::to_string(untouched)};
    });
    ASSERT_EQ(live[1], std::string(44, 'd') + std::string(1, '\0') + "?");
    EXPECT_EQ(live[2], std::to_string(size - 45));
    EXPECT_EQ(trace_text().find("5353535353"), std::string::npos) << "the caller's bytes are in the trace";
    expect_the_same();
}

// What the system reports it wrote is kept whole, even where it equals what
// the recorded host had in its buffer (stack bytes left by an earlier call,
// say), so that another host's buffer gets it all.
TEST_F(RecordAndReplay, BytesWrittenOverEqualOnesAreKept) {
    register_driver("pdevd", 1, 1);
    add_card("pdevd0", 1);
    const std::string text = "vcan: 2 virtual cards w";  // what the driver writes, no terminator
    standin::add_device("\\\\.\\pdevd0.info").on(IOCTL_CANIO_GET_DEBUG_STRINGS, standin::reply{0, bytes(text.begin(), text.end())});
    std::string before = text + 'x';  // the recorded host's buffer held the same bytes
    run([&] {
        canioBuildChannelListEx();
        std::string buffer = before;
        before = std::string(24, 'T');
        const canio_status status = canio_get_debug_strings(buffer.data(), 24);
        return std::vector<std::string>{std::to_string(status), buffer};
    });
    ASSERT_EQ(live[1], text + '\0');
    expect_the_same();
}

// A request that changed a mebibyte of its output: the line is one the
// reader takes, and replay gives the same buffer back.
TEST_F(RecordAndReplay, AMebibyteReplyReplays) {
    register_driver("pdevd", 1, 1);
    add_card("pdevd0", 1);
    bytes reply(1 << 20);
    for (std::size_t i = 0; i < reply.size(); ++i) reply[i] = static_cast<std::uint8_t>('A' + i % 26);
    reply.back() = 0;
    standin::add_device("\\\\.\\pdevd0.info").on(IOCTL_CANIO_GET_DEBUG_STRINGS, standin::reply{0, reply});
    run([] {
        canioBuildChannelListEx();
        std::vector<char> buffer(1 << 20, 'x');
        const canio_status status = canio_get_debug_strings(buffer.data(), buffer.size());
        return std::vector<std::string>{std::to_string(status), std::string(buffer.begin(), buffer.end())};
    });
    EXPECT_EQ(live[1].size(), std::size_t{1} << 20);
    expect_the_same();
}

// The library takes no count of bytes from the driver: whatever a driver
// reports up to the buffer's length is recorded and replays to the same
// result; a count past it, which no system reports, is recorded as it came
// and refused by replay, which then serves nothing.
TEST_F(RecordAndReplay, AnyBytesReturnedCountReplays) {
    for (std::uint32_t reported : {0u, 3u, 8u + 9u}) {
        SCOPED_TRACE(reported);
        standin::reset();
        reset_library_state();
        static std::uint32_t count;
        count = reported;
        // The stand-in, but with the driver's count replaced.
        static const platform::backend counting = [] {
            platform::backend b = platform::system_backend();
            b.device_control = [](platform::handle h, std::uint32_t code, const void* in, std::uint32_t in_len,
                                  void* out, std::uint32_t out_len, std::uint32_t* returned) noexcept {
                const bool ok = platform::native::device_control(h, code, in, in_len, out, out_len, returned);
                *returned = count;
                return ok;
            };
            return b;
        }();
        standin::add_device(path).on(IOCTL_CANIO_GET_RX_QUEUE_LEVEL, standin::reply{0, buffer(8).u32(0, 77)});
        platform::use_backend(&counting);
        run([] {
            const platform::handle h = platform::open_device(path);
            return std::vector<std::string>{std::to_string(canio_get_rx_queue_level(h))};
        });
        EXPECT_EQ(live, std::vector<std::string>{"77"});
        if (reported < 8) {
            expect_the_same();
        } else {
            EXPECT_NE(summary.find("the recording could not be used; no call was served"), std::string::npos) << summary;
            EXPECT_FALSE(system_called) << "replay called the system";
        }
        std::remove(file.c_str());
    }
}

// Under replay the last error is the thread's: what the host sets itself
// stays until the library's next call sets it.
TEST_F(RecordAndReplay, TheHostsOwnLastErrorStands) {
    standin::add_device(path).on(IOCTL_CANIO_SET_BITRATE, standin::reply{170, {}});
    run([] {
        const platform::handle h = platform::open_device(path);
        std::vector<std::string> seen{std::to_string(canio_set_bitrate(h, 1, 2)), std::to_string(canio_get_last_error())};
        platform::native::set_last_error(platform::error_access_denied);  // the host's SetLastError
        seen.push_back(std::to_string(canio_get_last_error()));
        return seen;
    });
    ASSERT_EQ(live[1], std::to_string(CANIO_ERR_BUSY));
    EXPECT_NE(live[2], live[1]);
    expect_the_same();
}

// The usual host: threads each on a channel of their own. Their calls
// interleave one way while recorded and any other way while replayed.
TEST_F(RecordAndReplay, ThreadsOnTheirOwnChannelsReplayInAnyInterleaving) {
    constexpr int threads = 2, rounds = 200;
    auto host = [] {
        std::vector<std::string> seen{std::to_string(canio_build_channel_list())};
        std::vector<std::vector<std::string>> each(threads);
        std::vector<std::thread> running;
        for (int t = 0; t < threads; ++t)
            running.emplace_back([t, &each] {
                canio_channel_entry copy = *canio_get_channel(t);
                std::vector<std::string>& mine = each[static_cast<std::size_t>(t)];
                mine.push_back(std::to_string(canio_open_channel(&copy, 0)));
                for (int i = 0; i < rounds; ++i) {
                    std::uint32_t p[5] = {};
                    mine.push_back(std::to_string(canio_set_bitrate(copy.handle, 0, static_cast<std::uint32_t>(20 + i % 9))));
                    mine.push_back(std::to_string(canio_get_chip_param(copy.handle, &p[0], &p[1], &p[2], &p[3], &p[4])) +
                                   " " + std::to_string(p[1]));
                }
                mine.push_back(std::to_string(canio_close_channel(&copy)));
            });
        for (auto& r : running) r.join();
        for (const auto& m : each) seen.insert(seen.end(), m.begin(), m.end());
        return seen;
    };
    standin::install_virtual_cards();
    run(host);
    ASSERT_EQ(live.size(), 1u + threads * (2u + 2u * rounds));
    expect_the_same();
    // More replays of the one recording, each interleaving as it happens to.
    for (int again = 0; again < 10; ++again) {
        replay_again(host);
        expect_the_same();
    }
}

}  // namespace
}  // namespace canio::test
