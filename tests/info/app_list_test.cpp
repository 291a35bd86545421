#include "core/text.h"
#include "support/card_list.h"
#include "support/bytes_assert.h"
#include "support/request_codes.h"

namespace canio::test {
namespace {

constexpr std::uint32_t get_app_info = IOCTL_CANIO_GET_APP_INFO;

// The number in each word's name is its byte offset in the reply. Words left out of an initializer
// are zero, so {"a", 1} sets only w72.
struct report {
    std::string name;
    std::uint32_t w72 = 0, w76 = 0, w80 = 0, w84 = 0, w88 = 0;
};

bytes reply_of(const report& r) {
    buffer b(92);
    // The name field runs from byte 4 to byte 71. A name of 68 or more characters fills it with no
    // terminator and cannot spill into the word at 72.
    b.put(4, r.name.data(), std::min<std::size_t>(r.name.size(), 68));
    return b.u32(72, r.w72).u32(76, r.w76).u32(80, r.w80).u32(84, r.w84).u32(88, r.w88);
}

// A card whose info device hands out these reports by index and fails the
// request past the last one.
void card_reporting(const std::string& card, std::vector<report> reports) {
    // The handler keeps its own copy of the reports, because it answers requests after this
    // function has returned.
    standin::add_device(info_path(card)).on(get_app_info, [reports](const standin::request& r) {
        std::uint32_t index = word_at(r.in, 0);
        // With two reports, indexes 0 and 1 succeed and index 2 gets error 18 with no data.
        if (index >= reports.size()) return standin::reply{18, {}};
        return standin::reply{0, reply_of(reports[index])};
    });
}

// The word at 80 comes first, then 72 and 76, so the three words that identify an entry lead. walk
// fills them in this order.
struct entry_words {
    std::uint32_t w0, w4, w8, w12, w16;
    bool operator==(const entry_words&) const = default;
};

struct app {
    std::string name;
    std::vector<entry_words> entries;
    bool operator==(const app&) const = default;
};

void PrintTo(const app& a, std::ostream* os) {
    *os << a.name << ":";
    for (const auto& e : a.entries) *os << " {" << e.w0 << "," << e.w4 << "," << e.w8 << "," << e.w12 << "," << e.w16 << "}";
}

// Walks a list the way the host does, checking the links on the way.
std::vector<app> walk(const canio_app_info* list) {
    std::vector<app> apps;
    for (const canio_app_info* a = list; a; a = a->next) {
        app item{std::string(a->name, bounded_length(a->name, sizeof a->name)), {}};
        // A length equal to the array size would mean that no terminator was found inside it.
        EXPECT_LT(item.name.size(), sizeof a->name);
        const canio_app_entry* last = nullptr;
        for (const canio_app_entry* e = a->first; e; e = e->next) {
            item.entries.push_back({e->word_80, e->word_72, e->word_76, e->word_84, e->word_88});
            last = e;
        }
        // For a record without entries both sides must be null; otherwise last must point at the
        // final entry reached through next.
        EXPECT_EQ(a->last, last) << item.name;
        apps.push_back(item);
    }
    return apps;
}

class AppList : public StandinTest {
protected:
    void TearDown() override {
        // The list is still null in tests that never assign it, which the delete function accepts.
        // It has to go before the base teardown.
        canio_delete_app_info_list(list);
        EXPECT_EQ(standin::open_handles(), 0u);
        StandinTest::TearDown();
    }
    canio_app_info* list = nullptr;
};

// Records appear in order of first sight, and case matters, so "tool" and "Tool" stay apart. The
// nameless report is dropped, and the second card's "tool" entry joins the record the first card
// started.
TEST_F(AppList, ReportsOfAllCardsMergeByExactName) {
    set_cards({"pdeva0", "pdevb0"});
    card_reporting("pdeva0", {{"tool", 72, 76, 80, 84, 88}, {"Tool", 1, 1, 1, 1, 1}, {"", 9, 9, 9, 9, 9},
                              {"tool", 2, 2, 2, 2, 2}});
    card_reporting("pdevb0", {{"other", 3, 3, 3, 3, 3}, {"tool", 4, 4, 4, 4, 4}});
    list = canio_build_app_info_list();
    EXPECT_EQ(walk(list), (std::vector<app>{
                              {"tool", {{80, 72, 76, 84, 88}, {2, 2, 2, 2, 2}, {4, 4, 4, 4, 4}}},
                              {"Tool", {{1, 1, 1, 1, 1}}},
                              {"other", {{3, 3, 3, 3, 3}}},
                          }));
}

// A repeat of words 80, 72 and 76 is dropped even when 84 and 88 differ, and the first values
// stay. Here {3, 1, 2} keeps 4 and 5 against both 40 and 50 from the same card and the zeros from
// the next card.
TEST_F(AppList, EntriesAreDistinctInTheirFirstThreeWordsOnly) {
    set_cards({"pdeva0", "pdeva1"});
    card_reporting("pdeva0", {{"a", 1, 2, 3, 4, 5}, {"a", 1, 2, 3, 40, 50}, {"a", 9, 2, 3}, {"a", 1, 9, 3}});
    card_reporting("pdeva1", {{"a", 1, 2, 9}, {"a", 1, 2, 3, 0, 0}});
    list = canio_build_app_info_list();
    EXPECT_EQ(walk(list), (std::vector<app>{
                              {"a", {{3, 1, 2, 4, 5}, {3, 9, 2, 0, 0}, {3, 1, 9, 0, 0}, {9, 1, 2, 0, 0}}},
                          }));
}

TEST_F(AppList, EachCardIsAskedFromIndexZeroUntilARequestFails) {
    set_cards({"pdeva0", "pdevb0", "pdevc0", "pdevd0"});
    card_reporting("pdeva0", {{"", 0, 0, 0}, {"x", 1, 1, 1}});
    standin::add_device(info_path("pdevb0")).open_fails(2);
    card_reporting("pdevc0", {});
    card_reporting("pdevd0", {{"y", 2, 2, 2}});
    list = canio_build_app_info_list();
    EXPECT_EQ(walk(list), (std::vector<app>{{"x", {{1, 1, 1, 0, 0}}}, {"y", {{2, 2, 2, 0, 0}}}}));

    std::vector<std::string> lines;
    std::vector<std::uint32_t> indexes;
    for (const auto& c : standin::transcript()) {
        lines.push_back(describe(c));
        if (c.kind == standin::call::request) indexes.push_back(word_at(c.sent, 0));
    }
    // The calls are five for pdeva0 (open, three requests, close), one failed open for pdevb0,
    // three for pdevc0 and four for pdevd0, 13 in all.
    EXPECT_EQ(lines.size(), 13u);
    EXPECT_EQ(lines[1], "request \\\\.\\pdeva0.info 0x80002098 in 92 out 92 -> ok");
    EXPECT_EQ(lines[4], "close \\\\.\\pdeva0.info");
    EXPECT_EQ(lines[5], "open \\\\.\\pdevb0.info -> 2");
    EXPECT_EQ(lines[8], "close \\\\.\\pdevc0.info");  // its first request failed
    EXPECT_EQ(indexes, (std::vector<std::uint32_t>{0, 1, 2, 0, 0, 1}));
}

TEST_F(AppList, OneBufferServesEveryRequestWithOnlyIndexAndNameReset) {
    set_cards({"pdeva0", "pdeva1"});
    card_reporting("pdeva0", {{"first", 7, 8, 9, 10, 11}});
    card_reporting("pdeva1", {});
    list = canio_build_app_info_list();
    std::vector<bytes> sent;
    for (const auto& c : standin::transcript())
        if (c.kind == standin::call::request) sent.push_back(c.sent);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_BYTES(bytes(92), sent[0]);
    bytes expected = reply_of({"first", 7, 8, 9, 10, 11});
    // The words are little-endian and the index was zero, so setting the lowest byte is enough.
    expected[0] = 1;  // index
    expected[4] = 0;  // name emptied, the rest as the reply left it
    EXPECT_BYTES(expected, sent[1]);
    // The failing reply carries no data, so the words of the first card's report are still in the
    // buffer for the second card.
    expected[0] = 0;  // the next card starts again at index 0
    EXPECT_BYTES(expected, sent[2]);
}

// The 68 and 65 character names become the same 64 characters, so they share one record with two
// entries. The name of exactly 64 is kept whole.
TEST_F(AppList, LongAndUnterminatedNamesAreCutToSixtyFourCharacters) {
    set_cards({"pdeva0"});
    card_reporting("pdeva0", {{std::string(68, 'n'), 1}, {std::string(65, 'n'), 2}, {std::string(64, 'm'), 3}});
    list = canio_build_app_info_list();
    EXPECT_EQ(walk(list), (std::vector<app>{{std::string(64, 'n'), {{0, 1, 0, 0, 0}, {0, 2, 0, 0, 0}}},
                                            {std::string(64, 'm'), {{0, 3, 0, 0, 0}}}}));
}

TEST_F(AppList, NoCardsOrNoReportsGiveNull) {
    EXPECT_EQ(canio_build_app_info_list(), nullptr);
    set_cards({"pdeva0"});
    // Both requests succeed, but a report without a name makes no record, so the result is still
    // null.
    card_reporting("pdeva0", {{""}, {""}});
    EXPECT_EQ(canio_build_app_info_list(), nullptr);
    canio_delete_app_info_list(nullptr);
}

TEST_F(AppList, DeleteFreesEveryRecordAndEntry) {
    set_cards({"pdeva0"});
    card_reporting("pdeva0", {{"a", 1}, {"a", 2}, {"b", 3}});
    const auto before = standin::live_allocations();
    canio_app_info* built = canio_build_app_info_list();
    EXPECT_EQ(standin::live_allocations() - before, 5);  // two records, three entries
    canio_delete_app_info_list(built);
    EXPECT_EQ(standin::live_allocations(), before);
}

TEST_F(AppList, RunningOutOfMemoryFreesWhatWasBuiltAndGivesNull) {
    set_cards({"pdeva0", "pdevb0"});
    card_reporting("pdeva0", {{"a", 1}, {"a", 2}});
    card_reporting("pdevb0", {{"b", 3}});
    const auto before = standin::live_allocations();
    // Allocations in order: record a, entry 1, entry 2, record b, entry 3.
    for (std::uint64_t failing = 1; failing <= 5; ++failing) {
        // Each round fails one later allocation, so the build stops at every stage from the first
        // record to the last entry. Memory and handles must be back at their starting counts each
        // time.
        standin::fail_allocation(failing);
        EXPECT_EQ(canio_build_app_info_list(), nullptr) << failing;
        EXPECT_EQ(standin::live_allocations(), before) << failing;
        EXPECT_EQ(standin::open_handles(), 0u) << failing;
    }
    // The build makes only five allocations, so a failure set for the sixth is not reached and
    // both records arrive.
    standin::fail_allocation(6);
    list = canio_build_app_info_list();
    EXPECT_EQ(walk(list).size(), 2u);
}

}  // namespace
}  // namespace canio::test
