// The tables README and the reference show that the code holds: which
// system error becomes which status (the library's own translation, over
// every error it names), and which keys of a trace line replay matches,
// serves or only shows (the trace format's own description). Each is made
// here from the code and compared with README's copy between its markers;
// CANIO_UPDATE_DOCS=1 writes it there instead.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "canio.h"
#include "core/status.h"
#include "platform/win32_errors.h"
#include "trace/format.h"

namespace canio::test {
namespace {

const char* status_constant(canio_status s) { return canio_status_name(s); }

std::string error_table() {
    std::ostringstream out;
    out << "| Win32 error | name | `canio_get_last_error()` |\n|---|---|---|\n";
#define CANIO_ROW(constant, value, name) \
    out << "| " << (value) << " | " << (name) << " | `" << status_constant(translate_error(platform::constant)) << "` |\n";
    CANIO_WIN32_ERRORS(CANIO_ROW)
#undef CANIO_ROW
    out << "| any other | | `" << status_constant(translate_error(0xFFFFFFFFu)) << "` |\n";
    return out.str();
}

std::string keys_table() {
    std::ostringstream out;
    out << "| op | matched | served | shown only |\n|---|---|---|---|\n";
    for (int k = 0; k < trace::op_kind_count; ++k) {
        const trace::op_info& i = trace::info(static_cast<trace::op_kind>(k));
        std::string matched, served, shown;
        for (std::size_t n = 0; n < i.key_count; ++n) {
            const trace::key_info& key = i.keys[n];
            std::string& to = key.role == trace::key_role::matched ? matched
                              : key.role == trace::key_role::served ? served
                                                                    : shown;
            to += std::string(to.empty() ? "" : ", ") + "`" + key.name + "`";
        }
        if (i.stream == trace::op_stream::heap) {
            shown += (shown.empty() ? "" : ", ") + served;
            served = "(not replayed)";
        }
        out << "| `" << i.name << "` | " << matched << " | " << served << " | " << shown << " |\n";
    }
    return out.str();
}

// README's text between "<!-- generated: NAME -->" and "<!-- end of NAME -->".
void check_block(const std::string& name, const std::string& expected) {
    const std::string path = std::string(CANIO_SOURCE_DIR) + "/README.md";
    std::ifstream in(path, std::ios::binary);
    std::string readme((std::istreambuf_iterator<char>(in)), {});
    const std::string begin = "<!-- generated: " + name + " -->\n", end = "<!-- end of " + name + " -->";
    const std::size_t from = readme.find(begin), to = readme.find(end);
    ASSERT_NE(from, std::string::npos) << path << " has no " << begin;
    ASSERT_NE(to, std::string::npos) << path << " has no " << end;
    const std::size_t start = from + begin.size();
    if (std::getenv("CANIO_UPDATE_DOCS")) {
        readme.replace(start, to - start, expected);
        std::ofstream(path, std::ios::binary) << readme;
        return;
    }
    EXPECT_EQ(readme.substr(start, to - start), expected)
        << "README's " << name << " is not the code's; rewrite it with\n"
        << "  CANIO_UPDATE_DOCS=1 build/linux/tests/canio_tests --gtest_filter='Docs.*'";
}

TEST(Docs, TheErrorTableIsTheLibrarysTranslation) { check_block("error table", error_table()); }

TEST(Docs, TheTraceKeysAreTheFormatsDescription) { check_block("trace keys", keys_table()); }

}  // namespace
}  // namespace canio::test
