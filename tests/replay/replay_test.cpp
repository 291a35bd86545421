/*
 * Plays recorded traces back through replay::start and checks that live calls get the recorded
 * answers, and that the first call to differ makes the ones after it fail. A test writes a trace,
 * starts replay, makes its calls through the function table it gets back, and ends with
 * replay::finish, which writes a summary to the standard error. finish takes no argument, so the
 * replay is state shared by the whole process, and a test that runs through ends each start with a
 * finish before the next. Reports and summaries are captured and searched for the text that
 * matters.
 */
#include "replay/replay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "replay/trace_files.h"

namespace canio::test {
namespace {

using platform::backend;

// Left open after "ops": so that its count and the closing brace can be appended, as in
// export_line + "4}".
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
        R"({"op":"request","handle":"0x7c","path":"\\\\.\\vcan0.0","code":"0x80002010","name":"IOCTL_CANIO_SET_CHIP_PARAM","in_len":2,"out_len":3,"in":"0102","ok":true,"returned":2,"out":[[0,"aa"],[2,"cc"]],"last_error":0})",
        R"({"op":"request","handle":"0x7c","path":"\\\\.\\vcan0.0","code":"0x80002014","name":"IOCTL_CANIO_GET_CHIP_PARAM","in_len":0,"out_len":0,"in":null,"ok":false,"returned":0,"out":null,"last_error":170})",
        R"({"op":"close","handle":"0x7c","path":"\\\\.\\vcan0.0","last_error":170})",
        R"({"op":"open","path":"\\\\.\\vcan9.0","handle":"0xffffffffffffffff","last_error":2})",
        R"({"op":"tick","value":1234,"last_error":2})",
    };
}

// Captures just what finish writes. A mismatch report comes out during the call that differs, so a
// test that wants it starts its own capture before that call.
std::string finish_and_say() {
    ::testing::internal::CaptureStderr();
    replay::finish();
    return ::testing::internal::GetCapturedStderr();
}

TEST(Replay, AnswersEveryCallAsRecorded) {
    trace_file f(every_kind());
    const backend* b = replay::start(f.path());
    ASSERT_NE(b, nullptr);

    platform::reg_key key = 0;
    ASSERT_EQ(b->reg_open(platform::reg_root, "software\\cards", &key), 0u);  // names compare without case
    // The recorded id 1 is not expected here, just a key that cannot be taken for the root.
    EXPECT_NE(key, platform::reg_root);
    char name[8] = {};
    ASSERT_EQ(b->reg_enum_key(key, 0, name, sizeof name), 0u);
    EXPECT_STREQ(name, "vcan0");
    // size goes in as the room in value and comes out as the size of the data. It is still 4 after
    // the first query, which is also the size in the recorded query of "Long".
    std::uint32_t value = 0, size = 4;
    ASSERT_EQ(b->reg_query_value(key, "MaxCards", &value, &size), 0u);
    // The recorded bytes 02 00 00 00 are copied as they stand, which reads as 2 on a little-endian
    // machine.
    EXPECT_EQ(value, 2u);
    // A recorded failure is answered as one, with its result 234 and the size 9, and counts as
    // served.
    EXPECT_EQ(b->reg_query_value(key, "Long", &value, &size), 234u);
    EXPECT_EQ(size, 9u);
    b->reg_close(key);
    // 77 is a marker: a failed open must leave the caller's key alone.
    platform::reg_key none = 77;
    EXPECT_EQ(b->reg_open(platform::reg_root, "SOFTWARE\\None", &none), 2u);
    EXPECT_EQ(none, 77u);

    // The alloc that follows this open in the recording is passed over: the next call is the
    // request, and it still matches.
    platform::handle h = b->open_device("\\\\.\\vcan0.0");
    EXPECT_EQ(h, 0x7cu);
    // Only the bytes the call changed are written back; the rest keep what
    // this caller had there.
    std::uint8_t io[3] = {1, 2, 0x55};
    std::uint32_t returned = 99;
    // One buffer serves as input and output. The input 01 02 is compared before anything is
    // written, then aa and cc go to offsets 0 and 2, and offset 1, which is in no run, keeps its
    // 2.
    EXPECT_TRUE(b->device_control(h, 0x80002010, io, 2, io, 3, &returned));
    EXPECT_EQ(io[0], 0xaa);
    EXPECT_EQ(io[1], 2);
    EXPECT_EQ(io[2], 0xcc);
    EXPECT_EQ(returned, 2u);
    // Null buffers of length 0 match the null "in" and "out" of the recording, and the recorded
    // error 170 is left for last_error.
    EXPECT_FALSE(b->device_control(h, 0x80002014, nullptr, 0, nullptr, 0, &returned));
    EXPECT_EQ(b->last_error(), 170u);
    b->close_device(h);
    // The recording has all bits set in this handle, which is the invalid handle: the failed open
    // is replayed, not taken as a mismatch.
    EXPECT_EQ(b->open_device("\\\\.\\vcan9.0"), platform::invalid_handle);
    EXPECT_EQ(b->last_error(), 2u);
    EXPECT_EQ(b->tick(), 1234u);

    EXPECT_NE(finish_and_say().find("12 of 12 recorded ops served; first mismatch: none; 0 ops left unused"),
              std::string::npos);
}

// A request recorded with one buffer (its runs are what differs from the
// input) gives the same output to a live call with one buffer or with two:
// with two, the input goes into the output first.
TEST(Replay, AOneBufferRequestGivesTheSameOutputInOneBufferOrTwo) {
    // The path is empty, as no open comes before the request, and the line is marked outside
    // because version 3 demands it.
    const std::string request =
        R"({"op":"request","outside":true,"handle":"0x7c","path":"","code":"0x80002010","name":"IOCTL_CANIO_SET_CHIP_PARAM",)"
        R"("in_len":4,"out_len":3,"in":"01020304","ok":true,"returned":3,"one_buffer":true,"out":[[1,"bb"]],"last_error":0})";
    // The line stands twice because each call uses up one recorded op.
    trace_file f({session_line(3), request, request});
    const backend* b = replay::start(f.path());
    ASSERT_NE(b, nullptr);
    std::uint32_t returned = 0;
    std::uint8_t io[4] = {1, 2, 3, 4};
    // The input already lies in the output buffer, so writing bb at offset 1 is the one change.
    // The fourth byte is past out_len.
    EXPECT_TRUE(b->device_control(0x7c, 0x80002010, io, 4, io, 3, &returned));
    EXPECT_EQ(std::vector<std::uint8_t>(io, io + 4), (std::vector<std::uint8_t>{1, 0xbb, 3, 4}));
    const std::uint8_t in[4] = {1, 2, 3, 4};
    // The filler 0x55 shows how far the copy goes: three bytes of input for an out_len of 3, then
    // bb over offset 1, and the fourth byte untouched.
    std::uint8_t out[4] = {0x55, 0x55, 0x55, 0x55};
    EXPECT_TRUE(b->device_control(0x7c, 0x80002010, in, 4, out, 3, &returned));
    EXPECT_EQ(std::vector<std::uint8_t>(out, out + 4), (std::vector<std::uint8_t>{1, 0xbb, 3, 0x55}));
    EXPECT_EQ(returned, 3u);
    EXPECT_NE(finish_and_say().find("2 of 2 recorded ops served; first mismatch: none"), std::string::npos);
}

// The last error is the thread's own, as the system keeps it: a served op
// sets it to the recorded value, and what the host set itself in between
// stays until the next op.
TEST(Replay, TheLastErrorIsTheThreadsOwn) {
    trace_file f({session_line(), R"({"op":"tick","value":1,"last_error":21})", R"({"op":"tick","value":2,"last_error":0})"});
    const backend* b = replay::start(f.path());
    EXPECT_EQ(b->tick(), 1u);
    EXPECT_EQ(b->last_error(), 21u);
    // Read past the backend, to show that the value sits in the system's own slot, where a host
    // would look for it.
    EXPECT_EQ(platform::native::last_error(), 21u);
    platform::native::set_last_error(1234);  // as a host's SetLastError
    // A copy kept by replay itself would still say 21 here.
    EXPECT_EQ(b->last_error(), 1234u);
    EXPECT_EQ(b->tick(), 2u);
    // A recorded 0 is written too, so 1234 does not outlive the served op.
    EXPECT_EQ(b->last_error(), 0u);
    // Ends the replay and keeps its summary out of the test's output; the text is not checked.
    finish_and_say();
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
    // The report is written as the call fails, not left for finish.
    EXPECT_FALSE(b->device_control(h, 0x80002010, io, 2, io, 3, &returned));
    std::string report = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(b->last_error(), replay::mismatch_error);
    EXPECT_EQ(io[2], 0x55) << "a failed call writes nothing";
    // The count is set to 0 even so: the marker 99 does not stay, and the caller sees that no
    // bytes came back.
    EXPECT_EQ(returned, 0u);
    // Seven ops were served before this, which makes it call 8. The line is that of the recorded
    // op, and the export is the one whose count takes it in.
    EXPECT_NE(report.find("call 8 differs from the recording at line 11, in canio_set_bitrate (export line 8)"),
              std::string::npos) << report;
    EXPECT_NE(report.find("recorded: request IOCTL_CANIO_SET_CHIP_PARAM \"\\\\.\\vcan0.0\" code 0x80002010 in_len 2 out_len 3"),
              std::string::npos) << report;
    // The dump puts > before the first byte that differs, here the one at offset 1.
    EXPECT_NE(report.find("first difference at offset 1\nrecorded (2 bytes):\n  0000: 01>02\n"
                          "this run (2 bytes):\n  0000: 01>03\n"),
              std::string::npos) << report;
    EXPECT_NE(report.find("fail with error 31 (ERROR_GEN_FAILURE)"), std::string::npos) << report;

    // The next call would match the recording, yet replay stays failed.
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(b->device_control(h, 0x80002014, nullptr, 0, nullptr, 0, &returned));
    EXPECT_EQ(b->last_error(), replay::mismatch_error);
    EXPECT_EQ(b->open_device("\\\\.\\vcan0.0"), platform::invalid_handle);
    // The registry call gives the error as its return value, while the device calls return false
    // or the invalid handle and leave the error in last_error.
    EXPECT_EQ(b->reg_open(platform::reg_root, "SOFTWARE\\Cards", &key), replay::mismatch_error);
    replay::finish();
    std::string summary = ::testing::internal::GetCapturedStderr();
    // 7 served and 5 unused make up the 12: the op that differed counts as unused, and the failed
    // calls after it do not change the figures.
    EXPECT_NE(summary.find("7 of 12 recorded ops served; first mismatch: op 8 (request IOCTL_CANIO_SET_CHIP_PARAM \"\\\\.\\vcan0.0\" "
                           "code 0x80002010 in_len 2 out_len 3) at line 11, in canio_set_bitrate (export line 8); "
                           "5 ops left unused"),
              std::string::npos) << summary;
}

// Calls that differ from the first recorded op of their order in other ways
// than the bytes.
TEST(Replay, MismatchOfKindNameAndEnd) {
    struct mismatch_case {
        const char* what;
        // A plain function pointer, so the lambdas in the table can capture nothing and get the
        // backend as their argument.
        void (*call)(const backend*);
        const char* report;
    };
    const mismatch_case cases[] = {
        {"another kind in the registry's order",
         [](const backend* b) { char n[8]; (void)b->reg_enum_key(0, 0, n, 8); },
         "recorded: reg_open parent \"\" path \"SOFTWARE\\Cards\"\n  this run: reg_enum_key key \"\" index 0 size 8\n"},
        {"another path", [](const backend* b) { platform::reg_key k; (void)b->reg_open(0, "SOFTWARE\\Card", &k); },
         "call: first difference at offset 38"},
        {"a key replay never opened", [](const backend* b) { char n[8]; (void)b->reg_enum_key(5, 0, n, 8); },
         "this run: reg_enum_key key \"(a key replay did not open)\" index 0 size 8"},
        {"a device the recording never opened", [](const backend* b) { (void)b->open_device("\\\\.\\vcan7.0"); },
         "goes past the end of what the recording holds for it\n  recorded: nothing more\n  this run: open \"\\\\.\\vcan7.0\""},
    };
    for (const auto& c : cases) {
        trace_file f(every_kind());
        // A new start for each case, since one mismatch fails all that follows it.
        const backend* b = replay::start(f.path());
        ASSERT_NE(b, nullptr);
        ::testing::internal::CaptureStderr();
        // One capture takes in both the report of this call and the summary of finish. As the
        // first call already differs, 0 ops were served.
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
    // tick returns a bare number with no value set apart for failure, so a call past the end
    // repeats the last one, and the report tells of the mismatch.
    EXPECT_EQ(b->tick(), 9u) << "the tick stays where the recording left it";
    replay::finish();
    std::string report = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(report.find("call 2 goes past the end of what the recording holds for it\n  recorded: nothing more\n"
                          "  this run: tick\n"),
              std::string::npos)
        << report;
}

// A text the recording names (an export's) reaches the standard error
// escaped, as every text of the user's does; a last line cut short is said.
TEST(Replay, TextsOfTheRecordingAreEscapedInItsMessages) {
    trace_file f({session_line(), R"({"export":"canio_\u001b[2J","thread":1,"start_us":0,"dur_us":0,"result":0,"last_error":0,"ops":2})",
                  R"({"op":"open","path":"\\\\.\\vcan0.0","handle":"0x7c","last_error":0})",
                  R"({"op":"request","handle":"0x7c","path":"\\\\.\\vcan0.0","code":"0x80002010","name":"IOCTL_CANIO_SET_CHIP_PARAM","in_len":2,"out_len":0,"in":"0102","ok":true,"returned":0,"out":null,"last_error":0})",
                  R"({"op":"tick","val)"},
                 false);
    const backend* b = replay::start(f.path());
    ASSERT_NE(b, nullptr);
    ::testing::internal::CaptureStderr();
    // The recording is read during this call, so the note on the torn line falls within the
    // capture begun just before.
    const platform::handle h = b->open_device("\\\\.\\vcan0.0");
    // 01 03 against the recorded 01 02, to bring out a report that names the export.
    std::uint8_t in[2] = {1, 3};
    std::uint32_t returned = 0;
    EXPECT_FALSE(b->device_control(h, 0x80002010, in, 2, nullptr, 0, &returned));
    replay::finish();
    std::string report = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(report.find('\x1b'), std::string::npos) << report;
    EXPECT_NE(report.find("at line 4, in canio_\\x1b[2J (export line 2)"), std::string::npos) << report;
    EXPECT_NE(report.find(":5: a line cut short, taken as lost"), std::string::npos) << report;
}

// Threads share the tick's one recorded order: each recorded tick is served
// once, to whichever thread asks next, with that thread's last error.
TEST(Replay, ThreadsTakeTheRecordedTicksInTurn) {
    // The threads must divide the ticks evenly, here 500 each; a remainder would leave ops unused.
    constexpr std::uint32_t ticks = 2000, threads = 4;
    std::vector<std::string> lines = {session_line()};
    // Value and last error are the same number from 1 up, so a thread can tell whether the two it
    // got belong together, and 0 is free to mark a failure.
    for (std::uint32_t v = 1; v <= ticks; ++v)
        lines.push_back(R"({"op":"tick","value":)" + std::to_string(v) + R"(,"last_error":)" + std::to_string(v) + "}");
    trace_file f(lines);
    const backend* b = replay::start(f.path());
    ASSERT_NE(b, nullptr);
    // One list per thread, all in place before the first thread starts, so no two threads write to
    // the same vector and no lock is needed.
    std::vector<std::vector<std::uint32_t>> seen(threads);
    std::vector<std::thread> running;
    // t is captured by value because the loop goes on changing it while the threads run.
    for (std::uint32_t t = 0; t < threads; ++t)
        running.emplace_back([b, &seen, t] {
            for (std::uint32_t i = 0; i < ticks / threads; ++i) {
                std::uint32_t v = b->tick();
                // Read on the thread that made the tick, as each thread has its own last error. A
                // pair that does not fit becomes 0, which is not among the expected values, so the
                // comparison at the end fails.
                if (b->last_error() != v) v = 0;
                seen[t].push_back(v);
            }
        });
    for (auto& t : running) t.join();
    std::vector<std::uint32_t> all;
    for (const auto& s : seen) all.insert(all.end(), s.begin(), s.end());
    // Which thread gets which tick is left open, so the lists are joined and sorted. A value
    // served twice or lost still shows in the comparison.
    std::sort(all.begin(), all.end());
    std::vector<std::uint32_t> expected(ticks);
    for (std::uint32_t v = 0; v < ticks; ++v) expected[v] = v + 1;
    EXPECT_EQ(all, expected);
    EXPECT_NE(finish_and_say().find("2000 of 2000 recorded ops served; first mismatch: none"), std::string::npos);
}

// Two devices recorded one after the other: each device's ops are matched in
// its own order, so the calls may come in another interleaving. A handle
// that the recording gave to both devices in turn is handed out once, the
// other device getting one of replay's own.
TEST(Replay, EachDeviceIsMatchedInItsOwnOrder) {
    // Makes the open, request and close of one device, with the path given in JSON's escaped form
    // because it is pasted between quotes. Both devices can have handle 0x10 in one trace, as the
    // first is closed before the second is opened.
    auto device = [](const char* path, const char* reply) {
        const std::string p = std::string("\"") + path + "\"";
        return std::vector<std::string>{
            R"({"op":"open","path":)" + p + R"(,"handle":"0x10","last_error":0})",
            R"({"op":"request","handle":"0x10","path":)" + p +
                R"(,"code":"0x80002010","name":"X","in_len":1,"out_len":1,"in":"01","ok":true,"returned":1,"out":[[0,")" +
                reply + R"("]],"last_error":0})",
            R"({"op":"close","handle":"0x10","path":)" + p + R"(,"last_error":0})",
        };
    };
    std::vector<std::string> lines = {session_line()};
    for (const auto& l : device(R"(\\\\.\\a.2)", "aa")) lines.push_back(l);
    for (const auto& l : device(R"(\\\\.\\b.2)", "bb")) lines.push_back(l);
    trace_file f(lines);
    const backend* b = replay::start(f.path());
    const platform::handle a = b->open_device("\\\\.\\a.2");
    // In this run 0x10 is still in use by the first device, so the second needs another value, and
    // replay has to lead that value to the second device's own ops.
    const platform::handle second = b->open_device("\\\\.\\b.2");  // before a's request and close
    EXPECT_EQ(a, 0x10u);
    EXPECT_NE(second, a);
    std::uint8_t io = 1;
    std::uint32_t returned = 0;
    EXPECT_TRUE(b->device_control(second, 0x80002010, &io, 1, &io, 1, &returned));
    EXPECT_EQ(io, 0xbb);
    // The reply overwrote io, and the recorded input of this device is 01 as well.
    io = 1;
    EXPECT_TRUE(b->device_control(a, 0x80002010, &io, 1, &io, 1, &returned));
    EXPECT_EQ(io, 0xaa);
    // The second device closes first, unlike in the recording. With three ops for each of the two,
    // all 6 are served.
    b->close_device(second);
    b->close_device(a);
    EXPECT_NE(finish_and_say().find("6 of 6 recorded ops served; first mismatch: none"), std::string::npos);
}

// The recording is read when the first call needs it, not as replay starts
// (which is while the library loads, on Windows under the loader lock).
TEST(Replay, TheRecordingIsReadAtTheFirstCall) {
    const trace_path file;
    // start has to succeed although the trace is not written until after it.
    const backend* b = replay::start(file.c_str());
    {
        // The inner scope closes the stream, so the lines have reached the file before the tick
        // asks for them.
        std::ofstream out(file.c_str());
        out << session_line() << "\n" << R"({"op":"tick","value":77,"last_error":0})" << "\n";
    }
    EXPECT_EQ(b->tick(), 77u);
    EXPECT_NE(finish_and_say().find("1 of 1 recorded ops served"), std::string::npos);
}

// A recording that cannot be used fails closed: replay says why once, and
// no call reaches the system.
TEST(Replay, AnUnusableRecordingFailsEveryCall) {
    trace_file broken({session_line(), R"({"op":"tick")", R"({"op":"tick","value":1,"last_error":0})"});
    const std::vector<std::string> paths = {broken.path(), ::testing::TempDir() + "no-such-recording.jsonl"};
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        // A backend comes back even for a path that does not exist, since the file is not looked
        // at until a call needs it.
        const backend* b = replay::start(path.c_str());
        ASSERT_NE(b, nullptr);
        ::testing::internal::CaptureStderr();
        // This first call finds the recording unusable; the registry and device calls after it
        // have to fail the same way.
        EXPECT_EQ(b->open_device("\\\\.\\vcan0.0"), platform::invalid_handle);
        EXPECT_EQ(b->last_error(), replay::mismatch_error);
        platform::reg_key key = 0;
        EXPECT_EQ(b->reg_open(platform::reg_root, "SOFTWARE", &key), replay::mismatch_error);
        std::uint32_t returned = 0;
        // No handle was given out, so 0x7c is just a number here: the call must fail and not be
        // passed on to the system.
        EXPECT_FALSE(b->device_control(0x7c, 1, nullptr, 0, nullptr, 0, &returned));
        replay::finish();
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(said.rfind("canio replay: " + path + ":", 0), 0u) << said;
        EXPECT_NE(said.find("; no call reaches the system: each fails with error 31 (ERROR_GEN_FAILURE)\n"),
                  std::string::npos)
            << said;
        // This part comes from finish, in place of the figures on served and unused ops.
        EXPECT_NE(said.find("could not be used; no call was served"), std::string::npos) << said;
    }
}

}  // namespace
}  // namespace canio::test
