// The pieces of the trace format: text written and read back byte for byte,
// the hex dump of two byte strings, and the one description of each op kind
// (written, read back, matched and described from one table).
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "platform/private_heap.h"
#include "trace/format.h"
#include "trace/hex.h"
#include "trace/json.h"
#include "trace/json_tree.h"

namespace canio::test {
namespace {

using trace::text_buffer;

std::string str(const text_buffer& b) { return std::string(b.data(), b.size()); }

// Parses `json` as one line and reads it as an op into `store`.
bool read_op(std::string json, trace::pool& store, trace::op* o, std::string* why) {
    json.push_back('\0');
    static trace::json_tree tree;  // the op's texts live in `store`, not in the line
    text_buffer error;
    if (!tree.parse(json.data(), json.size() - 1, error) || !trace::read(tree, tree.root(), store, o, error)) {
        *why = str(error);
        return false;
    }
    return true;
}

TEST(TraceText, EveryByteStringRoundTrips) {
    std::string all;
    for (int c = 1; c < 256; ++c) all += static_cast<char>(c);
    text_buffer written;
    trace::json::text(written, all);
    // The line is UTF-8 JSON: the parser takes it, and the bytes come back.
    std::string line = "{\"t\":" + str(written) + "}";
    line.push_back('\0');
    trace::json_tree tree;
    text_buffer why;
    ASSERT_TRUE(tree.parse(line.data(), line.size() - 1, why)) << str(why);
    const trace::json_node* t = tree.member(tree.root(), "t");
    ASSERT_NE(t, nullptr);
    std::string back(t->chars.size(), '\0');
    std::size_t n = 0;
    ASSERT_TRUE(trace::json::read_text(t->chars, back.data(), &n));
    back.resize(n);
    EXPECT_EQ(back, all);
    // A character no single byte stands for is not a text the library wrote.
    EXPECT_FALSE(trace::json::read_text("\xc4\x80", back.data(), &n));
}

// The writer takes eight plain bytes at a time: each byte that needs an
// escape, in each place of such a piece and of the bytes after it, is
// written as it is written alone.
TEST(TraceText, EveryByteIsEscapedInEveryPlaceOfALongText) {
    const auto alone = [](char c) {
        text_buffer one;
        trace::json::text(one, &c, 1);
        return std::string(one.view().substr(1, one.size() - 2));
    };
    for (int c = 0; c < 256; ++c)
        for (std::size_t at = 0; at < 19; ++at) {
            std::string t(19, 'a');
            t[at] = static_cast<char>(c);
            text_buffer written;
            trace::json::text(written, t);
            ASSERT_EQ(str(written), "\"" + t.substr(0, at) + alone(t[at]) + t.substr(at + 1) + "\"")
                << "byte " << c << " at " << at;
        }
}

// Numbers as the lines write them, at the edges of their digit counts.
TEST(TraceText, NumbersAtTheEdgesOfTheirDigits) {
    const std::uint64_t edges[] = {0, 9, 10, 15, 16, 99, 100, 255, 256, 4095, 4096, 4242, 99999,
                                   9999999999999999999u, 10000000000000000000u, UINT64_MAX};
    for (std::uint64_t v : edges) {
        text_buffer decimal, hex;
        trace::json::unsigned_integer(decimal, v);
        trace::json::hex_number(hex, v);
        char expected[24];
        std::snprintf(expected, sizeof expected, "\"0x%llx\"", static_cast<unsigned long long>(v));
        EXPECT_EQ(str(decimal), std::to_string(v));
        EXPECT_EQ(str(hex), expected);
    }
    for (std::int64_t v : {INT64_MIN, std::int64_t{-1}, std::int64_t{-10}, INT64_MAX}) {
        text_buffer decimal;
        trace::json::integer(decimal, v);
        EXPECT_EQ(str(decimal), std::to_string(v));
    }
}

TEST(TraceHex, DiffMarksTheFirstDifferenceAndLeavesOutRowsFarFromAny) {
    std::uint8_t a[80] = {}, b[80] = {};
    b[40] = 0xab;
    b[41] = 0xcd;
    text_buffer out;
    trace::hex::diff(out, "recorded", a, 80, "this run", b, 80);
    EXPECT_EQ(str(out),
              "first difference at offset 40\n"
              "recorded (80 bytes):\n"
              "  ...\n"
              "  0010: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n"
              "  0020: 00 00 00 00 00 00 00 00>00 00 00 00 00 00 00 00\n"
              "  0030: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n"
              "  ...\n"
              "this run (80 bytes):\n"
              "  ...\n"
              "  0010: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n"
              "  0020: 00 00 00 00 00 00 00 00>ab cd 00 00 00 00 00 00\n"
              "  0030: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n"
              "  ...\n");
    // A side that ends early differs from there on.
    const std::uint8_t three[] = {1, 2, 3};
    out.clear();
    trace::hex::diff(out, "recorded", three, 3, "this run", three, 2);
    EXPECT_EQ(str(out),
              "first difference at offset 2\nrecorded (3 bytes):\n  0000: 01 02>03\nthis run (2 bytes):\n  0000: 01 02\n");
    out.clear();
    trace::hex::diff(out, "recorded", three, 2, "this run", three, 2);
    EXPECT_EQ(str(out), "equal\n");
}

// An op of every kind, with texts of awkward bytes and output runs, written
// and read back to the same line.
TEST(TraceFormat, EachKindIsReadBackAsWritten) {
    const char path[] = "\\\\.\\vcan\x80\"a.2";
    const std::uint8_t in[] = {1, 2, 3}, run[] = {0xaa, 0xbb};
    const trace::change runs[] = {{0, run, 1}, {5, run, 2}};
    trace::op ops[trace::op_kind_count];
    for (int k = 0; k < trace::op_kind_count; ++k) {
        trace::op& o = ops[k];
        o.kind = static_cast<trace::op_kind>(k);
        o.last_error = 170;
        o.parent = 1;
        o.key = 2;
        o.parent_path = {"SOFTWARE", 8};
        o.key_path = {"SOFTWARE\\\xe9", 10};
        o.path = {path, sizeof path - 1};
        o.name = {"n\tame", 5};
        o.index = 3;
        o.size = 16;
        o.returned_size = 2;
        o.value = {in, 2, true};
        o.handle = 0x7c;
        o.code = 0x80002010;
        o.in_len = 3;
        o.out_len = 8;
        o.returned = 7;  // the library takes no count from the driver: any up to out_len is kept
        o.ok = true;
        o.injected = true;  // on the lines of the kinds a fault rule answers
        o.outside = k % 2 == 0;
        o.in = {in, 3, true};
        o.out = {runs, 2, true};
        o.tick = 1234;
        o.block = 0xabc0;
    }
    for (const trace::op& o : ops) {
        SCOPED_TRACE(trace::info(o.kind).name);
        text_buffer line;
        trace::write(line, o);
        ASSERT_FALSE(line.failed());
        ASSERT_EQ(line.view().back(), '\n');
        trace::pool store;
        trace::op back;
        std::string why;
        ASSERT_TRUE(read_op(std::string(line.view().substr(0, line.size() - 1)), store, &back, &why))
            << why << "\n" << str(line);
        const bool injectable =
            o.kind == trace::op_kind::open || o.kind == trace::op_kind::request || o.kind == trace::op_kind::reg_open;
        EXPECT_EQ(str(line).find(",\"injected\":true,") != std::string::npos, injectable);
        EXPECT_EQ(back.injected, injectable);
        EXPECT_EQ(back.outside, o.outside);
        text_buffer again;
        trace::write(again, back);
        EXPECT_EQ(str(again), str(line));
        EXPECT_TRUE(trace::matches(back, o));
        text_buffer a, b;
        trace::describe(a, back);
        trace::describe(b, o);
        EXPECT_EQ(str(a), str(b));
    }
}

// The session, export and lost-lines lines come from their tables as the
// format's version 3 has them, byte for byte, and read back to what was
// written (an export's result of each kind, its arguments written only).
TEST(TraceFormat, TheOtherLinesAreWrittenAsTheirVersionAndReadBack) {
    trace::session_line session;
    session.library = trace::text_of("0.1.0");
    session.system = trace::text_of("linux");
    session.pid = 42;
    session.started = trace::text_of("2026-01-02T03:04:05Z");
    trace::export_line call;
    call.name = trace::text_of("canio_set_bitrate");
    call.args = trace::text_of("{\"handle\":\"0x1\"}");
    call.thread = 7;
    call.start_us = 10;
    call.dur_us = 3;
    call.kind = trace::export_line::integer;
    call.result = -2;
    call.last_error = 31;
    call.ops = 1;
    trace::export_line pointer = call, none = call;
    pointer.args = {};
    pointer.kind = trace::export_line::pointer;
    pointer.result = 0xbeef;
    none.kind = trace::export_line::none;
    const struct {
        std::function<void(text_buffer&)> write;
        const char* line;
    } cases[] = {
        {[&](text_buffer& b) { trace::write(b, session); },
         R"({"canio_trace":3,"library":"0.1.0","system":"linux","pid":42,"started":"2026-01-02T03:04:05Z"})"},
        {[&](text_buffer& b) { trace::write(b, call); },
         R"({"export":"canio_set_bitrate","args":{"handle":"0x1"},"thread":7,"start_us":10,"dur_us":3,"result":-2,"last_error":31,"ops":1})"},
        {[&](text_buffer& b) { trace::write(b, pointer); },
         R"({"export":"canio_set_bitrate","thread":7,"start_us":10,"dur_us":3,"result":"0xbeef","last_error":31,"ops":1})"},
        {[&](text_buffer& b) { trace::write(b, none); },
         R"({"export":"canio_set_bitrate","args":{"handle":"0x1"},"thread":7,"start_us":10,"dur_us":3,"result":null,"last_error":31,"ops":1})"},
        {[&](text_buffer& b) { trace::write(b, trace::lost_line{12}); }, R"({"lost_lines":12})"},
    };
    for (const auto& c : cases) {
        text_buffer line;
        c.write(line);
        EXPECT_EQ(str(line), std::string(c.line) + "\n");
        // Read back through the same tables, and written again the same.
        std::string json = c.line;
        json.push_back('\0');
        trace::json_tree tree;
        trace::pool store;
        text_buffer why, again;
        ASSERT_TRUE(tree.parse(json.data(), json.size() - 1, why)) << str(why);
        switch (trace::kind_of(tree, tree.root())) {
        case trace::line_kind::session: {
            trace::session_line back;
            ASSERT_TRUE(trace::read(tree, tree.root(), store, &back, why)) << str(why);
            trace::write(again, back);
            break;
        }
        case trace::line_kind::export_call: {
            trace::export_line back;
            ASSERT_TRUE(trace::read(tree, tree.root(), store, &back, why)) << str(why);
            const trace::json_node* args = tree.member(tree.root(), trace::key::args);
            if (args) back.args = trace::text_of("{\"handle\":\"0x1\"}");
            trace::write(again, back);
            break;
        }
        case trace::line_kind::lost: {
            trace::lost_line back;
            ASSERT_TRUE(trace::read(tree, tree.root(), &back, why)) << str(why);
            trace::write(again, back);
            break;
        }
        default: FAIL() << c.line;
        }
        EXPECT_EQ(str(again), str(line));
    }
}

TEST(TraceFormat, DescriptionsAndMatchesComeFromTheMatchedKeys) {
    const std::uint8_t in[] = {1, 2};
    trace::op r;
    r.kind = trace::op_kind::request;
    r.path = {"\\\\.\\VCAN0A.2", 12};
    r.name = {"IOCTL_CANIO_SET_BITRATE", 23};
    r.code = 0x80002010;
    r.in_len = r.out_len = 2;
    r.in = {in, 2, true};
    r.returned = 7;
    trace::op live = r;
    live.path = {"\\\\.\\vcan0a.2", 12};  // names compare without case
    live.returned = 0;                       // not matched: served
    EXPECT_TRUE(trace::matches(r, live));
    const std::uint8_t other[] = {1, 3};
    live.in = {other, 2, true};
    EXPECT_FALSE(trace::matches(r, live));
    text_buffer d;
    trace::describe(d, r);
    EXPECT_EQ(str(d), "request IOCTL_CANIO_SET_BITRATE \"\\\\.\\VCAN0A.2\" code 0x80002010 in_len 2 out_len 2");
    text_buffer e;
    trace::error_text(e, 31);
    EXPECT_EQ(str(e), "error 31 (ERROR_GEN_FAILURE)");
}

}  // namespace
}  // namespace canio::test
