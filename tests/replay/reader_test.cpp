/*
 * Feeds hand-written traces to the trace reader and checks either the recording it fills in or the
 * error text it leaves. A trace is a session line followed by one JSON object per line, given as a
 * temporary file to load_recording or as a string to read_recording. An accepted trace comes back
 * as two flat lists, exports and ops, joined by each op's export_index. A refused one is judged by
 * its error, which starts with the file's name and mostly goes on with a line number counted from
 * 1, so the position of a line in a test's list matters.
 */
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
using trace::text_buffer;

// The default session line has to be of version 2: tests below put unmarked ops outside an export
// after it, which version 3 refuses.
std::string session() { return session_line(); }
// Built from pointer and length, so no terminator is relied on.
std::string str(const text_buffer& b) { return std::string(b.data(), b.size()); }
std::string str(trace::text t) { return std::string(t.view()); }
// Copies the bytes out by pointer and size, so a test can compare them as a whole with a vector
// literal.
std::vector<std::uint8_t> bytes_of(trace::data d) { return std::vector<std::uint8_t>(d.bytes, d.bytes + d.size); }
// An export line but for its count of ops and the closing brace.
const std::string ex = R"({"export":"canio_x","thread":1,"start_us":0,"dur_us":0,"result":0,"last_error":0,"ops":)";

TEST(TraceReader, KeepsTheFirstSessionWithEachOpUnderItsExport) {
    trace_file f({session(),
                  R"({"op":"tick","value":5,"last_error":0})",
                  R"({"export":"canio_open_channel","thread":1,"start_us":3,"dur_us":9,"result":"0x1f","last_error":0,"ops":3})",
                  R"({"op":"open","path":"\\\\.\\vcan0.0","handle":"0x40","last_error":0})",
                  R"({"op":"alloc","size":16,"block":"0x5500","last_error":0})",
                  R"({"op":"request","handle":"0x40","path":"\\\\.\\vcan0.0","code":"0x8000209c","name":"X","in_len":2,)"
                  R"("out_len":3,"in":"0a0b","ok":false,"returned":2,"out":[[0,"01"],[2,"03"]],"last_error":31,)"
                  R"("fields":{}})",
                  R"({"export":"canio_close","thread":2,"start_us":30,"dur_us":1,"result":null,"last_error":0,"ops":0})",
                  R"({"canio_trace":2,"library":"0.1.0","system":"linux","pid":8,"started":"x"})",
                  R"({"op":"tick","value":6,"last_error":0})"});
    replay::recording r;
    text_buffer error;
    // Stops here on failure, since the checks below index into lists that a failed load may leave
    // empty.
    ASSERT_TRUE(replay::load_recording(f.path(), &r, &error)) << str(error);
    // The second session line says linux, so this shows that it did not overwrite the header of
    // the first.
    EXPECT_EQ(str(r.started.system), "windows");
    ASSERT_EQ(r.exports.size(), 2u);
    EXPECT_EQ(str(r.exports[0].e.name), "canio_open_channel");
    // The kind follows the JSON type of the result: the string "0x1f" makes a pointer, the null of
    // the second export makes none.
    EXPECT_EQ(r.exports[0].e.kind, replay::export_line::pointer);
    EXPECT_EQ(r.exports[0].e.result, 0x1f);
    EXPECT_EQ(r.exports[1].e.kind, replay::export_line::none);
    ASSERT_EQ(r.ops.size(), 4u);  // the second session's tick is not kept
    // -1 stands for an op outside any export; otherwise the value is an index into exports, as the
    // 0 of the request below.
    EXPECT_EQ(r.ops[0].export_index, -1);
    EXPECT_EQ(r.ops[0].o.tick, 5u);
    const replay::recorded_op& q = r.ops[3];
    EXPECT_EQ(q.o.kind, op_kind::request);
    EXPECT_EQ(q.export_index, 0);
    // Lines count from 1 with the session line included: session, tick, export, open, alloc,
    // request makes 6.
    EXPECT_EQ(q.line, 6u);
    EXPECT_EQ(str(q.o.path), "\\\\.\\vcan0.0");
    EXPECT_EQ(q.o.code, 0x8000209cu);
    EXPECT_EQ(bytes_of(q.o.in), (std::vector<std::uint8_t>{0x0a, 0x0b}));
    // The output is sparse: a run holds an offset and the bytes from there on, so of the three
    // bytes of out_len, the one at offset 1 is in no run. The count is asserted before runs[1] is
    // read.
    ASSERT_EQ(q.o.out.count, 2u);
    EXPECT_EQ(q.o.out.runs[1].offset, 2u);
    EXPECT_EQ(std::vector<std::uint8_t>(q.o.out.runs[1].bytes, q.o.out.runs[1].bytes + q.o.out.runs[1].size),
              (std::vector<std::uint8_t>{3}));
    // A failed request keeps its output, returned size and last error like one that succeeded.
    EXPECT_FALSE(q.o.ok);
    EXPECT_EQ(q.o.returned, 2u);
    EXPECT_EQ(q.o.last_error, 31u);
}

// Version 2 did not mark an op line outside an export: one after an
// export's announced ops is taken as outside it, as that version wrote it.
TEST(TraceReader, AVersion2TraceTakesAnOpAfterAnExportsOpsAsOutsideIt) {
    const std::string tick = R"({"op":"tick","value":1,"last_error":0})";
    replay::recording r;
    text_buffer error;
    ASSERT_TRUE(replay::read_recording(session_line(2) + "\n" + ex + "1}\n" + tick + "\n" + tick + "\n",
                                       "t.jsonl", &r, &error))
        << str(error);
    ASSERT_EQ(r.ops.size(), 2u);
    EXPECT_EQ(r.ops[0].export_index, 0);
    EXPECT_EQ(r.ops[1].export_index, -1);
}

// A line cut short (a host that ended, or a disk that filled, mid-write)
// costs that line: the calls before it are kept, the one it cut short is
// dropped, and the reading goes on at the next session.
TEST(TraceReader, TakesALineCutShortAsLost) {
    const std::string tick = R"({"op":"tick","value":7,"last_error":0})";
    // Announces two ops, so an export cut short after the first of them is incomplete.
    const std::string two_ops = ex + "2}";
    struct torn_case {
        std::vector<std::string> lines;  // after the session line
        // Handed to trace_file. A torn last line is taken as lost with either value: the first two
        // cases pass false, the fourth true.
        bool last_break;
        std::size_t exports, ops;
        // Where the reader says the torn line was, counted from 1 with the session line in front.
        std::uint64_t torn_line;
    };
    const std::vector<torn_case> cases = {
        {{tick, R"({"op":"tick","val)"}, false, 0, 1, 3},                 // the file's last line
        {{tick, two_ops, tick, R"({"op":"ti)"}, false, 0, 1, 5},          // inside an export
        {{two_ops, tick, tick, R"({"op":"ti)", session(), tick}, true, 1, 2, 5},  // then the next session
        {{tick, R"({"export":"canio_)"}, true, 0, 1, 3},
    };
    for (const auto& c : cases) {
        // trace_file takes its whole list of lines at construction, so the session line is put in
        // front inside a lambda called on the spot.
        trace_file f([&] {
            std::vector<std::string> all = {session()};
            all.insert(all.end(), c.lines.begin(), c.lines.end());
            return all;
        }(), c.last_break);
        replay::recording r;
        text_buffer error;
        ASSERT_TRUE(replay::load_recording(f.path(), &r, &error)) << str(error);
        EXPECT_EQ(r.exports.size(), c.exports) << c.lines.back();
        EXPECT_EQ(r.ops.size(), c.ops) << c.lines.back();
        EXPECT_EQ(r.torn_line, c.torn_line) << c.lines.back();
    }
}

// Each broken trace: its lines after the session line, and what the error
// says (it always starts with the file's name and the line).
struct broken_case {
    std::vector<std::string> lines;
    // A part of the error text that begins with the line number, not the whole message; the file's
    // name before it is checked apart.
    std::string error;
    // Version 2 lets an op stand outside an export without a mark, so a row with a bare op line
    // gets as far as the mistake it is about.
    int version = 2;  // of the session line before them
};

TEST(TraceReader, SaysWhereAndWhatIsWrongInABrokenTrace) {
    // A request line: `code` replaces the code, then the lengths and both buffers.
    auto request = [](const std::string& code, int in_len, int out_len, const std::string& in, const std::string& out) {
        // `code` takes the place of the whole "code":"0x1", text with its comma, so a row can also
        // slip in a further key, as the one with out_lost does. `in` and `out` go in as raw JSON
        // and need their own quotes or brackets, or null.
        return R"({"op":"request","handle":"0x1","path":"a",)" + (code.empty() ? std::string(R"("code":"0x1",)") : code) +
               R"("name":"X","in_len":)" + std::to_string(in_len) + R"(,"out_len":)" + std::to_string(out_len) +
               R"(,"in":)" + in + R"(,"ok":true,"returned":0,"out":)" + out + R"(,"last_error":0})";
    };
    const std::string tick = R"({"op":"tick","value":1,"last_error":0})";
    // Marked as version 3 demands of an op outside an export. Where an export still waits for ops,
    // the mark is itself the error.
    const std::string outside_tick = R"({"op":"tick","outside":true,"value":1,"last_error":0})";
    // A request of 8 bytes in and out, with `fields`.
    auto request_with_fields = [](const std::string& fields) {
        // Both sides hold eight bytes, offsets 0 to 7, so a reference at 4 with size 4096 and one
        // at 0 with size 9 both run past the end. The path is empty because a request with a path
        // needs an open of its handle before it.
        return R"({"op":"request","handle":"0x1","path":"","code":"0x1","name":"X","in_len":8,"out_len":8,)"
               R"("in":"0000000000000000","ok":true,"returned":0,"out":[],"fields":)" + fields + R"(,"last_error":0})";
    };
    const std::vector<broken_case> cases = {
        // A line that is not JSON stands only as the last line before a session
        // or lost-lines line (a line cut short); before anything else it is wrong.
        {{R"({"op":"tick","value":1,"last_)", R"({"op":"tick","value":1,"last_error":0})"}, ":2: not JSON: "},
        {{R"({"op":"tick","value":1,"last_error":0} x)", R"({"op":"tick","value":1,"last_error":0})"}, ":2: not JSON: "},
        {{"", R"({"op":"tick","value":1,"last_error":0})"}, ":2: empty line"},
        {{"", "", session()}, ":2: empty line"},
        {{ex + "1}", R"({"op":"tick")", ex + "0}"}, ":3: not JSON: "},
        {{"[1]"}, ":2: not a JSON object"},
        {{std::string(100000, '[')}, ":2: nested deeper than 8 levels"},
        {{R"({"op":"tick","value":"\u00ff\ud800","last_error":0})", R"({"op":"tick","value":1,"last_error":0})"}, ":2: not JSON: "},
        {{R"({"op":"tick","value":1,"value":2,"last_error":0})"}, ":2: the key \"value\" stands twice"},
        {{R"({"hello":1})"}, ":2: neither a session, an export, an op nor a lost-lines line"},
        {{R"({"op":"poke","last_error":0})"}, ":2: unknown op \"poke\""},
        {{R"({"op":"tick","value":-1,"last_error":0})"}, ":2: \"value\" is not an integer from 0 to 4294967295"},
        {{R"({"op":"tick","value":4294967296,"last_error":0})"}, ":2: \"value\" is not an integer"},
        {{R"({"op":"tick","value":1.5,"last_error":0})"}, ":2: \"value\" is not an integer"},
        {{R"({"op":"tick","value":1})"}, ":2: \"last_error\" is missing"},
        {{R"({"op":"open","path":"a\u0000b","handle":"0x1","last_error":0})"}, ":2: \"path\" is not a string without NUL"},
        {{R"({"op":"open","path":"a\u0100","handle":"0x1","last_error":0})"},
         ":2: \"path\" is not a string of characters U+0000 to U+00FF"},
        {{R"({"op":"open","path":"a","handle":"0X1","last_error":0})"}, ":2: \"handle\" is not a string \"0x\""},
        {{R"({"op":"open","path":"a","handle":"0x10000000000000000","last_error":0})"}, ":2: \"handle\" is not"},
        {{request("\"code\":\"0x100000000\",", 0, 0, "null", "null")}, ":2: \"code\" is not a string \"0x\" and 1 to 8"},
        // Numbers only as the writer writes them.
        {{request("\"code\":\"0x000000001\",", 0, 0, "null", "null")}, ":2: \"code\" is not a string \"0x\" and 1 to 8"},
        {{request("\"code\":\"0x01\",", 0, 0, "null", "null")}, ":2: \"code\" is not a string \"0x\" and 1 to 8"},
        {{R"({"op":"tick","value":-0,"last_error":0})"}, ":2: \"value\" is not an integer"},
        {{R"({"op":"tick","value":1e0,"last_error":0})"}, ":2: \"value\" is not an integer"},
        {{R"({"op":"tick","value":1,"last_error":-0})"}, ":2: \"last_error\" is not an integer"},
        {{R"({"op":"request","handle":"0x1","path":"","code":"0x1","name":"X","in_len":0,"out_len":4,"in":null,)"
          R"("ok":true,"returned":4294967295,"out":[],"last_error":0})"},
         ":2: \"returned\" is more than out_len"},
        // The devices of the session: each request on the handle an open gave,
        // with its path; one handle for one open device at a time.
        {{R"({"op":"open","path":"b","handle":"0x1","last_error":0})", request("", 0, 0, "null", "null")},
         ":3: \"path\" is not the one its handle was opened with"},
        {{R"({"op":"open","path":"a","handle":"0x2","last_error":0})", request("", 0, 0, "null", "null")},
         ":3: a request on a handle that no open of the session gave, with a path"},
        {{R"({"op":"open","path":"a","handle":"0x1","last_error":0})",
          R"({"op":"open","path":"a","handle":"0x1","last_error":0})"},
         ":3: the handle is open already (opened on line 2): two open devices with one handle"},
        {{R"({"op":"open","path":"a","handle":"0x1","last_error":0})", R"({"op":"close","path":"a","handle":"0x1","last_error":0})",
          request("", 0, 0, "null", "null")},
         ":4: a request on a handle that no open of the session gave"},
        {{request("", 2, 0, "\"0a\"", "null")}, ":2: \"in\" does not hold in_len bytes"},
        {{request("", 0, 4, "null", "null")}, ":2: \"out\" is null for an output buffer of out_len bytes"},
        {{request("", 0, 1, "null", "[[0,\"0G\"]]")}, ":2: \"out\" is not null or a list of [offset"},
        {{request("", 0, 1, "null", "\"00\"")}, ":2: \"out\" is not null or a list of [offset"},
        {{request("", 0, 4, "null", "[[2,\"00\"],[1,\"00\"]]")}, ":2: \"out\" holds runs out of order"},
        {{request("", 0, 4, "null", "[[3,\"0000\"]]")}, ":2: \"out\" holds runs out of order, overlapping or past out_len"},
        {{request("", 0, 4, "null", "[[0,\"\"]]")}, ":2: \"out\" is not null or a list of [offset"},
        {{request("\"code\":\"0x1\",\"out_lost\":5,", 0, 4, "null", "[]")}, ":2: \"out_lost\" is more than out_len"},
        {{R"({"op":"reg_enum_key","key":1,"key_path":"K","index":0,"size":4,"result":0,"name":"abcd","last_error":0})"},
         ":2: \"name\" and its terminator do not fit \"size\""},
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
        {{ex + "1}", R"({"lost_lines":3})"}, ":3: a lost-lines line where an op line"},
        {{ex + "1}", R"({"op":"ti)", R"({"lost_lines":3})"}, ":4: the session lost 3 lines"},
        {{R"({"lost_lines":3})"}, ":2: the session lost 3 lines (the tracer ran short of memory), so it cannot be replayed"},
        {{R"({"canio_trace":1})"}, ":2: trace format version 1, only versions 2 to 3 are read"},
        {{R"({"canio_trace":4})"}, ":2: trace format version 4, only versions 2 to 3 are read"},
        // From version 3 an op line outside an export is marked, so that an
        // export's count of ops is checked from both sides.
        {{ex + "1}", tick, tick}, ":4: an op line more than the 1 the export on line 2 announces", 3},
        {{ex + "2}", tick, outside_tick}, ":4: an op line outside any export where an op line of the export on line 2 should be", 3},
        {{tick}, ":2: an op line outside any export, not marked \"outside\"", 3},
        {{R"({"op":"request","outside":true,"handle":"0x1","path":"","code":"0x1","name":"X","in_len":1,"out_len":2,)"
          R"("in":"00","ok":true,"returned":0,"one_buffer":true,"out":[],"last_error":0})"},
         ":2: \"one_buffer\" is set for a call without both buffers or with more output than input", 3},
        // A byte array of "fields" that refers to bytes its side does not hold.
        {{request_with_fields(R"({"in":{"data":{"at":4,"size":4096}}})")}, ":2: \"fields\" holds a reference that is not"},
        {{request_with_fields(R"({"out":{"data":{"at":0,"size":9}}})")}, ":2: \"fields\" holds a reference that is not"},
        {{request_with_fields(R"({"in":{"data":{"at":-1,"size":1}}})")}, ":2: \"fields\" holds a reference that is not"},
        {{request_with_fields(R"({"in":{"data":{"at":0}}})")}, ":2: \"fields\" holds a reference that is not"},
    };
    for (const auto& c : cases) {
        std::string text = session_line(c.version) + "\n";
        for (const auto& l : c.lines) text += l + "\n";
        // A fresh recording and buffer for each row, so nothing left by one row can pass for the
        // result of the next.
        replay::recording r;
        text_buffer error;
        // Does not stop the test, so the rows after a failing one still run. The label is cut to
        // 200 characters because one row holds a line of 100000.
        EXPECT_FALSE(replay::read_recording(text, "t.jsonl", &r, &error)) << c.lines[0].substr(0, 200);
        // rfind from position 0 can match at the start alone, which makes this a test for a
        // prefix.
        EXPECT_EQ(str(error).rfind("t.jsonl", 0), 0u) << str(error);
        EXPECT_NE(str(error).find(c.error), std::string::npos) << "expected \"" << c.error << "\" in: " << str(error);
    }
}

// One recording and one error buffer serve all the loads here, so each failure has to set the
// error afresh.
TEST(TraceReader, FileErrors) {
    replay::recording r;
    text_buffer error_text;
    std::string error;
    // Copies the error into a std::string after each load, failed or not, so that the checks can
    // search it.
    auto load = [&](const char* path) {
        const bool ok = replay::load_recording(path, &r, &error_text);
        error = str(error_text);
        return ok;
    };
    {
        trace_file f({R"({"op":"tick","value":1,"last_error":0})"});
        EXPECT_FALSE(load(f.path()));
        EXPECT_NE(error.find(":1: the trace does not start with a session line"), std::string::npos) << error;
    }
    {
        // With no line at all there is none to point at, and the error gives 0.
        trace_file f({});
        EXPECT_FALSE(load(f.path()));
        EXPECT_NE(error.find(":0: the trace holds no session line"), std::string::npos) << error;
    }
    {
        // A line longer than any the reader takes stops it without holding it all.
        trace_file f({session(), R"({"op":"tick","value":1,"last_error":0,"pad":")" +
                                     std::string(trace::max_line + 10, 'x') + "\"}"});
        // The x's alone exceed the limit by 10, whatever the keys before them add. The expected
        // text takes the limit from the same constant, so a change of the limit needs no change
        // here.
        EXPECT_FALSE(load(f.path()));
        EXPECT_NE(error.find(":2: longer than " + std::to_string(trace::max_line) + " bytes"), std::string::npos) << error;
    }
    // What is not a regular file is refused before a byte is read: a FIFO
    // would hold the host up as the library loads.
    std::string folder = ::testing::TempDir();
    while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
    // Each pair holds a path and the text that must follow it at once: these errors carry no line
    // number, as no line was read.
    std::vector<std::pair<std::string, std::string>> unusable = {
        {"/nonexistent/trace.jsonl", ": cannot be opened for reading ("},
        {folder, ": is a directory, not a regular file"},
    };
#if !defined(_WIN32)
    const std::string fifo = folder + "/canio-reader-fifo.jsonl";
    (void)std::remove(fifo.c_str());
    // mkfifo fails on a name that exists, hence the removal just before it. Mode 0600 gives the
    // owner read and write, so that permission is not what stops the load. Opening a FIFO to read
    // normally waits for a writer, and there is none here.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    unusable.emplace_back(fifo, ": is a FIFO, not a regular file");
    // /dev/zero has no end, so reading it to the last line would not finish.
    unusable.emplace_back("/dev/zero", ": is a device, not a regular file");
#endif
    for (const auto& [path, said] : unusable) {
        EXPECT_FALSE(load(path.c_str()));
        EXPECT_EQ(error.rfind(path + said, 0), 0u) << error;
    }
#if !defined(_WIN32)
    (void)std::remove(fifo.c_str());
#endif
}

}  // namespace
}  // namespace canio::test
