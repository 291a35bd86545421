// Trace files written by tests: one line per string, into a file that is
// removed again with the object.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace canio::test {

// A session line of the format's `version`; by default 2, whose op lines
// outside an export need no mark, as most hand-written traces here have.
inline std::string session_line(int version = 2) {
    return R"({"canio_trace":)" + std::to_string(version) +
           R"(,"library":"0.1.0","system":"windows","pid":7,"started":"2026-12-24T00:00:00Z"})";
}

class trace_file {
public:
    explicit trace_file(const std::vector<std::string>& lines, bool final_newline = true) {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        path_ = ::testing::TempDir() + "canio-" + test->name() + ".jsonl";
        std::ofstream out(path_, std::ios::binary);
        std::string text;
        for (const auto& l : lines) text += l + "\n";
        if (!final_newline && !text.empty()) text.pop_back();
        out << text;
    }
    ~trace_file() { std::remove(path_.c_str()); }
    trace_file(const trace_file&) = delete;
    trace_file& operator=(const trace_file&) = delete;
    const char* path() const { return path_.c_str(); }

private:
    std::string path_;
};

}  // namespace canio::test
