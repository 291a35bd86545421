/*
 * Checks how the channel table is filled from the discovered names and how single records are
 * updated from their devices. A build runs discovery if that is not yet done, then, at most once a
 * second, goes through the listed names, opens an instance of each, reads it with four requests,
 * stores the record and closes the instance. Records outlive both the refresh and the freeing of
 * the lists, and later listings are merged into them by name. The tests compare the transcript of
 * device calls and the bytes of whole records. One fixture drives builds of the library's table,
 * the other calls the information and status updates on a record the test has opened itself.
 */
#include "discovery/channel_table.h"

#include "support/channel_table.h"
#include "support/bytes_assert.h"

namespace canio::test {
namespace {

// Works on the library's own table, which persists from build to build, so a second build in a
// test shows what is kept and what is replaced.
class ChannelTable : public StandinTest {
protected:
    // Driver pdevb (timer eligibility 7) with card 0 and its channels.
    void one_card(std::int32_t channels) {
        register_driver("pdevb", 1, 7);
        add_card("pdevb0", channels);
    }
    // Not limited by the count, so a test can also look at the slot just behind the last record in
    // use.
    canio_channel_entry& record(int index) { return channel_table().records[index]; }
    std::int32_t count() { return channel_table().count; }

    // Runs the table build at `ms` and tells whether it opened an instance.
    bool refreshes_at(std::uint32_t ms) {
        // The build returns CANIO_OK whether it refreshes or skips, so the opened paths have to
        // tell the two apart. The transcript is cleared first to judge this build alone. A
        // discovery's open of an info device counts too.
        standin::set_tick(ms);
        standin::clear_transcript();
        EXPECT_EQ(canio_build_channel_list(), CANIO_OK);
        return !opened_paths().empty();
    }
};

// Comparing the whole record as bytes also shows a change in a field the test does not name.
void expect_record(const canio_channel_entry& actual, const bytes& expected) {
    EXPECT_BYTES(expected, bytes_of(actual));
}

TEST_F(ChannelTable, TheFirstBuildProbesThenReadsAndClosesEveryChannelInOrder) {
    one_card(2);
    add_instance("pdevb0a", 2);
    add_instance("pdevb0b", 2);
    ASSERT_EQ(canio_build_channel_list(), CANIO_OK);

    // Discovery sends the card-info request without input, a refresh sends it with an input buffer
    // as long as the output. Each channel is closed before the next is opened, so no more than one
    // handle is held at a time.
    EXPECT_EQ(describe(standin::transcript()),
              strings({
                  "open \\\\.\\pdevb0.info -> ok",
                  "request \\\\.\\pdevb0.info 0x8000209c in null/0 out 376 -> ok",
                  "close \\\\.\\pdevb0.info",
                  "open \\\\.\\pdevb0a.2 -> ok",
                  "request \\\\.\\pdevb0a.2 0x8000209c in 376 out 376 -> ok",
                  "request \\\\.\\pdevb0a.2 0x800020a0 in 320 out 320 -> ok",
                  "request \\\\.\\pdevb0a.2 0x80002014 in 24 out 24 -> ok",
                  "request \\\\.\\pdevb0a.2 0x800020e8 in 24 out 24 -> ok",
                  "close \\\\.\\pdevb0a.2",
                  "open \\\\.\\pdevb0b.2 -> ok",
                  "request \\\\.\\pdevb0b.2 0x8000209c in 376 out 376 -> ok",
                  "request \\\\.\\pdevb0b.2 0x800020a0 in 320 out 320 -> ok",
                  "request \\\\.\\pdevb0b.2 0x80002014 in 24 out 24 -> ok",
                  "request \\\\.\\pdevb0b.2 0x800020e8 in 24 out 24 -> ok",
                  "close \\\\.\\pdevb0b.2",
              }));
    // Nothing is set in the buffers sent.
    for (const auto& c : standin::transcript())
        if (c.kind == standin::call::request && c.has_in) {
            EXPECT_BYTES(bytes(c.in_len), c.sent) << describe(c);
        }

    ASSERT_EQ(count(), 2);
    // The 2 is the instance that was opened; the 7 is the driver's timer eligibility, carried from
    // the registration through the listing into the record.
    expect_record(record(0), refreshed_record("pdevb0a", 2, 7));
    expect_record(record(1), refreshed_record("pdevb0b", 2, 7));
    EXPECT_EQ(standin::open_handles(), 0u);
}

TEST_F(ChannelTable, DiscoveryFailingReportsFailureAndIsTriedAgain) {
    // No registry key and no card under any built-in name.
    EXPECT_EQ(canio_build_channel_list(), CANIO_FAIL);
    // Staying 0 is what makes the next build probe all 640 built-in names again instead of taking
    // the empty list as final.
    EXPECT_EQ(channel_table().discovery_done, 0);
    standin::clear_transcript();
    EXPECT_EQ(canio_build_channel_list(), CANIO_FAIL);
    EXPECT_EQ(opened_paths().size(), 640u);
}

TEST_F(ChannelTable, RefreshesAtMostOncePerSecondOfTheTick) {
    struct step {
        std::uint32_t tick;
        bool refreshes;
    };
    // The interval counts from the last refresh, not from the last build: 1999 is 999 after the
    // refresh at 1000 and is skipped. The difference is taken in unsigned 32 bits, so from
    // 0xFFFFFF00 to 743 it is 256 + 743 = 999, and at 744 it reaches 1000.
    const std::vector<std::vector<step>> runs = {
        // The first build refreshes whatever the tick reads, 0 included.
        {{0, true}, {999, false}, {1000, true}, {1999, false}, {2500, true}},
        {{5000, true}, {5999, false}, {6000, true}},
        // Across the wrap: 0xFFFFFF00 + 1000 is 744.
        {{0xFFFFFF00u, true}, {0xFFFFFFFFu, false}, {743, false}, {744, true}},
    };
    for (const auto& run : runs) {
        standin::reset();
        reset_library_state();
        one_card(1);
        add_instance("pdevb0a", 2);
        for (const auto& s : run) EXPECT_EQ(refreshes_at(s.tick), s.refreshes) << "tick " << s.tick;
        EXPECT_EQ(count(), 1);
    }
}

TEST_F(ChannelTable, ASkippedBuildSendsNothingAndKeepsTheLastRefreshTime) {
    one_card(1);
    add_instance("pdevb0a", 2);
    standin::set_tick(3000);
    ASSERT_EQ(canio_build_channel_list(), CANIO_OK);
    standin::set_tick(3500);
    standin::clear_transcript();
    EXPECT_EQ(canio_build_channel_list(), CANIO_OK);
    EXPECT_TRUE(standin::transcript().empty());
    // Were the skipped build to store 3500, the next refresh would move from 4000 to 4500, and a
    // caller building often enough would never get one.
    EXPECT_EQ(channel_table().last_refresh, 3000u);
}

TEST_F(ChannelTable, ANewChannelTakesTheFirstFreeInstance) {
    one_card(1);
    // Instance 2 is in use, so the search moves on to 3, and the record has to name the instance
    // that was actually opened.
    hold_instances("pdevb0a", 2, 1);
    add_instance("pdevb0a", 3);
    ASSERT_EQ(canio_build_channel_list(), CANIO_OK);
    ASSERT_EQ(count(), 1);
    expect_record(record(0), refreshed_record("pdevb0a", 3, 7));
    EXPECT_EQ(opened_paths(), strings({"\\\\.\\pdevb0.info", instance_path("pdevb0a", 2), instance_path("pdevb0a", 3)}));
}

TEST_F(ChannelTable, ANewChannelWithoutAFreeInstanceIsLeftOutAndTriedAgain) {
    one_card(2);
    // Holds instances 2 to 127, the whole range the search goes through.
    hold_instances("pdevb0a", 2, 126);
    add_instance("pdevb0b", 2);
    ASSERT_EQ(canio_build_channel_list(), CANIO_OK);
    // 126 tries for a, then b takes the slot a did not get.
    EXPECT_EQ(opened_paths().size(), 1u + 126u + 1u);
    ASSERT_EQ(count(), 1);
    EXPECT_STREQ(record(0).channel_name, "pdevb0b");

    add_instance("pdevb0a", 2).open_fails(0);  // instance 2 is free now
    ASSERT_TRUE(refreshes_at(1000));
    ASSERT_EQ(count(), 2);
    // Records stand in the order in which channels first got an instance, not in listing order: a
    // is listed before b but comes second.
    EXPECT_STREQ(record(0).channel_name, "pdevb0b");
    expect_record(record(1), refreshed_record("pdevb0a", 2, 7));
}

TEST_F(ChannelTable, ARemovedCardKeepsItsRecordAndLosesItsInformation) {
    one_card(1);
    add_instance("pdevb0a", 2);
    ASSERT_EQ(canio_build_channel_list(), CANIO_OK);
    standin::remove_device(instance_path("pdevb0a", 2));

    // The single-entry update keeps timer_eligibility...
    standin::clear_transcript();
    // A missing device is no failure for this call: it clears the record in place and returns
    // CANIO_OK.
    ASSERT_EQ(canio_update_channel_entry(0), CANIO_OK);
    EXPECT_EQ(opened_paths(), strings({instance_path("pdevb0a", 2)}));  // any error but 5 ends the search
    buffer expected = refreshed_record("pdevb0a", 2, 7);
    expect_record(record(0), cleared(expected, false));

    // ...the table build's clearing does not. Texts, the words it does not
    // name and the parameter words keep their last values.
    ASSERT_TRUE(refreshes_at(1000));
    // The channel stays counted, so the indexes of the records behind a removed one would not
    // shift.
    EXPECT_EQ(count(), 1);
    expected = refreshed_record("pdevb0a", 2, 7);
    expect_record(record(0), cleared(expected, true));
}

TEST_F(ChannelTable, AClearingLeavesIsOpenAndIsInitAsTheyWere) {
    one_card(1);
    add_instance("pdevb0a", 2);
    ASSERT_EQ(canio_build_channel_list(), CANIO_OK);
    standin::remove_device(instance_path("pdevb0a", 2));
    // Set to 1 because with zeros a clearing that wiped these two could not be told from one that
    // leaves them alone.
    record(0).is_open = 1;
    record(0).is_init = 1;
    ASSERT_EQ(canio_update_channel_entry(0), CANIO_OK);
    EXPECT_EQ(record(0).handle, CANIO_INVALID_HANDLE);
    EXPECT_EQ(record(0).is_open, 1u);
    EXPECT_EQ(record(0).is_init, 1u);
}

TEST_F(ChannelTable, ANewListingMergesByNameAndTakesItsTimerEligibility) {
    one_card(1);
    add_instance("pdevb0a", 2);
    ASSERT_EQ(canio_build_channel_list(), CANIO_OK);

    // Discovery runs again after the lists are freed; the extra run of the
    // other export lists every name twice. The table keeps one record.
    canio_deallocate();
    // Registers the same name with another timer eligibility, so the record shows which listing
    // its value came from.
    register_driver("pdevb", 1, 9);
    ASSERT_EQ(canioBuildChannelListEx(), CANIO_OK);
    standin::set_tick(1000);
    standin::clear_transcript();
    ASSERT_EQ(canio_build_channel_list(), CANIO_OK);
    // The info device is probed once by the build's own discovery, then pdevb0a is opened once for
    // each of its two nodes.
    EXPECT_EQ(opened_paths(),
              strings({"\\\\.\\pdevb0.info", instance_path("pdevb0a", 2), instance_path("pdevb0a", 2)}));
    ASSERT_EQ(count(), 1);
    expect_record(record(0), refreshed_record("pdevb0a", 2, 9));
}

TEST_F(ChannelTable, AFullTableTakesNoSixtyFifthChannel) {
    // 30 + 30 + 5 = 65 channels, one more than the table holds. Records 60 to 63 take pdevq2a to
    // pdevq2d, which leaves pdevq2e out.
    register_driver("pdevq", 3, 1);
    add_card("pdevq0", 30);
    add_card("pdevq1", 30);
    add_card("pdevq2", 5);
    for (int card = 0; card < 3; ++card)
        for (int c = 0; c < (card < 2 ? 30 : 5); ++c)
            add_instance("pdevq" + std::to_string(card) + static_cast<char>('a' + c), 2);

    // The second round meets a table that is already full; the channel left out must not be opened
    // then either.
    for (std::uint32_t ms : {0u, 1000u}) {
        ASSERT_TRUE(refreshes_at(ms));
        EXPECT_EQ(count(), 64);
        EXPECT_STREQ(record(63).channel_name, "pdevq2d");
        for (const auto& path : opened_paths()) EXPECT_NE(path, instance_path("pdevq2e", 2));
    }
    EXPECT_EQ(canio_get_channel(64), nullptr);
}

// The names a driver of cards with these channel counts lists, in order;
// every channel's instance 2 answers.
strings listed_driver(const std::string& base, std::initializer_list<int> channels_per_card) {
    register_driver(base, static_cast<std::uint32_t>(channels_per_card.size()), 1);
    // Collected card by card and letter by letter, as discovery lists them: base pdevq with {2, 1}
    // gives pdevq0a, pdevq0b, pdevq1a.
    strings names;
    int card = 0;
    for (int channels : channels_per_card) {
        const std::string card_name = base + std::to_string(card++);
        add_card(card_name, channels);
        for (int c = 0; c < channels; ++c) {
            names.push_back(card_name + static_cast<char>('a' + c));
            add_instance(names.back(), 2);
        }
    }
    return names;
}

// Takes the channels from first up to but not including end, at instance 2, the number a search
// tries first.
strings instance_paths(const strings& channels, std::size_t first, std::size_t end) {
    strings paths;
    for (std::size_t i = first; i < end; ++i) paths.push_back(instance_path(channels[i], 2));
    return paths;
}

// Leaves out the info devices that discovery probes, so that only channel instances remain. The
// length is tested first because size() - 5 would wrap for a shorter path and compare() would
// throw.
strings channel_opens() {
    strings opens;
    for (const auto& path : opened_paths())
        if (path.size() < 5 || path.compare(path.size() - 5, 5, ".info") != 0) opens.push_back(path);
    return opens;
}

TEST_F(ChannelTable, AListLongerThanTheTableRefreshesEachRecordOncePerListing) {
    // 100 names in all. The first 64 are both cards of 30 and four channels of the third card.
    const strings names = listed_driver("pdevq", {30, 30, 20, 20});
    strings twice = instance_paths(names, 0, 64);
    for (const auto& path : instance_paths(names, 0, 64)) twice.push_back(path);

    // The other export's discovery and the build's own list every name
    // twice: the first build makes one record of each of the first 64, then
    // refreshes each again at its second node; the 36 channels past the
    // table are opened at neither.
    ASSERT_EQ(canioBuildChannelListEx(), CANIO_OK);
    ASSERT_TRUE(refreshes_at(0));
    EXPECT_EQ(channel_opens(), twice);
    ASSERT_EQ(count(), 64);
    for (int i = 0; i < 64; ++i) expect_record(record(i), refreshed_record(names[static_cast<std::size_t>(i)], 2, 1));

    // Listed once: each record once.
    canio_deallocate();
    // Freeing the lists leaves the records in place, so this build's single listing finds all 64
    // again by name and opens each once.
    ASSERT_TRUE(refreshes_at(1000));
    EXPECT_EQ(channel_opens(), instance_paths(names, 0, 64));
    EXPECT_EQ(count(), 64);
}

TEST_F(ChannelTable, AListInAnotherOrderFindsEveryRecordByItsWholeName) {
    // Names that share their first 22 bytes.
    const std::string long_base = "pdevwithaverylongname";
    // The six names differ just in their last two characters, the card digit and the letter, so
    // comparing a shorter prefix would mix up records.
    const strings long_names = listed_driver(long_base, {3, 3});
    ASSERT_TRUE(refreshes_at(0));
    ASSERT_EQ(count(), 6);

    // Listed again after another driver's channels, which take the next
    // records; the others keep theirs.
    canio_deallocate();
    // Removing the registration and adding it again puts it behind pdevb in the order the subkeys
    // are read. The devices themselves stay, so only the key has to be renewed.
    standin::reg_remove_key(std::string(driver_registry_path) + "\\" + long_base);
    const strings new_names = listed_driver("pdevb", {2});
    register_driver(long_base, 2, 1);
    ASSERT_TRUE(refreshes_at(1000));
    strings opens = instance_paths(new_names, 0, 2);
    for (const auto& path : instance_paths(long_names, 0, 6)) opens.push_back(path);
    EXPECT_EQ(channel_opens(), opens);
    ASSERT_EQ(count(), 8);
    // The opens follow the new listing, but the records keep their first order: 0 to 5 are the
    // long names from the first build, 6 and 7 the two new ones.
    for (int i = 0; i < 8; ++i) {
        const std::string& name = i < 6 ? long_names[static_cast<std::size_t>(i)] : new_names[static_cast<std::size_t>(i - 6)];
        expect_record(record(i), refreshed_record(name, 2, 1));
    }
}

TEST_F(ChannelTable, UpdateChannelEntryRefusesAnIndexNotBelowTheCount) {
    one_card(1);
    add_instance("pdevb0a", 2);
    // Nothing is built yet, so index 0 fails too. The last two values would be negative as signed
    // numbers and must not pass as being below the count.
    for (std::uint32_t index : {0u, 1u, 0x80000000u, 0xFFFFFFFFu}) EXPECT_EQ(canio_update_channel_entry(index), CANIO_FAIL);
    ASSERT_EQ(canio_build_channel_list(), CANIO_OK);
    standin::clear_transcript();
    // Slot 1 lies directly behind the only record; its bytes show that a refused update writes
    // nothing there.
    bytes before = bytes_of(record(1));
    EXPECT_EQ(canio_update_channel_entry(1), CANIO_FAIL);
    EXPECT_EQ(canio_update_channel_entry(0xFFFFFFFFu), CANIO_FAIL);
    EXPECT_TRUE(standin::transcript().empty());
    EXPECT_BYTES(before, bytes_of(record(1)));
    EXPECT_EQ(canio_update_channel_entry(0), CANIO_OK);
    // One open, four requests and one close.
    EXPECT_EQ(standin::transcript().size(), 6u);
}

// Calls the update functions on a record outside the table. Its instance stays open across the
// call, so the transcript holds requests alone, with no open or close around them.
class ChannelUpdate : public StandinTest {
protected:
    // A caller's record with every field but the instance set to 0x5A, so
    // that whatever an update leaves alone shows.
    canio_channel_entry open_record() {
        canio_channel_entry r;
        std::memset(&r, 0x5A, sizeof r);
        // The name and its terminator take 8 bytes; the rest of the field keeps 0x5A, which
        // after_info() expects.
        r.channel_name[7] = 0;
        std::memcpy(r.channel_name, "pdevb0a", 7);
        add_instance("pdevb0a", 2, replies);
        EXPECT_EQ(canio_open_channel(&r, 0), CANIO_OK);
        // Drops the open, so that the counts in the tests start with the first request of the
        // update.
        standin::clear_transcript();
        return r;
    }
    // The caller's record after a complete information update.
    static buffer after_info(const canio_channel_entry& r) {
        // The information update does not write the timer eligibility, so the fill value is
        // expected there.
        buffer expected = refreshed_record("pdevb0a", 2, 0x5A5A5A5A);
        expected.u64(0, r.handle).u32(244, 1).u32(260, 0);  // the open instance
        // Neither the open nor the information update writes these words. If an update comes to
        // store one of them, its offset has to leave this list.
        for (std::size_t untouched : {216, 220, 224, 228, 256, 292, 340}) expected.u32(untouched, 0x5A5A5A5A);
        std::memset(expected.data.data() + 72 + 8, 0x5A, 64 - 8);  // behind channel_name
        return expected;
    }
    // Handed to the device in open_record(), so a test that wants other replies changes them
    // before that call.
    channel_replies replies = sample_replies();
};

TEST_F(ChannelUpdate, NeedsAnOpenInstanceAndSendsNothingWithout) {
    canio_channel_entry closed = record_named("pdevb0a");
    closed.handle = 0x100;  // a handle, but is_open 0
    canio_channel_entry no_handle = record_named("pdevb0a");
    no_handle.is_open = 1;
    // Each of the two records meets one of the conditions, a handle or is_open, and the update
    // needs both.
    for (canio_channel_entry* r : {static_cast<canio_channel_entry*>(nullptr), &closed, &no_handle}) {
        bytes before = r ? bytes_of(*r) : bytes();
        EXPECT_EQ(canio_update_channel_info(r), CANIO_FAIL);
        EXPECT_EQ(canio_update_channel_status(r), CANIO_FAIL);
        if (r) {
            EXPECT_BYTES(before, bytes_of(*r));
        }
    }
    EXPECT_TRUE(standin::transcript().empty());
}

TEST_F(ChannelUpdate, InfoStoresEveryFieldItOwns) {
    canio_channel_entry r = open_record();
    ASSERT_EQ(canio_update_channel_info(&r), CANIO_OK);
    expect_record(r, after_info(r));
}

TEST_F(ChannelUpdate, InfoStopsAtTheFirstFailedRequest) {
    const std::uint32_t codes[] = {IOCTL_CANIO_GET_CARD_INFO, IOCTL_CANIO_GET_CHANNEL_STATUS,
                                   IOCTL_CANIO_GET_CHIP_PARAM, IOCTL_CANIO_GET_CHIP_PARAM_2};
    // Goes through the requests in the order they are sent: with failing = 2 three of them appear
    // in the transcript and the fourth must not be sent.
    for (int failing = 0; failing < 4; ++failing) {
        standin::reset();
        // The instance is opened with good replies first; after that one reply is swapped for a
        // failure.
        canio_channel_entry r = open_record();
        // A failed request still hands back bytes, as a warning status does.
        standin::add_device(instance_path("pdevb0a", 2)).on(codes[failing], standin::reply{31, bytes(376, 0x77)});
        bytes before = bytes_of(r);
        EXPECT_EQ(canio_update_channel_info(&r), CANIO_FAIL) << failing;
        // Device error 31 comes out as this library error.
        EXPECT_EQ(canio_get_last_error(), CANIO_ERR_HARDWARE);
        ASSERT_EQ(standin::transcript().size(), static_cast<std::size_t>(failing + 1));
        for (int i = 0; i <= failing; ++i) EXPECT_EQ(standin::transcript()[i].code, codes[i]);

        // A failure among the first three requests leaves the whole record as it was. When only
        // the fourth fails, the data of the other three is in the record although the call reports
        // failure.
        if (failing < 3) {
            EXPECT_BYTES(before, bytes_of(r));
        } else {
            // Everything but the second parameter set is already stored.
            buffer expected = after_info(r);
            for (std::size_t offset : {324, 328, 332, 336}) expected.u32(offset, 0x5A5A5A5A);
            expect_record(r, expected);
        }
    }
}

TEST_F(ChannelUpdate, StatusStoresTheStatusPartOnly) {
    canio_channel_entry r = open_record();
    // Starts from the record as it is before the call and lays over it just the fields the status
    // update owns, so a write to any other field fails the comparison.
    buffer expected(344);
    expected.data = bytes_of(r);
    expected.text(136, std::string("status text", 12))
        .u32(200, 0x36363636)
        .u32(208, 0x32323232)
        .u32(232, 1)
        .u32(236, 1)
        .u32(240, 0)
        .u32(248, 1)
        .u32(252, 0)
        .u32(264, 0x10410410)
        .u32(268, 0x11611611)
        .u32(288, 0x12012012);
    // The text and its terminator take 12 bytes; the other 20 of the 32-byte field must be zeroed
    // rather than keep the 0x5A fill.
    std::memset(expected.data.data() + 136 + 12, 0, 32 - 12);
    ASSERT_EQ(canio_update_channel_status(&r), CANIO_OK);
    expect_record(r, expected);
    // The status is asked for before the card information, the reverse of the order in the
    // information update.
    EXPECT_EQ(describe(standin::transcript()),
              strings({"request \\\\.\\pdevb0a.2 0x800020a0 in 320 out 320 -> ok",
                       "request \\\\.\\pdevb0a.2 0x8000209c in 376 out 376 -> ok"}));
}

TEST_F(ChannelUpdate, StatusLeavesTheRecordUnchangedWhenEitherRequestFails) {
    // In the second round the status reply has arrived intact before the card information fails,
    // and still nothing of it may be stored.
    for (std::uint32_t code : {IOCTL_CANIO_GET_CHANNEL_STATUS, IOCTL_CANIO_GET_CARD_INFO}) {
        standin::reset();
        canio_channel_entry r = open_record();
        standin::add_device(instance_path("pdevb0a", 2)).on(code, standin::reply{21, bytes(376, 0x77)});
        bytes before = bytes_of(r);
        EXPECT_EQ(canio_update_channel_status(&r), CANIO_FAIL);
        EXPECT_EQ(canio_get_last_error(), CANIO_ERR_NOT_READY);
        EXPECT_BYTES(before, bytes_of(r));
    }
}

TEST_F(ChannelUpdate, ReplyTextsWithoutTerminatorAreCutToTheirField) {
    // Fills both 32-byte reply texts to the last byte, leaving no terminator in either.
    std::memset(replies.card.data() + 32, 'C', 32);
    std::memset(replies.status.data(), 'S', 32);
    canio_channel_entry r = open_record();
    ASSERT_EQ(canio_update_channel_info(&r), CANIO_OK);
    // 31 characters and the added terminator fill the field of 32.
    EXPECT_EQ(std::string(r.status_text), std::string(31, 'S'));
    EXPECT_EQ(std::string(r.card_text), std::string(31, 'C'));
    EXPECT_EQ(r.status_word_36, 0x36363636u);  // the field after card_text
}

TEST(PackedValues, FormulasWrapInThirtyTwoBits) {
    struct version {
        std::uint32_t major, minor, build, packed;
    };
    // Decimal digits become hex digits: 5, 12 and 345 give 0x5, 0x12 and 0x345 side by side. Only
    // the leading digit may pass 9, so minor 100 becomes 0xA0 and build 1234 becomes 0xC34. A
    // major number of 0x1000 shifted up by 20 bits leaves nothing in 32.
    for (const auto& v : std::vector<version>{{5, 12, 345, 0x512345},
                                              {2, 99, 999, 0x299999},
                                              {10, 100, 1234, 0xAA0C34},
                                              {0, 0, 0, 0},
                                              {0x1000, 0, 7, 7}})  // the major number wraps out
        EXPECT_EQ(pack_card_version(v.major, v.minor, v.build), v.packed) << v.major << "." << v.minor << "." << v.build;
    // The first pair is packed as 1 * 0x100 + 2, the second as 3 * 0x10000 + 5 * 0x100. In the two
    // lines after them the one set bit is shifted out at the top.
    EXPECT_EQ(pack_pair_96(1, 2), 0x102u);
    EXPECT_EQ(pack_pair_72(3, 5), 0x30500u);
    EXPECT_EQ(pack_pair_96(0x01000000, 0), 0u);
    EXPECT_EQ(pack_pair_72(0, 0x01000000), 0u);
}

}  // namespace
}  // namespace canio::test
