#include "replay/reader.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include "replay/trace_files.h"

namespace canio::test {
namespace {

using replay::op_kind;

std::string session() { return session_line(); }

TEST(TraceReader, KeepsTheFirstSessionWithEachOpUnderItsExport) {
    trace_file f({session(),
                  R"({"op":"tick","value":5,"last_error":0})",
                  R"({"export":"canio_open_channel","thread":1,"start_us":3,"dur_us":9,"result":"0x1f","last_error":0,"ops":3})",
                  R"({"op":"open","path":"\\\\.\\vcan0.0","handle":"0x40","last_error":0})",
                  R"({"op":"alloc","size":16,"block":"0x5500","last_error":0})",
                  R"({"op":"request","handle":"0x40","path":"\\\\.\\vcan0.0","code":"0x8000209c","name":"X","in_len":2,)"
                  R"("out_len":3,"in":"0a0b","ok":false,"returned":1,"out":"010203","last_error":31,"fields":{}})",
                  R"({"export":"canio_close","thread":2,"start_us":30,"dur_us":1,"result":null,"last_error":0,"ops":0})",
                  R"({"canio_trace":1,"library":"0.1.0","system":"linux","pid":8,"started":"x"})",
                  R"({"op":"tick","value":6,"last_error":0})"});
    replay::recording r;
    std::string error;
    ASSERT_TRUE(replay::load_recording(f.path(), &r, &error)) << error;
    EXPECT_EQ(r.started.system, "windows");
    ASSERT_EQ(r.exports.size(), 2u);
    EXPECT_EQ(r.exports[0].name, "canio_open_channel");
    EXPECT_EQ(r.exports[0].result_kind, replay::export_call::pointer);
    EXPECT_EQ(r.exports[0].result, 0x1f);
    EXPECT_EQ(r.exports[1].result_kind, replay::export_call::none);
    ASSERT_EQ(r.ops.size(), 4u);  // the second session's tick is not kept
    EXPECT_EQ(r.ops[0].export_index, -1);
    EXPECT_EQ(r.ops[0].value, 5u);
    const replay::op& q = r.ops[3];
    EXPECT_EQ(q.kind, op_kind::request);
    EXPECT_EQ(q.export_index, 0);
    EXPECT_EQ(q.line, 6u);
    EXPECT_EQ(q.path, "\\\\.\\vcan0.0");
    EXPECT_EQ(q.code, 0x8000209cu);
    EXPECT_EQ(q.in, (replay::bytes{0x0a, 0x0b}));
    EXPECT_EQ(q.out, (replay::bytes{1, 2, 3}));
    EXPECT_FALSE(q.ok);
    EXPECT_EQ(q.returned, 1u);
    EXPECT_EQ(q.last_error, 31u);
}

// Each broken trace: its lines after the session line, and what the error
// says (it always starts with the file's name and the line).
struct broken_case {
    std::vector<std::string> lines;
    std::string error;
};

TEST(TraceReader, SaysWhereAndWhatIsWrongInABrokenTrace) {
    const std::string ex = R"({"export":"canio_x","thread":1,"start_us":0,"dur_us":0,"result":0,"last_error":0,"ops":)";
    const std::vector<broken_case> cases = {
        {{R"({"op":"tick","value":1,"last_)"}, ":2: not JSON: "},
        {{R"({"op":"tick","value":1,"last_error":0} x)"}, ":2: not JSON: "},
        {{""}, ":2: empty line"},
        {{"[1]"}, ":2: not a JSON object"},
        {{std::string(100000, '[')}, ":2: not JSON: "},
        {{R"({"op":"tick","value":"\u00ff\ud800","last_error":0})"}, ":2: not JSON: "},
        {{R"({"hello":1})"}, ":2: neither a session, an export nor an op line"},
        {{R"({"op":"poke","last_error":0})"}, ":2: unknown op \"poke\""},
        {{R"({"op":"tick","value":-1,"last_error":0})"}, ":2: \"value\" is not an integer from 0 to 4294967295"},
        {{R"({"op":"tick","value":4294967296,"last_error":0})"}, ":2: \"value\" is not an integer"},
        {{R"({"op":"tick","value":1.5,"last_error":0})"}, ":2: \"value\" is not an integer"},
        {{R"({"op":"tick","value":1})"}, ":2: \"last_error\" is missing"},
        {{R"({"op":"open","path":"a\u0000b","handle":"0x1","last_error":0})"}, ":2: \"path\" is not a string without NUL"},
        {{R"({"op":"open","path":"a","handle":"0X1","last_error":0})"}, ":2: \"handle\" is not a string \"0x\""},
        {{R"({"op":"open","path":"a","handle":"0x10000000000000000","last_error":0})"}, ":2: \"handle\" is not"},
        {{R"({"op":"request","handle":"0x1","path":"a","code":"0x100000000","in_len":0,"out_len":0,"in":null,)"
          R"("ok":true,"returned":0,"out":null,"last_error":0})"}, ":2: \"code\" is wider than 32 bits"},
        {{R"({"op":"request","handle":"0x1","path":"a","code":"0x1","in_len":2,"out_len":0,"in":"0a",)"
          R"("ok":true,"returned":0,"out":null,"last_error":0})"}, ":2: \"in\" or \"out\" does not hold"},
        {{R"({"op":"request","handle":"0x1","path":"a","code":"0x1","in_len":0,"out_len":4,"in":null,)"
          R"("ok":true,"returned":0,"out":null,"last_error":0})"}, ":2: \"in\" or \"out\" does not hold"},
        {{R"({"op":"request","handle":"0x1","path":"a","code":"0x1","in_len":0,"out_len":1,"in":null,)"
          R"("ok":true,"returned":0,"out":"0G","last_error":0})"}, ":2: \"out\" is not lower-case hex bytes or null"},
        {{R"({"op":"request","handle":"0x1","path":"a","code":"0x1","in_len":0,"out_len":1,"in":null,)"
          R"("ok":true,"returned":2,"out":"00","last_error":0})"}, ":2: \"returned\" is more than out_len"},
        {{R"({"op":"reg_enum_key","key":1,"key_path":"K","index":0,"size":4,"result":0,"name":"abcd","last_error":0})"},
         ":2: \"name\" does not fit the buffer of 4 bytes"},
        {{R"({"op":"reg_query_value","key":1,"key_path":"K","name":"V","size":2,"result":0,"returned_size":4,)"
          R"("data":"01020304","last_error":0})"}, ":2: \"data\" is not the first min(size, returned_size) bytes"},
        {{R"({"op":"reg_open","parent":0,"parent_path":"","path":"S","result":0,"key":1,"last_error":0})"},
         ":2: \"key_path\" is missing"},
        {{ex + "-1}"}, ":2: \"ops\" is not"},
        {{R"({"export":"canio_x","thread":1,"start_us":0,"dur_us":0,"result":true,"last_error":0,"ops":0})"},
         ":2: \"result\" is not an integer, a \"0x\" string or null"},
        {{ex + "2}", R"({"op":"tick","value":1,"last_error":0})"},
         ":3: the trace ends inside the export on line 2: 1 of its op lines are missing"},
        {{ex + "1}", ex + "0}"}, ":3: an export line where an op line of the export on line 2 should be"},
        {{ex + "1}", session()}, ":3: a session line where an op line"},
        {{R"({"canio_trace":2})"}, ":2: trace format version 2, only version 1 is read"},
    };
    for (const auto& c : cases) {
        std::string text = session() + "\n";
        for (const auto& l : c.lines) text += l + "\n";
        replay::recording r;
        std::string error;
        EXPECT_FALSE(replay::read_recording(text, "t.jsonl", &r, &error)) << c.lines[0].substr(0, 200);
        EXPECT_EQ(error.rfind("t.jsonl", 0), 0u) << error;
        EXPECT_NE(error.find(c.error), std::string::npos) << "expected \"" << c.error << "\" in: " << error;
    }
}

TEST(TraceReader, FileErrors) {
    replay::recording r;
    std::string error;
    {
        trace_file f({R"({"op":"tick","value":1,"last_error":0})"});
        EXPECT_FALSE(replay::load_recording(f.path(), &r, &error));
        EXPECT_NE(error.find(":1: the trace does not start with a session line"), std::string::npos) << error;
    }
    {
        trace_file f({});
        EXPECT_FALSE(replay::load_recording(f.path(), &r, &error));
        EXPECT_NE(error.find(":0: the trace holds no session line"), std::string::npos) << error;
    }
    {
        // A line longer than any the reader takes stops it without holding it all.
        trace_file f({session(), R"({"op":"tick","value":1,"last_error":0,"pad":")" +
                                     std::string(replay::max_line + 10, 'x') + "\"}"});
        EXPECT_FALSE(replay::load_recording(f.path(), &r, &error));
        EXPECT_NE(error.find(":2: longer than 1048576 bytes"), std::string::npos) << error;
    }
    {
        // A last line cut short, as by a host that died while writing.
        trace_file f({session(), R"({"op":"tick","value":1,"last_error":0})", R"({"op":"tick","val)"}, false);
        EXPECT_FALSE(replay::load_recording(f.path(), &r, &error));
        EXPECT_NE(error.find(":3: not JSON: "), std::string::npos) << error;
    }
    // What is not a regular file is refused before a byte is read: a FIFO
    // would hold the host up as the library loads.
    std::string folder = ::testing::TempDir();
    while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
    std::vector<std::pair<std::string, std::string>> unusable = {
        {"/nonexistent/trace.jsonl", ": cannot be opened for reading ("},
        {folder, ": is a directory, not a regular file"},
    };
#if !defined(_WIN32)
    const std::string fifo = folder + "/canio-reader-fifo.jsonl";
    (void)std::remove(fifo.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    unusable.emplace_back(fifo, ": is a FIFO, not a regular file");
    unusable.emplace_back("/dev/zero", ": is a device, not a regular file");
#endif
    for (const auto& [path, said] : unusable) {
        EXPECT_FALSE(replay::load_recording(path.c_str(), &r, &error));
        EXPECT_EQ(error.rfind(path + said, 0), 0u) << error;
    }
#if !defined(_WIN32)
    (void)std::remove(fifo.c_str());
#endif
}

}  // namespace
}  // namespace canio::test
