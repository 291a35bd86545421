#include "replay/replay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "replay/trace_files.h"

namespace canio::test {
namespace {

using platform::backend;

const std::string export_line =
    R"({"export":"canio_set_bitrate","thread":1,"start_us":0,"dur_us":0,"result":0,"last_error":0,"ops":)";

// A short recording of every kind of op the seam serves.
std::vector<std::string> every_kind() {
    return {
        session_line(),
        R"({"op":"reg_open","parent":0,"parent_path":"","path":"SOFTWARE\\Cards","result":0,"key":1,"key_path":"SOFTWARE\\Cards","last_error":0})",
        R"({"op":"reg_enum_key","key":1,"key_path":"SOFTWARE\\Cards","index":0,"size":8,"result":0,"name":"vcan0","last_error":0})",
        R"({"op":"reg_query_value","key":1,"key_path":"SOFTWARE\\Cards","name":"MaxCards","size":4,"result":0,"returned_size":4,"data":"02000000","last_error":0})",
        R"({"op":"reg_query_value","key":1,"key_path":"SOFTWARE\\Cards","name":"Long","size":4,"result":234,"returned_size":9,"last_error":0})",
        R"({"op":"reg_close","key":1,"key_path":"SOFTWARE\\Cards","last_error":0})",
        R"({"op":"reg_open","parent":0,"parent_path":"","path":"SOFTWARE\\None","result":2,"last_error":0})",
        export_line + "4}",
        R"({"op":"open","path":"\\\\.\\vcan0.0","handle":"0x7c","last_error":0})",
        R"({"op":"alloc","size":64,"block":"0xabc0","last_error":0})",
        R"({"op":"request","handle":"0x7c","path":"\\\\.\\vcan0.0","code":"0x80002010","name":"unknown","in_len":2,"out_len":3,"in":"0102","ok":true,"returned":2,"out":"aabbcc","last_error":0})",
        R"({"op":"request","handle":"0x7c","path":"\\\\.\\vcan0.0","code":"0x80002014","name":"unknown","in_len":0,"out_len":0,"in":null,"ok":false,"returned":0,"out":null,"last_error":170})",
        R"({"op":"close","handle":"0x7c","path":"\\\\.\\vcan0.0","last_error":170})",
        R"({"op":"open","path":"\\\\.\\vcan9.0","handle":"0xffffffffffffffff","last_error":2})",
        R"({"op":"tick","value":1234,"last_error":2})",
    };
}

TEST(Replay, AnswersEveryCallAsRecorded) {
    trace_file f(every_kind());
    const backend* b = replay::start(f.path());
    ASSERT_NE(b, nullptr);

    platform::reg_key key = 0;
    ASSERT_EQ(b->reg_open(platform::reg_root, "software\\cards", &key), 0u);  // names compare without case
    EXPECT_NE(key, platform::reg_root);
    char name[8] = {};
    ASSERT_EQ(b->reg_enum_key(key, 0, name, sizeof name), 0u);
    EXPECT_STREQ(name, "vcan0");
    std::uint32_t value = 0, size = 4;
    ASSERT_EQ(b->reg_query_value(key, "MaxCards", &value, &size), 0u);
    EXPECT_EQ(value, 2u);
    EXPECT_EQ(b->reg_query_value(key, "Long", &value, &size), 234u);
    EXPECT_EQ(size, 9u);
    b->reg_close(key);
    platform::reg_key none = 77;
    EXPECT_EQ(b->reg_open(platform::reg_root, "SOFTWARE\\None", &none), 2u);
    EXPECT_EQ(none, 77u);

    platform::handle h = b->open_device("\\\\.\\vcan0.0");
    EXPECT_EQ(h, 0x7cu);
    std::uint8_t io[3] = {1, 2, 0x55};
    std::uint32_t returned = 99;
    EXPECT_TRUE(b->device_control(h, 0x80002010, io, 2, io, 3, &returned));
    EXPECT_EQ(io[0], 0xaa);
    EXPECT_EQ(io[2], 0xcc);
    EXPECT_EQ(returned, 2u);
    EXPECT_FALSE(b->device_control(h, 0x80002014, nullptr, 0, nullptr, 0, &returned));
    EXPECT_EQ(b->last_error(), 170u);
    b->close_device(h);
    EXPECT_EQ(b->open_device("\\\\.\\vcan9.0"), platform::invalid_handle);
    EXPECT_EQ(b->last_error(), 2u);
    EXPECT_EQ(b->tick(), 1234u);

    ::testing::internal::CaptureStderr();
    replay::finish();
    EXPECT_NE(::testing::internal::GetCapturedStderr().find(
                  "12 of 12 recorded ops served; first mismatch: none; 0 ops left unused"),
              std::string::npos);
}

TEST(Replay, FirstMismatchShowsBothSidesAndEveryLaterCallFails) {
    trace_file f(every_kind());
    const backend* b = replay::start(f.path());
    ASSERT_NE(b, nullptr);
    platform::reg_key key = 0;
    ASSERT_EQ(b->reg_open(platform::reg_root, "SOFTWARE\\Cards", &key), 0u);
    char name[8];
    ASSERT_EQ(b->reg_enum_key(key, 0, name, sizeof name), 0u);
    std::uint32_t value = 0, size = 4;
    ASSERT_EQ(b->reg_query_value(key, "MaxCards", &value, &size), 0u);
    ASSERT_EQ(b->reg_query_value(key, "Long", &value, &size), 234u);
    b->reg_close(key);
    ASSERT_EQ(b->reg_open(platform::reg_root, "SOFTWARE\\None", &key), 2u);
    platform::handle h = b->open_device("\\\\.\\vcan0.0");

    std::uint8_t io[3] = {1, 3, 0x55};  // the recording sent 01 02
    std::uint32_t returned = 99;
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(b->device_control(h, 0x80002010, io, 2, io, 3, &returned));
    std::string report = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(b->last_error(), replay::mismatch_error);
    EXPECT_EQ(io[2], 0x55) << "a failed call writes nothing";
    EXPECT_EQ(returned, 0u);
    EXPECT_NE(report.find("call 8 differs from the recording at line 11, in canio_set_bitrate (export line 8)"),
              std::string::npos) << report;
    EXPECT_NE(report.find("recorded: request \"\\\\.\\vcan0.0\" code 0x80002010 in_len 2 out_len 3"),
              std::string::npos) << report;
    EXPECT_NE(report.find("first difference at offset 1\nrecorded (2 bytes):\n  0000: 01>02\n"
                          "this run (2 bytes):\n  0000: 01>03\n"),
              std::string::npos) << report;
    EXPECT_NE(report.find("fail with error 31"), std::string::npos) << report;

    // The next call would match the recording, yet replay stays failed.
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(b->device_control(h, 0x80002014, nullptr, 0, nullptr, 0, &returned));
    EXPECT_EQ(b->last_error(), replay::mismatch_error);
    EXPECT_EQ(b->open_device("\\\\.\\vcan0.0"), platform::invalid_handle);
    EXPECT_EQ(b->reg_open(platform::reg_root, "SOFTWARE\\Cards", &key), replay::mismatch_error);
    replay::finish();
    std::string summary = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(summary.find("7 of 12 recorded ops served; first mismatch: op 8 (request \"\\\\.\\vcan0.0\" code "
                           "0x80002010 in_len 2 out_len 3) at line 11, in canio_set_bitrate (export line 8); "
                           "5 ops left unused"),
              std::string::npos) << summary;
}

// Calls that differ from the first recorded op in other ways than the bytes.
TEST(Replay, MismatchOfKindNameAndEnd) {
    struct mismatch_case {
        const char* what;
        void (*call)(const backend*);
        const char* report;
    };
    const mismatch_case cases[] = {
        {"another kind", [](const backend* b) { (void)b->tick(); }, "recorded: reg_open parent \"\" path \"SOFTWARE\\Cards\"\n  this run: tick\n"},
        {"another path", [](const backend* b) { platform::reg_key k; (void)b->reg_open(0, "SOFTWARE\\Card", &k); },
         "call: first difference at offset 38"},
        {"a key replay never opened", [](const backend* b) { char n[8]; (void)b->reg_enum_key(5, 0, n, 8); },
         "this run: reg_enum_key key \"(a key replay did not open)\" index 0 size 8"},
    };
    for (const auto& c : cases) {
        trace_file f(every_kind());
        const backend* b = replay::start(f.path());
        ASSERT_NE(b, nullptr);
        ::testing::internal::CaptureStderr();
        c.call(b);
        replay::finish();
        std::string report = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(report.find(c.report), std::string::npos) << c.what << ":\n" << report;
        EXPECT_NE(report.find("0 of 12 recorded ops served"), std::string::npos) << c.what << ":\n" << report;
    }

    trace_file f({session_line(), R"({"op":"tick","value":9,"last_error":0})"});
    const backend* b = replay::start(f.path());
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->tick(), 9u);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(b->tick(), 9u) << "the tick stays where the recording left it";
    replay::finish();
    std::string report = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(report.find("call 2 goes past the end of the recording\n  recorded: nothing more\n  this run: tick\n"), std::string::npos)
        << report;
}

// Threads share the one recorded order: each recorded op is served once,
// to whichever thread calls next.
TEST(Replay, ThreadsTakeTheRecordedOpsInTurn) {
    constexpr std::uint32_t ticks = 2000, threads = 4;
    std::vector<std::string> lines = {session_line()};
    for (std::uint32_t v = 1; v <= ticks; ++v)
        lines.push_back(R"({"op":"tick","value":)" + std::to_string(v) + R"(,"last_error":)" + std::to_string(v) + "}");
    trace_file f(lines);
    const backend* b = replay::start(f.path());
    ASSERT_NE(b, nullptr);
    std::vector<std::vector<std::uint32_t>> seen(threads);
    std::vector<std::thread> running;
    for (std::uint32_t t = 0; t < threads; ++t)
        running.emplace_back([b, &seen, t] {
            for (std::uint32_t i = 0; i < ticks / threads; ++i) {
                std::uint32_t v = b->tick();
                // The last error set is the calling thread's own.
                if (b->last_error() != v) v = 0;
                seen[t].push_back(v);
            }
        });
    for (auto& t : running) t.join();
    std::vector<std::uint32_t> all;
    for (const auto& s : seen) all.insert(all.end(), s.begin(), s.end());
    std::sort(all.begin(), all.end());
    std::vector<std::uint32_t> expected(ticks);
    for (std::uint32_t v = 0; v < ticks; ++v) expected[v] = v + 1;
    EXPECT_EQ(all, expected);
    ::testing::internal::CaptureStderr();
    replay::finish();
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("2000 of 2000 recorded ops served; first mismatch: none"),
              std::string::npos);
}

TEST(Replay, UnusableFileGivesOneMessageAndNoTable) {
    trace_file f({session_line(), R"({"op":"tick")"});
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(replay::start(f.path()), nullptr);
    replay::finish();
    std::string message = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(message, std::string("canio replay: ") + f.path() +
                           ":2: not JSON: Missing a comma or '}' after an object member. at column 13; replay is off\n");
}

}  // namespace
}  // namespace canio::test
