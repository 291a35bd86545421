// Every heap allocation of discovery, the table build, the application list
// and the device description made to fail in turn: the n-th for n = 1, 2,
// ... until a run makes no allocation fail. Each run must give what a
// failed allocation gives and leave the heap as it found it once the lists
// are freed (the sanitizer build's LeakSanitizer checks the same from
// outside the stand-in's count).
#include "support/channel_table.h"
#include "support/card_list.h"
#include "support/request_codes.h"

namespace canio::test {
namespace {

// pdeva0 with 2 channels, pdeva1 with 3, pdevb0 with 1: nine nodes.
struct card {
    std::string name;
    int channels;
};
const std::vector<card> cards = {{"pdeva0", 2}, {"pdeva1", 3}, {"pdevb0", 1}};

void install_cards() {
    register_driver("pdeva", 2, 1);
    register_driver("pdevb", 1, 1);
    for (const card& c : cards) {
        add_card(c.name, c.channels);
        for (int letter = 0; letter < c.channels; ++letter) add_instance(c.name + static_cast<char>('a' + letter), 2);
    }
}

struct listing {
    strings cards, channels;
};

// What discovery lists when its n-th allocation fails (0: none fails).
// Nodes are allocated card by card: the card's node, then its channels'.
// A card without a node keeps its channels; a channel without one ends its
// card's listing.
listing expected_listing(std::uint64_t failing) {
    listing l;
    std::uint64_t n = 0;
    for (const card& c : cards) {
        if (++n != failing) l.cards.push_back(c.name);
        for (int letter = 0; letter < c.channels; ++letter) {
            if (++n == failing) break;
            l.channels.push_back(c.name + static_cast<char>('a' + letter));
        }
    }
    return l;
}

listing listed() {
    listing l;
    for (const canio_card_node* c = lists().cards; c; c = c->next) l.cards.push_back(c->name);
    for (const canio_channel_node* c = lists().channels; c; c = c->next) l.channels.push_back(c->name);
    return l;
}

strings table_names() {
    strings names;
    for (std::int32_t i = 0; const canio_channel_entry* r = canio_get_channel(i); ++i) names.push_back(r->channel_name);
    return names;
}

class AllocationFailure : public StandinTest {
protected:
    // Runs `run` with the n-th allocation failing, n = 1, 2, ... until a
    // run makes no allocation fail, and hands `check` the n of each run (0
    // for the run without a failure). Returns how many runs made one fail.
    template <class Run, class Check>
    std::uint64_t each_failure(Run run, Check check) {
        for (std::uint64_t n = 1;; ++n) {
            SCOPED_TRACE("allocation " + std::to_string(n) + " fails");
            const std::uint64_t made = standin::allocations();
            const std::int64_t live = standin::live_allocations();
            const std::size_t handles = standin::open_handles();
            standin::fail_allocation(n);
            run();
            const bool failed = standin::allocations() - made >= n;
            standin::fail_allocation(0);
            check(failed ? n : 0);
            EXPECT_EQ(standin::live_allocations(), live);
            EXPECT_EQ(standin::open_handles(), handles);
            if (!failed || n > 1000) return n - 1;
        }
    }
};

TEST_F(AllocationFailure, DiscoveryListsWhatItCouldAllocateAndFreesAllOfIt) {
    install_cards();
    const std::uint64_t failures = each_failure([] { EXPECT_EQ(canioBuildChannelListEx(), CANIO_OK); },
                                                [](std::uint64_t n) {
                                                    const listing want = expected_listing(n);
                                                    const listing got = listed();
                                                    EXPECT_EQ(got.cards, want.cards);
                                                    EXPECT_EQ(got.channels, want.channels);
                                                    canio_deallocate();
                                                });
    EXPECT_EQ(failures, 9u);  // one node per card and per channel
}

TEST_F(AllocationFailure, TheTableHoldsEveryChannelThatWasListed) {
    install_cards();
    const std::uint64_t failures = each_failure(
        [] {
            reset_channel_table();
            EXPECT_EQ(canio_build_channel_list(), CANIO_OK);
        },
        [](std::uint64_t n) {
            EXPECT_EQ(table_names(), expected_listing(n).channels);
            canio_deallocate();
        });
    EXPECT_EQ(failures, 9u);
}

// Out of memory, the build gives no list rather than a partial one that
// would look complete, and frees what it had built.
TEST_F(AllocationFailure, TheApplicationListIsWholeOrNone) {
    set_cards({"pdeva0", "pdevb0"});
    constexpr std::uint32_t get_app_info = IOCTL_CANIO_GET_APP_INFO;
    auto reporting = [](std::vector<std::pair<std::string, std::uint32_t>> reports) {
        return [reports](const standin::request& r) {
            const std::uint32_t index = word_at(r.in, 0);
            if (index >= reports.size()) return standin::reply{18, {}};
            return standin::reply{0, buffer(92).text(4, reports[index].first).u32(72, reports[index].second)};
        };
    };
    // Records tool, other, third; entries 1 and 2 of tool, 1 of other, 3
    // of third (tool 1 again adds nothing): seven blocks.
    standin::add_device(info_path("pdeva0")).on(get_app_info, reporting({{"tool", 1}, {"tool", 2}, {"other", 1}}));
    standin::add_device(info_path("pdevb0")).on(get_app_info, reporting({{"tool", 1}, {"third", 3}}));
    canio_app_info* list = nullptr;
    const std::uint64_t failures = each_failure([&] { list = canio_build_app_info_list(); },
                                                [&](std::uint64_t n) {
                                                    if (n != 0) {
                                                        EXPECT_EQ(list, nullptr);
                                                        return;
                                                    }
                                                    ASSERT_NE(list, nullptr);
                                                    strings names;
                                                    for (const canio_app_info* a = list; a; a = a->next) names.push_back(a->name);
                                                    EXPECT_EQ(names, strings({"tool", "other", "third"}));
                                                    canio_delete_app_info_list(list);
                                                });
    EXPECT_EQ(failures, 7u);
}

TEST_F(AllocationFailure, TheDeviceDescriptionReportsOutOfMemory) {
    standin::add_device("\\\\.\\pdeva0a.2").otherwise([](const standin::request&) {
        return standin::reply{0, buffer(16).text(0, std::string("a\0b\0c\0", 6))};
    });
    const canio_handle h = platform::open_device("\\\\.\\pdeva0a.2");
    canio_status status = CANIO_OK;
    guarded text(8);
    const std::uint64_t failures = each_failure([&] { status = canio_get_card_devdescr(h, text.data(), 8); },
                                                [&](std::uint64_t n) {
                                                    EXPECT_EQ(status, n ? CANIO_ERR_NO_MEMORY : CANIO_OK);
                                                    EXPECT_EQ(text.text(), n ? std::string(8, '\xEE') : "abc");
                                                    EXPECT_TRUE(text.guards_intact());
                                                });
    platform::close_device(h);
    EXPECT_EQ(failures, 1u);
}

}  // namespace
}  // namespace canio::test
