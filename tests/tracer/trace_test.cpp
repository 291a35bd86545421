// The tracer: the lines of a known scenario on the virtual cards, the
// library's behaviour with tracing on and off, the thread's last error, a
// file that cannot be used, and several threads tracing at once.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#endif

#include "base/answers.h"
#include "canio.h"
#include "core/layout.h"
#include "platform/backend.h"
#include "platform/os.h"
#include "platform/private_heap.h"
#include "replay/reader.h"
#include "replay/replay.h"
#include "replay/trace_files.h"
#include "shared_library/virtual_cards.h"
#include "support/standin_test.h"
#include "tracer/export_call.h"
#include "tracer/trace.h"

namespace canio::test {
namespace {

using platform::handle;

// Times, thread and process ids, the start date and heap addresses vary
// from run to run; the session's system is the build's.
std::string masked(std::string line) {
    static const std::regex numbers(R"re("(thread|start_us|dur_us|pid)":\d+)re");
    static const std::regex started(R"re("started":"[^"]*")re");
    static const std::regex system(R"re("system":"[a-z]+")re");
    static const std::regex block(R"re("block":"0x[0-9a-f]*[1-9a-f][0-9a-f]*")re");
    static const std::regex pointer(R"re("result":"0x[0-9a-f]*[1-9a-f][0-9a-f]*")re");
    line = std::regex_replace(line, numbers, "\"$1\":0");
    line = std::regex_replace(line, started, "\"started\":\"\"");
    line = std::regex_replace(line, system, "\"system\":\"\"");
    line = std::regex_replace(line, block, "\"block\":\"0x…\"");
    return std::regex_replace(line, pointer, "\"result\":\"0x…\"");
}

class Tracing : public StandinTest {
protected:
    void SetUp() override {
        StandinTest::SetUp();
        standin::install_virtual_cards();
    }
    void TearDown() override {
        trace::stop();
        platform::use_backend(nullptr);
        StandinTest::TearDown();
    }
};

// What a host sees of a short session on the virtual cards: each export's
// result, out-values and last error.
std::vector<std::string> run_scenario() {
    std::vector<std::string> seen;
    auto note = [&seen](const std::string& what, long long result) {
        seen.push_back(what + " -> " + std::to_string(result) + " last error " + std::to_string(platform::last_error()));
    };
    note("build", canio_build_channel_list());
    canio_channel_entry* entry = canio_get_channel(0);
    if (!entry) return seen;
    note("open", canio_open_channel(entry, 1));
    note("bitrate", canio_set_bitrate(entry->handle, 0, 28));
    std::uint32_t p[5] = {};
    note("chip", canio_get_chip_param(entry->handle, &p[0], &p[1], &p[2], &p[3], &p[4]));
    for (std::uint32_t v : p) note("chip word", v);
    char name[32] = {};
    note("name", canio_get_device_name(entry->handle, name, sizeof name));
    seen.push_back(name);
    note("bitrate on a closed handle", canio_set_bitrate(0x12345, 0, 28));
    note("status", canio_get_last_error());
    note("close", canio_close_channel(entry));
    canio_deallocate();
    // A request outside any export, of a code the library does not send.
    note("outside", platform::device_control(0x12345, 0x80002ffc, nullptr, 0, nullptr, 0));
    return seen;
}

TEST_F(Tracing, KnownScenarioGivesTheExpectedTrace) {
    trace_path file;
    ASSERT_TRUE(trace::start(file.c_str()));
    run_scenario();
    trace::stop();

    std::vector<std::string> actual;
    for (const auto& line : file.lines()) actual.push_back(masked(line));
    const std::string expected_path = std::string(CANIO_TRACE_TEST_DIR) + "/expected.jsonl";
    if (std::getenv("CANIO_UPDATE_EXPECTED_TRACE")) {
        std::ofstream out(expected_path, std::ios::binary);
        for (const auto& line : actual) out << line << "\n";
    }
    const std::vector<std::string> expected = read_lines(expected_path);
    ASSERT_FALSE(expected.empty()) << expected_path;
    for (std::size_t i = 0; i < std::max(expected.size(), actual.size()); ++i) {
        ASSERT_EQ(i < expected.size() ? expected[i] : "(no line)", i < actual.size() ? actual[i] : "(no line)")
            << "line " << i + 1;
    }
}

// A recording of the format's version 2 (committed: a trace of the scenario
// as that version wrote it) replays to what the host sees live.
TEST_F(Tracing, AVersion2RecordingReplaysToWhatTheHostSees) {
    const std::vector<std::string> live = run_scenario();
    standin::reset();
    reset_library_state();
    const platform::backend* b = replay::start(CANIO_TRACE_TEST_DIR "/scenario_v2.jsonl");
    ASSERT_NE(b, nullptr);
    platform::use_backend(b);
    ::testing::internal::CaptureStderr();
    const std::vector<std::string> replayed = run_scenario();
    platform::use_backend(nullptr);
    replay::finish();
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(replayed, live) << said;
    EXPECT_TRUE(standin::transcript().empty()) << "replay called the system";
}

TEST_F(Tracing, OnAndOffGiveTheSameResultsTranscriptAndHeap) {
    struct run {
        std::vector<std::string> results;
        std::vector<std::string> transcript;
        std::uint64_t allocations;
        std::int64_t live;
    };
    auto once = [](const char* path) {
        standin::reset();
        reset_library_state();
        standin::install_virtual_cards();
        if (path) {
            EXPECT_TRUE(trace::start(path));
        }
        run r;
        r.results = run_scenario();
        trace::stop();
        r.transcript = describe(standin::transcript());
        r.allocations = standin::allocations();
        r.live = standin::live_allocations();
        return r;
    };
    const run off = once(nullptr);
    trace_path file;
    const run on = once(file.c_str());
    EXPECT_EQ(off.results, on.results);
    EXPECT_EQ(off.transcript, on.transcript);
    EXPECT_EQ(off.allocations, on.allocations);
    EXPECT_EQ(off.live, on.live);
    EXPECT_GT(file.lines().size(), 10u);
}

// The unload's closing of the seam: with a call inside, nothing changes;
// with none, a later call goes to the system (a trace alone) or fails as
// after a replay mismatch, reaching no device and writing no line.
TEST_F(Tracing, AClosedSeamSendsLaterCallsToTheSystemOrFailsThemUnlessACallIsInside) {
    for (const bool fail_closed : {false, true}) {
        SCOPED_TRACE(fail_closed ? "replay or faults on" : "a trace alone");
        trace_path file;
        ASSERT_TRUE(trace::start(file.c_str()));
        const platform::backend* tracer = platform::installed_backend.load();
        {
            const trace::counted_call inside;
            EXPECT_FALSE(trace::close_calls(fail_closed));
        }
        EXPECT_EQ(platform::installed_backend.load(), tracer);
        EXPECT_FALSE(trace::seam_closed.load());
        EXPECT_EQ(canio_is_channel_list_built(), 0);
        const std::size_t lines = file.lines().size();
        EXPECT_EQ(lines, 2u);  // the session and the call

        ASSERT_TRUE(trace::close_calls(fail_closed));
        standin::clear_transcript();
        const canio_status built = canio_build_channel_list();
        EXPECT_EQ(built == CANIO_OK, !fail_closed) << built;
        EXPECT_EQ(standin::transcript().empty(), fail_closed);
        if (fail_closed) {
            EXPECT_EQ(platform::last_error(), base::unserved_error);
        }
        canio_deallocate();
        trace::stop();
        EXPECT_EQ(file.lines().size(), lines);
        EXPECT_EQ(platform::installed_backend.load() == nullptr, !fail_closed);
        trace::seam_closed = false;
        platform::use_backend(nullptr);
        reset_library_state();
    }
}

TEST_F(Tracing, KeepsTheThreadsLastErrorAndErrno) {
    trace_path file;
    ASSERT_TRUE(trace::start(file.c_str()));
    // Outside an export the op line is written at once.
    standin::set_last_error(1234);
    errno = 77;
    platform::tick();
    EXPECT_EQ(platform::last_error(), 1234u);
    EXPECT_EQ(errno, 77);
    // A failed request inside an export: the export's last error is the device's.
    EXPECT_EQ(canio_set_bitrate(0x12345, 0, 28), CANIO_FAIL);
    EXPECT_EQ(platform::last_error(), platform::error_invalid_handle);
    EXPECT_EQ(errno, 77);
    trace::stop();
    const auto lines = file.lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_NE(lines[1].find(R"("op":"tick")"), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find(R"("last_error":1234)"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find(R"("export":"canio_set_bitrate")"), std::string::npos) << lines[2];
    EXPECT_NE(lines[2].find(R"("last_error":6,"ops":1)"), std::string::npos) << lines[2];
}

TEST_F(Tracing, AFileThatCannotBeUsedGivesOneMessageAndNoTrace) {
    std::vector<std::string> paths = {::testing::TempDir() + "no-such-folder/trace.jsonl"};
#if !defined(_WIN32)
    paths.push_back("/dev/full");  // a device: refused, as every file but a regular one
#endif
    for (const auto& path : paths) {
        SCOPED_TRACE(path);
        standin::set_last_error(55);
        errno = 66;
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(trace::start(path.c_str()));
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(platform::last_error(), 55u);
        EXPECT_EQ(errno, 66);
        EXPECT_EQ(said.rfind("canio: ", 0), 0u) << said;
        EXPECT_EQ(said.find('\n'), said.size() - 1) << said;
        EXPECT_FALSE(trace::tracing);
        EXPECT_EQ(platform::installed_backend.load(), nullptr);
        EXPECT_EQ(canio_build_channel_list(), CANIO_OK);
        canio_deallocate();
    }
}

#if !defined(_WIN32)
TEST_F(Tracing, FileIsOwnerOnlyAndAppendedTo) {
    trace_path file;
    for (int session = 0; session < 2; ++session) {
        ASSERT_TRUE(trace::start(file.c_str()));
        canio_is_channel_list_built();
        trace::stop();
    }
    struct stat st{};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const auto lines = file.lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].rfind(R"({"canio_trace":3,)", 0), 0u);
    EXPECT_EQ(lines[2].rfind(R"({"canio_trace":3,)", 0), 0u);
}

// A file that fills up while the library runs: one message, then no trace.
TEST_F(Tracing, AWriteThatFailsStopsTracingWithOneMessage) {
    trace_path file;
    ASSERT_TRUE(trace::start(file.c_str()));
    struct stat st{};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = static_cast<rlim_t>(st.st_size) + 64;  // the session line and a little
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    ::testing::internal::CaptureStderr();
    const canio_status first = canio_build_channel_list();
    const canio_status second = canio_build_channel_list();
    const std::string said = ::testing::internal::GetCapturedStderr();
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(first, CANIO_OK);
    EXPECT_EQ(second, CANIO_OK);
    EXPECT_FALSE(trace::tracing);
    EXPECT_EQ(said.rfind("canio: the trace file cannot be written (", 0), 0u) << said;
    EXPECT_EQ(said.find('\n'), said.size() - 1) << said;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_LE(st.st_size, static_cast<off_t>(small.rlim_cur));
}
#endif

// The lines of a trace through the reader: every one taken and the trace
// whole, or the reader's error.
struct read_back {
    std::string error;
    std::uint64_t lost = 0, cut = 0, exports = 0, sessions = 0;
};
read_back read_through(const std::vector<std::string>& lines) {
    read_back r;
    replay::line_reader reader;
    trace::pool store;
    for (auto line : lines) {
        const std::size_t size = line.size();
        line.push_back('\0');
        if (!reader.next(line.data(), size, store)) return r.error = std::string(reader.error()), r;
        if (reader.kind() == trace::line_kind::lost) (reader.torn() ? r.cut : r.lost) += reader.last_lost();
        r.exports += reader.kind() == trace::line_kind::export_call;
        store.clear();
    }
    if (!reader.end()) r.error = std::string(reader.error());
    r.sessions = reader.sessions();
    return r;
}

// A line left cut short by a writer that ended mid-line stays a line of its
// own: the next session ends it first.
TEST_F(Tracing, ALineCutShortByAnEarlierWriterCostsOnlyThatLine) {
    const trace_file file({session_line(2), R"({"op":"tick","val)"}, false);
#if !defined(_WIN32)
    ASSERT_EQ(chmod(file.path(), 0600), 0);
#endif
    ASSERT_TRUE(trace::start(file.path()));
    canio_is_channel_list_built();
    trace::stop();
    const auto lines = read_lines(file.path());
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1], R"({"op":"tick","val)");
    const read_back r = read_through(lines);
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.cut, 1u);
    EXPECT_EQ(r.sessions, 2u);
    EXPECT_EQ(r.exports, 1u);
}

#if !defined(_WIN32)
// A disk that fills: the write that falls short is ended and its lines
// counted lost once there is room again, with one message giving the
// reason; every line reads and the calls after it are traced.
TEST_F(Tracing, AFullDiskCostsTheLinesItCutAndTracingGoesOnOnceThereIsRoom) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
    char folder[] = "/tmp/canio-full-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    ASSERT_EQ(mount("canio-full", folder, "tmpfs", 0, "size=64k"), 0) << std::strerror(errno);
    const std::string path = std::string(folder) + "/trace.jsonl", filler = std::string(folder) + "/filler";
    ASSERT_TRUE(trace::start(path.c_str()));
    {
        std::FILE* f = std::fopen(filler.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        const std::vector<char> block(4096, 'x');
        while (std::fwrite(block.data(), 1, block.size(), f) == block.size()) {
        }
        std::fclose(f);
    }
    std::string said;
    int calls = 0;
    while (said.empty() && calls++ < 200) {
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(canio_build_channel_list(), CANIO_OK);
        said = ::testing::internal::GetCapturedStderr();
    }
    EXPECT_EQ(said.rfind("canio: the trace file cannot be written (", 0), 0u) << said;
    EXPECT_NE(said.find(std::strerror(ENOSPC)), std::string::npos) << said;
    EXPECT_NE(said.find("; its lines are counted lost until there is room\n"), std::string::npos) << said;
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 5; ++i) EXPECT_EQ(canio_build_channel_list(), CANIO_OK);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "one message while the disk is full";
    EXPECT_TRUE(trace::tracing);
    std::remove(filler.c_str());
    canio_set_bitrate(0x12345, 0, 28);
    trace::stop();
    const auto lines = read_lines(path);
    umount2(folder, MNT_DETACH);
    rmdir(folder);
    EXPECT_LE(calls, 200) << "the disk never filled";
    ASSERT_FALSE(lines.empty());
    const read_back r = read_through(lines);
    EXPECT_EQ(r.error, "");
    EXPECT_GE(r.lost, 5u) << "the calls made while the disk was full";
    EXPECT_TRUE(std::any_of(lines.end() - 3, lines.end(), [](const std::string& l) {
        return l.find(R"("export":"canio_set_bitrate")") != std::string::npos;
    })) << "the call made once there was room";
    std::printf("a full disk: %d calls to fill it, %llu lines lost, %llu cut short\n", calls,
                static_cast<unsigned long long>(r.lost), static_cast<unsigned long long>(r.cut));
}
#endif

// A request sent and received in one buffer holds its bytes once: the
// input as hex, the output as what differs from it (the status word the
// card wrote), and the 4096 data bytes in the fields as a reference to
// them on each side; the line is read back and replays to the same call.
TEST_F(Tracing, AOneBufferRequestHoldsItsBytesOnce) {
    ASSERT_EQ(canio_build_channel_list(), CANIO_OK);
    canio_channel_entry entry = *canio_get_channel(0);
    ASSERT_EQ(canio_open_channel(&entry, 0), CANIO_OK);
    const std::uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    trace_path file;
    ASSERT_TRUE(trace::start(file.c_str()));
    const canio_status live = canio_script_set_envvar(entry.handle, 3, data, 8);
    trace::stop();
    std::string line;
    for (const std::string& l : file.lines())
        if (l.find("IOCTL_CANIO_SET_ENVVAR") != std::string::npos) line = l;
    ASSERT_FALSE(line.empty());
    rapidjson::Document d;
    ASSERT_FALSE(d.Parse(line.c_str()).HasParseError()) << line;
    EXPECT_TRUE(d["one_buffer"].GetBool());
    EXPECT_EQ(std::string(d["in"].GetString()).substr(0, 24), "030000000102030405060708");
    for (const char* side : {"in", "out"}) {
        const rapidjson::Value& field = d["fields"][side]["data"];
        ASSERT_TRUE(field.IsObject()) << side << ": " << line.substr(line.find("\"fields\""));
        EXPECT_EQ(field["at"].GetUint(), 4u);
        EXPECT_EQ(field["size"].GetUint(), 4096u);
    }
    // In hex once, and little beside it.
    EXPECT_LT(line.size(), 2 * 4108u + 600) << line.substr(2 * 4108);
    // Served from the line, the call gives what it gave live.
    canio_close_channel(&entry);
    standin::reset();
    reset_library_state();
    standin::install_virtual_cards();
    canio_build_channel_list();
    entry = *canio_get_channel(0);
    canio_open_channel(&entry, 0);
    const std::vector<std::string> lines = file.lines();
    std::ofstream(file.c_str(), std::ios::binary | std::ios::trunc)
        << lines[0] << "\n" << R"({"export":"canio_script_set_envvar","thread":1,"start_us":0,"dur_us":0,"result":0,)"
        << R"("last_error":0,"ops":1})" << "\n" << line << "\n";
    const platform::backend* b = replay::start(file.c_str());
    ASSERT_NE(b, nullptr);
    platform::use_backend(b);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(canio_script_set_envvar(entry.handle, 3, data, 8), live);
    platform::use_backend(nullptr);
    replay::finish();
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("1 of 1 recorded ops served; first mismatch: none"), std::string::npos) << said;
    canio_close_channel(&entry);
}

#if !defined(_WIN32) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// Under a tight address-space limit a call with a large output buffer
// succeeds traced as untraced: the tracer takes no second copy of the
// buffer, only a hash of each block, and records what the call wrote.
TEST_F(Tracing, ALargeOutputBufferTakesNoSecondCopy) {
    ASSERT_EQ(canio_build_channel_list(), CANIO_OK);
    canio_channel_entry* entry = canio_get_channel(0);
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(canio_open_channel(entry, 1), CANIO_OK);
    constexpr std::int32_t len = 10 << 20;  // the library asks for twice as many bytes
    std::vector<char> text(len, 'x');
    const auto address_space = [] {
        std::ifstream statm("/proc/self/statm");
        std::uint64_t pages = 0;
        statm >> pages;
        return pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    };
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &old), 0);
    // Room for the library's buffer and a little, not for a second one.
    const auto call_with_little_room = [&] {
        rlimit tight = old;
        tight.rlim_cur = static_cast<rlim_t>(address_space() + (3 * std::uint64_t{len}) + (12u << 20));
        EXPECT_EQ(setrlimit(RLIMIT_AS, &tight), 0);
        const canio_status status = canio_get_card_devdescr(entry->handle, text.data(), len);
        setrlimit(RLIMIT_AS, &old);
        return status;
    };
    EXPECT_EQ(call_with_little_room(), CANIO_OK) << "untraced";
    trace_path file;
    ASSERT_TRUE(trace::start(file.c_str()));
    canio_is_channel_list_built();  // the tracer's first memory, before the limit
    const canio_status traced = call_with_little_room();
    trace::stop();
    EXPECT_EQ(traced, CANIO_OK);
    EXPECT_EQ(std::strncmp(text.data(), "Virtual CAN card", 16), 0);
    bool recorded = false;
    for (const std::string& line : file.lines())
        recorded = recorded || (line.find("IOCTL_CANIO_GET_CARD_DEVDESCR") != std::string::npos &&
                                line.find(R"("out":[[0,")") != std::string::npos);
    EXPECT_TRUE(recorded) << "the request's line with what the call wrote";
    canio_close_channel(entry);
}
#endif

// Another process appending to the file as the library loads holds its lock
// (the one byte that every appending process locks, here from a handle of
// its own, which excludes the tracer's as another process's would): start
// does not wait for it, and the session line goes out before the first
// block once the lock is free.
TEST_F(Tracing, AFileLockedAsTheLibraryLoadsGetsItsSessionLineWithTheFirstBlock) {
    trace_path file;
    constexpr std::uint64_t at = platform::os::append_lock_offset;
#if defined(_WIN32)
    HANDLE other = CreateFileA(file.c_str(), GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    OVERLAPPED byte{};
    byte.Offset = static_cast<DWORD>(at);
    byte.OffsetHigh = static_cast<DWORD>(at >> 32);
    ASSERT_TRUE(LockFileEx(other, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &byte));
    const auto unlock = [&] { UnlockFileEx(other, 0, 1, 0, &byte); };
#else
    const int other = ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(other, 0);
    struct flock byte{};
    byte.l_type = F_WRLCK;
    byte.l_whence = SEEK_SET;
    byte.l_start = static_cast<off_t>(at);
    byte.l_len = 1;
    ASSERT_EQ(::fcntl(other, F_OFD_SETLK, &byte), 0);
    const auto unlock = [&] {
        byte.l_type = F_UNLCK;
        ::fcntl(other, F_OFD_SETLK, &byte);
    };
#endif
    const bool started = trace::start(file.c_str());
    const auto before = file.lines();
    unlock();
    ASSERT_TRUE(started);
    EXPECT_TRUE(before.empty());
    canio_is_channel_list_built();
    trace::stop();
#if defined(_WIN32)
    CloseHandle(other);
#else
    ::close(other);
#endif
    const auto lines = file.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind(R"({"canio_trace":3,)", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind(R"({"export":"canio_is_channel_list_built")", 0), 0u) << lines[1];
}

// A system that completes every request at once and keeps no state, so that
// threads can share it.
handle open_nothing(const char*) noexcept { return platform::invalid_handle; }
bool complete(handle, std::uint32_t, const void*, std::uint32_t, void*, std::uint32_t, std::uint32_t* returned) noexcept {
    *returned = 0;
    return true;
}
void close_nothing(handle) noexcept {}
std::uint32_t no_error() noexcept { return 0; }
std::uint32_t no_key(platform::reg_key, const char*, platform::reg_key*) noexcept { return 2; }
std::uint32_t no_subkey(platform::reg_key, std::uint32_t, char*, std::uint32_t) noexcept { return 259; }
std::uint32_t no_value(platform::reg_key, const char*, void*, std::uint32_t*) noexcept { return 2; }
void close_no_key(platform::reg_key) noexcept {}
std::uint32_t zero_tick() noexcept { return 0; }
void* heap_allocate(std::size_t size) noexcept { return std::malloc(size); }
void heap_release(void* p) noexcept { std::free(p); }
constexpr platform::backend shared_system{open_nothing, complete,  close_nothing, no_error,      no_key,      no_subkey,
                                          no_value,     close_no_key, zero_tick,   heap_allocate, heap_release};

TEST_F(Tracing, ConcurrentThreadsWriteWholeLinesInWholeBlocks) {
    constexpr int threads = 4;
    constexpr int calls = 200;
    platform::use_backend(&shared_system);
    trace_path file;
    ASSERT_TRUE(trace::start(file.c_str()));
    std::vector<std::thread> running;
    for (int t = 0; t < threads; ++t)
        running.emplace_back([t] {
            for (int i = 0; i < calls; ++i)
                canio_set_bitrate(0x1000 + static_cast<canio_handle>(t), static_cast<std::uint32_t>(t),
                                  static_cast<std::uint32_t>(i));
        });
    for (auto& r : running) r.join();
    trace::stop();

    const auto lines = file.lines();
    ASSERT_EQ(lines.size(), 1u + 2u * threads * calls);
    std::map<std::int64_t, int> writer_of_thread;  // thread id -> the writer's number
    std::vector<int> next_call(threads, 0);
    for (std::size_t i = 1; i < lines.size(); i += 2) {
        rapidjson::Document export_line, op_line;
        ASSERT_FALSE(export_line.Parse(lines[i].c_str()).HasParseError()) << lines[i];
        ASSERT_FALSE(op_line.Parse(lines[i + 1].c_str()).HasParseError()) << lines[i + 1];
        ASSERT_TRUE(export_line.HasMember("export") && export_line["ops"].GetInt() == 1) << lines[i];
        ASSERT_STREQ(op_line["op"].GetString(), "request") << lines[i + 1];
        const auto& sent = op_line["fields"]["in"];
        const int writer = sent["first"].GetInt();
        ASSERT_TRUE(writer >= 0 && writer < threads) << lines[i + 1];
        EXPECT_EQ(op_line["handle"].GetString(), "0x100" + std::to_string(writer)) << lines[i + 1];
        // Each thread's calls come in order, under the export line of that thread.
        EXPECT_EQ(sent["second"].GetInt(), next_call[writer]++) << lines[i + 1];
        auto known = writer_of_thread.emplace(export_line["thread"].GetInt64(), writer).first;
        EXPECT_EQ(known->second, writer) << lines[i];
    }
}

// Each export line carries the call's arguments as strace shows them: numbers,
// handles in hex, input texts (cut after 64 bytes), a record by its channel's
// name, other pointers as null or not; so a failed argument check that sent
// nothing shows why it failed.
TEST_F(Tracing, ExportLinesCarryTheirArguments) {
    trace_path file;
    ASSERT_TRUE(trace::start(file.c_str()));
    canio_build_channel_list();
    canio_channel_entry copy = *canio_get_channel(1);
    canio_open_channel(&copy, 0);
    const canio_handle h = copy.handle;
    const std::string long_name(80, 'n');
    canio_set_app_name(copy.handle, long_name.c_str());
    canio_find_channel_by_name(canio_get_channel(0), 4, "vcan1a");
    canio_pin_set_analog(copy.handle, 3, 1.25f);
    EXPECT_EQ(canio_get_debug_strings(nullptr, 0), CANIO_FAIL);
    canio_close_channel(nullptr);
    canio_close_channel(&copy);
    trace::stop();
    std::map<std::string, std::string> args;  // export -> its args as written
    for (const auto& line : file.lines()) {
        rapidjson::Document d;
        ASSERT_FALSE(d.Parse(line.c_str()).HasParseError()) << line;
        if (!d.HasMember("export")) continue;
        const std::size_t at = line.find("\"args\":");
        args[d["export"].GetString()] += at == std::string::npos ? "none" : line.substr(at + 7, line.find(",\"thread\"") - at - 7);
    }
    const std::string opened = "\"0x" + [&] {
        char hex[32];
        std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(h));
        return std::string(hex);
    }() + "\"";
    EXPECT_EQ(args["canio_build_channel_list"], "none");
    EXPECT_EQ(args["canio_open_channel"], R"({"record":"vcan0b","init":0})");
    EXPECT_EQ(args["canio_set_app_name"], "{\"handle\":" + opened + ",\"name\":\"" + std::string(64, 'n') + "...\"}");
    EXPECT_EQ(args["canio_find_channel_by_name"], R"({"records":"ptr","count":4,"name":"vcan1a"})");
    EXPECT_EQ(args["canio_pin_set_analog"], "{\"handle\":" + opened + ",\"pin\":3,\"value\":1.250000}");
    EXPECT_EQ(args["canio_get_debug_strings"], R"({"buffer":null,"size":0})");
    EXPECT_EQ(args["canio_close_channel"], "{\"record\":null}{\"record\":\"vcan0b\"}");
}

// A system whose every request writes one byte value into the whole output
// buffer, so that every byte changes, and whose every open succeeds.
std::uint8_t fill_with = 0;
handle open_any(const char*) noexcept { return 0x40; }
bool fill(handle, std::uint32_t, const void*, std::uint32_t, void* out, std::uint32_t out_len,
          std::uint32_t* returned) noexcept {
    if (out) std::memset(out, fill_with, out_len);
    *returned = out_len;
    return true;
}
constexpr platform::backend filling_system{open_any, fill,         close_nothing, no_error,      no_key,      no_subkey,
                                           no_value, close_no_key, zero_tick,     heap_allocate, heap_release};

// Every request the library sends, at its largest and with the bytes that
// decode to the longest fields (texts of control bytes, numbers of all ones),
// on a device of a long path of control bytes: each line the tracer writes is
// one the reader takes. An output of no fixed layout is at its largest when
// its changes are as many as a line keeps (one such request stands for all:
// their lines differ only in the name); one more, and the line says how many
// it did not keep.
TEST_F(Tracing, EveryLineTheLibraryCanWriteIsOneTheReaderTakes) {
    platform::use_backend(&filling_system);
    trace_path file;
    ASSERT_TRUE(trace::start(file.c_str()));
    const std::string path(260, '\x01');
    const handle h = platform::open_device(path.c_str());
    std::size_t requests = 0;
    bool largest_raw_done = false;
    for (const request_info* r = first_request(); r; r = r->next, ++requests) {
        const layout_info* in_layout = r->in();
        const layout_info* out_layout = r->out();
        std::vector<std::size_t> raw_sizes = {64};
        if (!out_layout && r->out != &layout_of<none> && !largest_raw_done) {
            raw_sizes = {trace::max_kept_output, trace::max_kept_output + 1};
            largest_raw_done = true;
        }
        for (std::uint8_t value : {std::uint8_t{0x01}, std::uint8_t{0xff}})
            for (std::size_t raw : raw_sizes) {
                std::vector<std::uint8_t> in(in_layout ? in_layout->size : 64, value);
                std::vector<std::uint8_t> out(out_layout ? out_layout->size : raw, 0);
                fill_with = value;
                platform::device_control(h, r->code, in.data(), static_cast<std::uint32_t>(in.size()), out.data(),
                                         static_cast<std::uint32_t>(out.size()));
            }
    }
    trace::stop();
    EXPECT_GT(requests, 60u);
    EXPECT_TRUE(largest_raw_done);
    replay::line_reader reader;
    trace::pool store;
    std::size_t lost = 0;
    for (auto line : file.lines()) {
        EXPECT_LE(line.size(), trace::max_line);
        const std::size_t size = line.size();
        line.push_back('\0');
        ASSERT_TRUE(reader.next(line.data(), size, store)) << std::string(reader.error());
        if (reader.kind() == trace::line_kind::op) lost += reader.last_op().out_lost != 0;
        store.clear();
    }
    EXPECT_TRUE(reader.end());
    EXPECT_EQ(lost, 2u) << "the largest output kept, one byte more counted, for each fill";
}

// When the tracer's memory runs out it loses lines and says how many in a
// last line; the host's calls go on as untraced, and such a recording is
// not replayed.
TEST_F(Tracing, LinesLostForWantOfMemoryAreCountedAndTheHostSeesNoDifference) {
    const std::vector<std::string> untraced = run_scenario();
    standin::reset();
    reset_library_state();
    standin::install_virtual_cards();
    trace_path file;
    ASSERT_TRUE(trace::start(file.c_str()));
    platform::private_heap::set_limit(platform::private_heap::in_use() + 4096);
    const std::vector<std::string> traced = run_scenario();
    platform::private_heap::set_limit(0);
    trace::stop();
    EXPECT_EQ(traced, untraced);
    const auto lines = file.lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.back().rfind(R"({"lost_lines":)", 0), 0u) << lines.back();
    replay::recording rec;
    trace::text_buffer error;
    EXPECT_FALSE(replay::load_recording(file.c_str(), &rec, &error));
    EXPECT_NE(error.view().find("lines (the tracer ran short of memory), so it cannot be replayed"),
              std::string_view::npos)
        << std::string(error.view());
}

}  // namespace
}  // namespace canio::test
