// Trace files of tests, named after the test and removed again with the
// object: one written from its lines, or one left for the library to write.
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

// The lines of a file, without their line breaks.
inline std::vector<std::string> read_lines(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A trace file that does not exist yet, for the tracer to write.
class trace_path {
public:
    trace_path() {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        path_ = ::testing::TempDir() + "canio-trace-" + test->name() + ".jsonl";
        std::remove(path_.c_str());
    }
    ~trace_path() { std::remove(path_.c_str()); }
    trace_path(const trace_path&) = delete;
    trace_path& operator=(const trace_path&) = delete;
    const char* c_str() const { return path_.c_str(); }
    std::vector<std::string> lines() const { return read_lines(path_); }

private:
    std::string path_;
};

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
