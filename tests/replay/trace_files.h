// Trace files written by tests: one line per string, into a file that is
// removed again with the object.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace canio::test {

inline const char* session_line() {
    return R"({"canio_trace":2,"library":"0.1.0","system":"windows","pid":7,"started":"2026-12-24T00:00:00Z"})";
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
