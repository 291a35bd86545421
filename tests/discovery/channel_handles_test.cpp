#include "support/channel_table.h"

namespace canio::test {
namespace {

class ChannelHandles : public StandinTest {
protected:
    canio_channel_entry record = record_named("pdevb0a");

    // The handle the stand-in returned for the last successful open.
    std::uint64_t last_opened_handle() {
        // Walks the whole transcript so that the latest successful open wins; failed opens are
        // skipped, and with no success the invalid handle is returned.
        std::uint64_t h = CANIO_INVALID_HANDLE;
        for (const auto& c : standin::transcript())
            if (c.kind == standin::call::open && c.ok) h = c.handle;
        return h;
    }
};

TEST_F(ChannelHandles, ANumberedOpenTakesTheFirstFreeInstance) {
    // With 3 held, .2 to .4 are refused and .5 opens, which makes four attempts; with 0 held, .2
    // opens at once.
    for (int busy : {0, 1, 3}) {
        standin::reset();
        record = record_named("pdevb0a");
        // Set beforehand so that the check below proves a numbered open clears the flag.
        record.is_init = 1;
        hold_instances("pdevb0a", 2, busy);
        add_instance("pdevb0a", 2 + busy);
        ASSERT_EQ(canio_open_channel(&record, 0), CANIO_OK) << busy;
        EXPECT_STREQ(record.device_path, instance_path("pdevb0a", 2 + busy).c_str());
        EXPECT_EQ(record.handle, last_opened_handle());
        EXPECT_NE(record.handle, CANIO_INVALID_HANDLE);
        EXPECT_EQ(record.is_open, 1u);
        EXPECT_EQ(record.is_init, 0u);
        EXPECT_EQ(opened_paths().size(), static_cast<std::size_t>(busy + 1));
    }
}

TEST_F(ChannelHandles, TheInitOpenTriesTheInitInstanceOnly) {
    // A free numbered instance is present to show that the init open does not turn to it.
    add_instance("pdevb0a", 2);
    standin::add_device(instance_path("pdevb0a", "init"));
    ASSERT_EQ(canio_open_channel(&record, 1), CANIO_OK);
    EXPECT_STREQ(record.device_path, "\\\\.\\pdevb0a.init");
    EXPECT_EQ(record.handle, last_opened_handle());
    EXPECT_EQ(record.is_open, 1u);
    EXPECT_EQ(record.is_init, 1u);
    EXPECT_EQ(opened_paths(), strings({"\\\\.\\pdevb0a.init"}));
}

TEST_F(ChannelHandles, AFailedOpenLeavesAnInvalidHandleAndTheReason) {
    struct failure {
        const char* what;
        std::int32_t init;
        int busy;               // numbered instances held from 2 on
        bool init_present;      // the .init device exists (and is held)
        std::size_t opens;
        canio_status reason;
        const char* last_path;
    };
    // Numbered instances run from 2 to 127, hence 126 attempts when each is held. A held instance
    // lets the search go on, but a missing one ends it: with .2 and .3 held, the third attempt
    // finds no .4 and its error becomes the reason.
    const failure cases[] = {
        {"init held", 1, 0, true, 1, CANIO_ERR_ACCESS_DENIED, "\\\\.\\pdevb0a.init"},
        {"init missing", 1, 0, false, 1, CANIO_ERR_NO_DEVICE, "\\\\.\\pdevb0a.init"},
        {"all numbered held", 0, 126, false, 126, CANIO_ERR_ACCESS_DENIED, "\\\\.\\pdevb0a.127"},
        {"channel gone", 0, 0, false, 1, CANIO_ERR_NO_DEVICE, "\\\\.\\pdevb0a.2"},
        {"gone after two held", 0, 2, false, 3, CANIO_ERR_NO_DEVICE, "\\\\.\\pdevb0a.4"},
    };
    for (const auto& f : cases) {
        // Running with both flags at 0 and then at 1 tells "left alone" apart from "set to a fixed
        // value".
        for (std::uint32_t before : {0u, 1u}) {
            standin::reset();
            record = record_named("pdevb0a");
            // A stale handle, so the check below shows that a failed open overwrites it with the
            // invalid one.
            record.handle = 0x1234;
            record.is_open = before;
            record.is_init = before;
            hold_instances("pdevb0a", 2, f.busy);
            // System error 5 is the one that reads back as CANIO_ERR_ACCESS_DENIED.
            if (f.init_present) standin::add_device(instance_path("pdevb0a", "init")).open_fails(5);
            if (f.init) add_instance("pdevb0a", 2);  // never tried

            EXPECT_EQ(canio_open_channel(&record, f.init), CANIO_FAIL) << f.what;
            EXPECT_EQ(canio_get_last_error(), f.reason) << f.what;
            EXPECT_EQ(opened_paths().size(), f.opens) << f.what;
            EXPECT_STREQ(record.device_path, f.last_path) << f.what;
            EXPECT_EQ(record.handle, CANIO_INVALID_HANDLE) << f.what;
            EXPECT_EQ(record.is_open, before) << f.what;
            EXPECT_EQ(record.is_init, before) << f.what;
        }
    }
}

TEST_F(ChannelHandles, OpeningAnOpenRecordOpensASecondInstance) {
    // An exclusive instance can be held by one handle at a time, so the second open has to move on
    // to .3.
    add_instance("pdevb0a", 2).exclusive();
    add_instance("pdevb0a", 3).exclusive();
    ASSERT_EQ(canio_open_channel(&record, 0), CANIO_OK);
    // Saved because the next open overwrites the record's handle without closing it; two handles
    // are still open at the end.
    std::uint64_t first = record.handle;
    ASSERT_EQ(canio_open_channel(&record, 0), CANIO_OK);
    EXPECT_NE(record.handle, first);
    EXPECT_STREQ(record.device_path, "\\\\.\\pdevb0a.3");
    EXPECT_EQ(standin::open_handles(), 2u);
}

TEST_F(ChannelHandles, CloseReleasesTheInstanceOnce) {
    standin::add_device(instance_path("pdevb0a", "init"));
    ASSERT_EQ(canio_open_channel(&record, 1), CANIO_OK);
    EXPECT_EQ(canio_close_channel(&record), CANIO_OK);
    EXPECT_EQ(record.handle, CANIO_INVALID_HANDLE);
    EXPECT_EQ(record.is_open, 0u);
    // Closing resets only the handle and is_open; is_init and the path keep describing the
    // instance that was open.
    EXPECT_EQ(record.is_init, 1u);
    EXPECT_STREQ(record.device_path, "\\\\.\\pdevb0a.init");
    EXPECT_EQ(standin::open_handles(), 0u);

    standin::clear_transcript();
    record.is_open = 1;  // no handle: nothing to close, nothing changes
    EXPECT_EQ(canio_close_channel(&record), CANIO_OK);
    EXPECT_EQ(canio_close_channel(nullptr), CANIO_OK);
    EXPECT_TRUE(standin::transcript().empty());
    EXPECT_EQ(record.is_open, 1u);
}

TEST_F(ChannelHandles, ANullRecordIsRefused) {
    EXPECT_EQ(canio_open_channel(nullptr, 0), CANIO_FAIL);
    EXPECT_EQ(canio_open_channel(nullptr, 1), CANIO_FAIL);
    EXPECT_TRUE(standin::transcript().empty());
}

TEST_F(ChannelHandles, APathThatWouldNotFitItsFieldIsNeverOpened) {
    // 57 characters: ".2" to ".9" fit the 64-byte path field, ".10" would not.
    const std::string name(57, 'n');
    record = record_named(name);
    hold_instances(name, 2, 8);
    add_instance(name, 10);
    EXPECT_EQ(canio_open_channel(&record, 0), CANIO_FAIL);
    // .2 to .9 are eight attempts. Instance 10 exists and is free, yet the search ends before it,
    // and the path field keeps the last path that fitted.
    EXPECT_EQ(opened_paths().size(), 8u);
    EXPECT_STREQ(record.device_path, instance_path(name, 9).c_str());
    EXPECT_EQ(record.handle, CANIO_INVALID_HANDLE);

    // A caller's copy whose name fills its field without a terminator.
    std::memset(record.channel_name, 'n', sizeof record.channel_name);
    standin::clear_transcript();
    EXPECT_EQ(canio_open_channel(&record, 1), CANIO_FAIL);
    EXPECT_EQ(canio_open_channel(&record, 0), CANIO_FAIL);
    EXPECT_TRUE(standin::transcript().empty());
    EXPECT_STREQ(record.device_path, instance_path(name, 9).c_str());
}

// What the header tells a host: a refresh takes a table record's instance
// fields without closing what they held, so the channel opened in place is
// lost, while a copy keeps its instance and closes it.
TEST_F(ChannelHandles, ARefreshLosesAnInstanceOpenedInPlaceAndLeavesACopyAlone) {
    register_driver("pdevb", 1, 1);
    add_card("pdevb0", 1);
    add_instance("pdevb0a", 2).exclusive();
    add_instance("pdevb0a", 3).exclusive();
    add_instance("pdevb0a", 4).exclusive();
    ASSERT_EQ(canio_build_channel_list(), CANIO_OK);
    canio_channel_entry* in_place = canio_get_channel(0);
    ASSERT_NE(in_place, nullptr);

    // Taken before anything is opened, so the record and its copy each gain an instance of their
    // own: .2 for the table record, .3 for the copy.
    canio_channel_entry copy = *in_place;
    ASSERT_EQ(canio_open_channel(in_place, 0), CANIO_OK);
    const std::uint64_t lost = in_place->handle;
    ASSERT_EQ(canio_open_channel(&copy, 0), CANIO_OK);
    EXPECT_STREQ(copy.device_path, instance_path("pdevb0a", 3).c_str());
    // A snapshot to show that the refresh does not alter a single byte of the copy.
    const canio_channel_entry copy_before = copy;

    ASSERT_EQ(canio_update_channel_entry(0), CANIO_OK);  // opens and closes instance 4
    EXPECT_EQ(in_place->handle, CANIO_INVALID_HANDLE);
    EXPECT_EQ(in_place->is_open, 0u);
    EXPECT_EQ(std::memcmp(&copy, &copy_before, sizeof copy), 0);

    // Drops the earlier calls so that what is recorded from here on comes from the two closes
    // alone.
    standin::clear_transcript();
    EXPECT_EQ(canio_close_channel(in_place), CANIO_OK);
    EXPECT_TRUE(standin::transcript().empty()) << "closing the table record closes nothing";
    EXPECT_EQ(canio_close_channel(&copy), CANIO_OK);
    ASSERT_EQ(standin::transcript().size(), 1u);
    EXPECT_EQ(standin::transcript()[0].kind, standin::call::close);
    EXPECT_EQ(standin::transcript()[0].handle, copy_before.handle);
    // The one handle closed belongs to the copy; the handle from the in-place open was not given
    // back by either close.
    EXPECT_NE(copy_before.handle, lost);
}

}  // namespace
}  // namespace canio::test
