// A host calls the library for the life of its process: ten thousand
// rounds of discovery and freeing, of table builds, and of application
// lists built and deleted must leave the heap, the open handles and the
// table where the first round left them.
#include "support/channel_table.h"
#include "support/card_list.h"
#include "support/request_codes.h"

namespace canio::test {
namespace {

constexpr int rounds = 10000;

class Endurance : public StandinTest {
protected:
    void SetUp() override {
        StandinTest::SetUp();
        standin::set_recording(false);  // a transcript of every round would only grow
        register_driver("pdeva", 2, 1);
        add_card("pdeva0", 2);
        add_card("pdeva1", 1);
        for (const char* channel : {"pdeva0a", "pdeva0b", "pdeva1a"}) add_instance(channel, 2);
    }
};

// The first failing round, or -1; one expectation per test, not per round.
template <class Round>
int first_failing_round(Round round) {
    for (int i = 0; i < rounds; ++i)
        if (!round()) return i;
    return -1;
}

TEST_F(Endurance, DiscoveryAndDeallocate) {
    const std::int64_t live = standin::live_allocations();
    EXPECT_EQ(first_failing_round([&] {
                  const bool listed = canioBuildChannelListEx() == CANIO_OK && canio_is_channel_list_built() == 1 &&
                                      standin::live_allocations() == live + 5;  // two cards, three channels
                  canio_deallocate();
                  return listed && standin::live_allocations() == live && standin::open_handles() == 0;
              }),
              -1);
}

TEST_F(Endurance, TableBuildsWithDiscoveryAfterEachDeallocate) {
    const std::int64_t live = standin::live_allocations();
    std::uint32_t tick = 0;
    EXPECT_EQ(first_failing_round([&] {
                  standin::set_tick(tick += 1000);  // every build refreshes
                  const bool built = canio_build_channel_list() == CANIO_OK && channel_table().count == 3;
                  canio_deallocate();
                  return built && standin::live_allocations() == live && standin::open_handles() == 0;
              }),
              -1);
    EXPECT_STREQ(canio_get_channel(2)->channel_name, "pdeva1a");
    EXPECT_EQ(canio_get_channel(3), nullptr);
}

TEST_F(Endurance, ApplicationListsBuiltAndDeleted) {
    set_cards({"pdeva0", "pdeva1"});
    for (const char* card : {"pdeva0", "pdeva1"})
        standin::add_device(info_path(card)).on(IOCTL_CANIO_GET_APP_INFO, [](const standin::request& r) {
            const std::uint32_t index = word_at(r.in, 0);
            if (index >= 3) return standin::reply{18, {}};
            return standin::reply{0, buffer(92).text(4, index == 2 ? "other" : "tool").u32(72, index)};
        });
    const std::int64_t live = standin::live_allocations();
    EXPECT_EQ(first_failing_round([&] {
                  canio_app_info* list = canio_build_app_info_list();
                  // tool with two entries, other with one.
                  const bool whole = list && list->next && !list->next->next &&
                                     standin::live_allocations() == live + 5;
                  canio_delete_app_info_list(list);
                  return whole && standin::live_allocations() == live && standin::open_handles() == 0;
              }),
              -1);
}

}  // namespace
}  // namespace canio::test
