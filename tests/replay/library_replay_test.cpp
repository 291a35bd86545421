// The library's exports on a replayed session: the recorded results, the
// status a mismatch gives, and the same trace when a replay is traced again.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "canio.h"
#include "core/device.h"
#include "platform/backend.h"
#include "replay/replay.h"
#include "support/standin_test.h"
#include "trace/trace.h"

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

}  // namespace
}  // namespace canio::test
