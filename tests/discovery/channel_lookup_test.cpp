#include "support/channel_table.h"

namespace canio::test {
namespace {

class ChannelLookup : public StandinTest {
protected:
    // Discovery lists card pdevb2 with three channels.
    void list_three_channels() {
        register_driver("pdevb", 3, 1);
        add_card("pdevb2", 3);
        ASSERT_EQ(canioBuildChannelListEx(), CANIO_OK);
    }
    // A walk step into a buffer first filled with '#'; the result and the text.
    std::pair<canio_status, std::string> step(bool first, std::size_t size = 32) {
        // A call that leaves the buffer alone gives back all the '#', while a written text is cut
        // at its terminator.
        std::string text(size, '#');
        canio_status rc = first ? canio_get_first_valid_ch_name(text.data(), size)
                                : canio_get_next_valid_ch_name(text.data(), size);
        return {rc, text.substr(0, text.find('\0'))};
    }
};

using walk = std::pair<canio_status, std::string>;
// Matches step() only at its default size of 32; a refused step of another size needs its own
// expected text.
const std::string untouched(32, '#');

TEST_F(ChannelLookup, GetChannelHandsOutTableRecordsBelowTheCount) {
    // The count is still 0 here, so even index 0 is refused although its record exists.
    for (std::int32_t index : {-1, 0, 1, 64}) EXPECT_EQ(canio_get_channel(index), nullptr) << index;
    channel_table().count = 3;
    // With a count of 3 the valid indexes are 0 to 2. Negative ones must be refused as well, not
    // used as offsets before the table.
    for (std::int32_t index : {INT32_MIN, -1, 3, 64, INT32_MAX}) EXPECT_EQ(canio_get_channel(index), nullptr) << index;
    EXPECT_EQ(canio_get_channel(0), &channel_table().records[0]);
    EXPECT_EQ(canio_get_channel(2), &channel_table().records[2]);
}

TEST_F(ChannelLookup, FindByNameMatchesWholeNamesCaseSensitivelyWithinTheGivenNumber) {
    canio_channel_entry records[5] = {record_named("pdevb0a"), record_named("pdevb0b"), record_named("pdevb0a"),
                                      record_named("PDEVB0C"), record_named("")};
    std::memset(records[4].channel_name, 'x', sizeof records[4].channel_name);  // no terminator
    struct lookup {
        std::int32_t n;
        std::string name;
        std::int32_t index;
    };
    // Of the two records named pdevb0a the lower index wins. With n = 1 the search ends before
    // pdevb0b at index 1. The unterminated field matches 64 x's in full but not 65, so the
    // comparison has to stop at the end of the field.
    const lookup cases[] = {
        {5, "pdevb0a", 0},  {5, "pdevb0b", 1}, {5, "PDEVB0C", 3},  {5, "pdevb0c", -1},
        {5, "pdevb0", -1},  {5, "pdevb0ab", -1}, {5, "", -1},      {1, "pdevb0b", -1},
        {0, "pdevb0a", -1}, {-1, "pdevb0a", -1}, {5, std::string(64, 'x'), 4}, {5, std::string(65, 'x'), -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(canio_find_channel_by_name(records, c.n, c.name.c_str()), c.index) << c.n << " " << c.name;
    EXPECT_EQ(canio_find_channel_by_name(records, 5, nullptr), -1);
    EXPECT_EQ(canio_find_channel_by_name(nullptr, 5, "pdevb0a"), -1);
}

TEST_F(ChannelLookup, FindByHwTypeSearchesAsManyRecordsAsTheTableCounts) {
    canio_channel_entry records[4] = {};
    // Record 0 stays all zero: its is_open is 0 too, yet a search for 0 answers 1, so card_pair_96
    // has to match as well.
    records[1].card_pair_96 = 0x102;
    records[2].card_pair_96 = 0x102;
    records[2].is_open = 1;
    records[3].card_pair_96 = 0x102;
    records[3].is_open = 2;
    struct lookup {
        std::int32_t count, value, index;
    };
    const lookup cases[] = {
        {0, 0, -1}, {4, 0, 1}, {4, 1, 2}, {4, 2, 3}, {4, -1, -1}, {3, 2, -1}, {2, 1, -1},
    };
    for (const auto& c : cases) {
        // The search takes no length: it goes by the table's count even for a caller's own array,
        // which must therefore hold that many records. With count 3 the match at index 3 is not
        // found.
        channel_table().count = c.count;
        EXPECT_EQ(canio_find_first_channel_by_hw_type(records, c.value), c.index) << c.count << " " << c.value;
    }
    EXPECT_EQ(canio_find_first_channel_by_hw_type(nullptr, 0), -1);
}

TEST_F(ChannelLookup, TheNameWalkOnAnEmptyList) {
    EXPECT_EQ(step(true), walk(CANIO_FAIL, untouched));
    EXPECT_EQ(step(false), walk(CANIO_FAIL, untouched));
}

TEST_F(ChannelLookup, TheNameWalkGoesToTheEndAndStaysThere) {
    list_three_channels();
    EXPECT_EQ(step(false), walk(CANIO_FAIL, untouched));  // no walk begun
    EXPECT_EQ(step(true), walk(CANIO_OK, "pdevb2a"));
    EXPECT_EQ(step(false), walk(CANIO_OK, "pdevb2b"));
    EXPECT_EQ(step(false), walk(CANIO_OK, "pdevb2c"));
    // The end does not wrap round to the first name.
    EXPECT_EQ(step(false), walk(CANIO_FAIL, untouched));
    EXPECT_EQ(step(false), walk(CANIO_FAIL, untouched));
    // Names discovery appends behind the end are not met...
    ASSERT_EQ(canioBuildChannelListEx(), CANIO_OK);
    EXPECT_EQ(step(false), walk(CANIO_FAIL, untouched));
    // ...but a walk still under way meets them.
    EXPECT_EQ(step(true), walk(CANIO_OK, "pdevb2a"));
    // The list held each name twice; this run appends three more. Nine nodes less the one already
    // taken leave the eight names expected.
    ASSERT_EQ(canioBuildChannelListEx(), CANIO_OK);
    std::vector<std::string> rest;
    for (auto s = step(false); s.first == CANIO_OK; s = step(false)) rest.push_back(s.second);
    EXPECT_EQ(rest, strings({"pdevb2b", "pdevb2c", "pdevb2a", "pdevb2b", "pdevb2c", "pdevb2a", "pdevb2b", "pdevb2c"}));
}

TEST_F(ChannelLookup, TheNameWalkCutsToTheBuffer) {
    list_three_channels();
    // Three characters and a terminator fill the four bytes. A cut name still counts as a step, so
    // the call with size 1 uses up pdevb2b and the next one gives pdevb2c.
    EXPECT_EQ(step(true, 4), walk(CANIO_OK, "pde"));
    EXPECT_EQ(step(false, 1), walk(CANIO_OK, ""));
    EXPECT_EQ(step(false, 8), walk(CANIO_OK, "pdevb2c"));
    // No buffer to write into: refused, and the walk does not move.
    EXPECT_EQ(step(true, 0), walk(CANIO_FAIL, ""));
    EXPECT_EQ(canio_get_first_valid_ch_name(nullptr, 32), CANIO_FAIL);
    EXPECT_EQ(canio_get_next_valid_ch_name(nullptr, 32), CANIO_FAIL);
    // The walk still stands at its end; had a refused first step restarted it, a name would come
    // back here.
    EXPECT_EQ(step(false), walk(CANIO_FAIL, untouched));
}

TEST_F(ChannelLookup, IsChannelListBuiltFollowsTheCardList) {
    EXPECT_EQ(canio_is_channel_list_built(), 0);
    register_driver("pdevb", 1, 1);
    add_card("pdevb0", 0);  // a card without channels
    ASSERT_EQ(canio_build_channel_list(), CANIO_OK);
    // The table is empty, so the 1 below comes from the listed card.
    EXPECT_EQ(canio_get_channel(0), nullptr);
    EXPECT_EQ(canio_is_channel_list_built(), 1);
}

TEST_F(ChannelLookup, DeallocateFreesTheListsAndKeepsTheTable) {
    std::int64_t live = standin::live_allocations();
    register_driver("pdevb", 1, 1);
    add_card("pdevb0", 1);
    add_instance("pdevb0a", 2);
    ASSERT_EQ(canio_build_channel_list(), CANIO_OK);
    ASSERT_EQ(step(true), walk(CANIO_OK, "pdevb0a"));
    // Far enough on for the second build to refresh and to stamp 40000, which is checked after the
    // freeing.
    standin::set_tick(40000);
    ASSERT_EQ(canio_build_channel_list(), CANIO_OK);
    canio_channel_entry* first = canio_get_channel(0);
    ASSERT_NE(first, nullptr);
    bytes record = bytes_of(*first);

    canio_deallocate();
    EXPECT_EQ(standin::live_allocations(), live);
    EXPECT_EQ(lists().cards, nullptr);
    EXPECT_EQ(lists().channels, nullptr);
    // The walk stood on a node that is now freed, so its position has to go with the lists.
    EXPECT_EQ(step(false), walk(CANIO_FAIL, untouched));
    EXPECT_EQ(canio_is_channel_list_built(), 0);
    EXPECT_EQ(canio_get_channel(0), first);
    EXPECT_EQ(bytes_of(*first), record);
    EXPECT_EQ(channel_table().count, 1);
    EXPECT_EQ(channel_table().last_refresh, 40000u);
    EXPECT_EQ(channel_table().discovery_done, 0);

    // The next build runs discovery again; the interval still holds.
    standin::clear_transcript();
    // The tick still reads 40000, so pdevb0a is not opened, only the card's info device.
    ASSERT_EQ(canio_build_channel_list(), CANIO_OK);
    EXPECT_EQ(opened_paths(), strings({"\\\\.\\pdevb0.info"}));
    EXPECT_EQ(canio_is_channel_list_built(), 1);
}

}  // namespace
}  // namespace canio::test
