// The virtual cards seen through the library's exports, as a host sees
// them: what one export sets, the others read back.
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "canio.h"
#include "discovery/channel_table.h"
#include "shared_library/virtual_cards.h"
#include "support/reset_hook.h"
#include "support/standin_test.h"

namespace canio::test {
namespace {

reset_hook table_hook{&reset_channel_table};

// Each test begins at tick 5000 with the four-channel table built, then works on instances it
// opens through open() or handle(). Two instances of one channel, or one on each channel of a
// card, show which state is shared: a value is set through one handle and read through the other.
class VirtualCardExports : public StandinTest {
protected:
    void SetUp() override {
        StandinTest::SetUp();
        standin::install_virtual_cards();
        // Later expectations count from this tick: the card clock reads 0 here and 250 at tick
        // 5250, and an instance opened now is 400 ms old at tick 5400. Changing 5000 means
        // changing those tests too.
        standin::set_tick(5000);  // past the first refresh interval
        // A fatal failure in SetUp keeps the test body from running, so no test goes on to index a
        // table that was not built. TearDown still runs.
        ASSERT_EQ(canio_build_channel_list(), CANIO_OK);
    }
    void TearDown() override {
        // This also reaches entries whose open failed and entries a test has closed itself, so
        // closing an entry twice has to be harmless. It comes before the base class teardown
        // because closing still goes through the library.
        for (canio_channel_entry& r : opened_) canio_close_channel(&r);
        StandinTest::TearDown();
    }

    // Opens channel `index` on a copy of its table record, as a host that
    // holds several instances of a channel does; the copy keeps the handle.
    canio_channel_entry& open(int index, int init = 0) {
        const canio_channel_entry* record = canio_get_channel(index);
        // An ASSERT cannot be used in a function that returns a value, so a missing record is
        // noted here and a zeroed entry takes its place below, which avoids dereferencing null.
        EXPECT_NE(record, nullptr);
        opened_.push_back(record ? *record : canio_channel_entry{});
        canio_channel_entry& copy = opened_.back();
        EXPECT_EQ(canio_open_channel(&copy, init), CANIO_OK) << copy.device_path;
        return copy;
    }
    // Every call opens another instance, so handle(0) after open(0) is a second handle on the same
    // channel. The entry behind it stays in opened_, which is what gets it closed at the end.
    canio_handle handle(int index) { return open(index).handle; }

private:
    // push_back on a deque leaves references to existing elements valid. With a vector, the
    // handle(0) call in the bit timing test could move the entry that `channel` still refers to.
    std::deque<canio_channel_entry> opened_;  // references stay valid
};

TEST_F(VirtualCardExports, TheTableListsFourChannelsWithTheirCardInformation) {
    const char* names[] = {"vcan0a", "vcan0b", "vcan1a", "vcan1b"};
    for (int i = 0; i < 4; ++i) {
        const canio_channel_entry* r = canio_get_channel(i);
        ASSERT_NE(r, nullptr) << i;
        EXPECT_STREQ(r->channel_name, names[i]);
        EXPECT_STREQ(r->card_text, "Virtual CAN card");
        EXPECT_EQ(r->card_version, 0x314159u);
        EXPECT_EQ(r->card_word_104, static_cast<std::uint32_t>(i % 2));  // channel on its card
        EXPECT_EQ(r->chip_p1, 500000u);
        EXPECT_EQ(r->timer_eligibility, 1);
        // Building the list leaves no handle in the records, so a copy taken from the table starts
        // out closed.
        EXPECT_EQ(r->handle, CANIO_INVALID_HANDLE);
        EXPECT_EQ(r->is_open, 0u);
    }
    EXPECT_EQ(canio_get_channel(4), nullptr);
    // The search takes a pointer to the first record and a count, so it relies on the records
    // lying next to each other. The result is an index into that run: vcan1a is the third name,
    // hence 2.
    EXPECT_EQ(canio_find_channel_by_name(canio_get_channel(0), 4, "vcan1a"), 2);
}

// One opener per instance: the next open takes the next number, and a held
// ".init" instance refuses a second opener with access denied.
TEST_F(VirtualCardExports, AHeldInstanceSendsTheNextOpenerToTheNextNumber) {
    // Ignoring the returned reference does not close anything, so .2 is still held when the next
    // line opens .3. Numbers are counted per channel, which is why vcan0b starts again at .2.
    EXPECT_STREQ(open(0).device_path, "\\\\.\\vcan0a.2");
    EXPECT_STREQ(open(0).device_path, "\\\\.\\vcan0a.3");
    EXPECT_STREQ(open(1).device_path, "\\\\.\\vcan0b.2");

    canio_channel_entry& init = open(0, 1);
    EXPECT_STREQ(init.device_path, "\\\\.\\vcan0a.init");
    EXPECT_EQ(init.is_init, 1u);
    // This copy is made by hand because open() expects success. It is not in opened_ either, so
    // the test has to close it itself at the end.
    canio_channel_entry second = *canio_get_channel(0);
    EXPECT_EQ(canio_open_channel(&second, 1), CANIO_FAIL);
    EXPECT_EQ(canio_get_last_error(), CANIO_ERR_ACCESS_DENIED);
    EXPECT_EQ(second.handle, CANIO_INVALID_HANDLE);

    // The table's own refresh searches past the held instances too.
    ASSERT_EQ(canio_update_channel_entry(0), CANIO_OK);
    // Instances 2 and 3 are held by the opens above and .init is not part of the numbering, so the
    // first free number is 4.
    EXPECT_STREQ(canio_get_channel(0)->device_path, "\\\\.\\vcan0a.4");
    EXPECT_EQ(canio_get_channel(0)->info_valid, 1u);

    // A closed instance is free again.
    canio_close_channel(&init);
    // The entry whose open was refused earlier is used again as it is: a failed open leaves it fit
    // for another try.
    EXPECT_EQ(canio_open_channel(&second, 1), CANIO_OK);
    canio_close_channel(&second);
}

TEST_F(VirtualCardExports, BitTimingAndModesReadBack) {
    canio_channel_entry& channel = open(0);
    // Settings are written through h and mostly read through other, which shows that they belong
    // to the channel and not to the instance that set them.
    canio_handle h = channel.handle, other = handle(0);
    std::uint32_t p[5] = {};
    // Registers 0x03, 0x1c on the 8 MHz clock: 125 kbit/s.
    ASSERT_EQ(canio_set_bitrate(h, 0x03, 0x1c), CANIO_OK);
    ASSERT_EQ(canio_get_chip_param(other, &p[0], &p[1], &p[2], &p[3], &p[4]), CANIO_OK);
    // Register 0x03 divides the clock by 3 + 1 = 4, giving 2 MHz. In 0x1c the low digit gives a
    // first segment of 12 + 1 = 13 and the next three bits a second segment of 1 + 1 = 2. With the
    // fixed sync quantum a bit is 1 + 13 + 2 = 16 quanta, and 2 MHz / 16 = 125000.
    EXPECT_EQ(std::vector<std::uint32_t>(p, p + 5), (std::vector<std::uint32_t>{125000, 13, 2, 1, 1}));

    // The same 16 quanta at 500000 bit/s need the full 8 MHz, so the divider is 1 and its register
    // value 0x00, while the segments still give 0x1c.
    ASSERT_EQ(canio_set_chip_param(h, 500000, 13, 2, 1, 1), CANIO_OK);
    ASSERT_EQ(canio_update_channel_info(&channel), CANIO_OK);
    EXPECT_EQ(channel.chip_p1, 500000u);
    EXPECT_EQ(channel.chip_p2, 13u);
    EXPECT_EQ(channel.chip_p3, 2u);
    EXPECT_EQ(channel.chip2_w0, 0x00u);  // the registers they come from
    EXPECT_EQ(channel.chip2_w4, 0x1cu);
    EXPECT_EQ(channel.status_word_32, 500000u);
    // 300000 times 16 quanta is 4.8 MHz, and 8 / 4.8 is not a whole number.
    EXPECT_EQ(canio_set_chip_param(h, 300000, 13, 2, 1, 1), CANIO_FAIL);  // no prescaler gives it
    EXPECT_EQ(canio_get_last_error(), CANIO_ERR_PARAM);

    std::uint32_t mode = 0, a = 0, b = 0;
    ASSERT_EQ(canio_set_output_mode(h, 1), CANIO_OK);
    ASSERT_EQ(canio_get_output_mode(other, &mode), CANIO_OK);
    EXPECT_EQ(mode, 1u);
    ASSERT_EQ(canio_set_transceiver_mode(h, 0xabcd, 7), CANIO_OK);
    ASSERT_EQ(canio_get_transceiver_mode(h, &a, &b), CANIO_OK);
    EXPECT_EQ(a, 0xabcdu);
    EXPECT_EQ(b, 7u);

    std::uint32_t flags = 0;
    ASSERT_EQ(canio_activate_channel(h), CANIO_OK);
    ASSERT_EQ(canio_get_channel_status(other, &flags), CANIO_OK);
    EXPECT_EQ(flags & 1, 1u);
    // The status fields belong to this copy of the record and change when it is updated, so the
    // update is repeated after the channel is deactivated.
    ASSERT_EQ(canio_update_channel_status(&channel), CANIO_OK);
    EXPECT_STREQ(channel.status_text, "on bus");
    EXPECT_EQ(channel.status_bit0, 1u);
    ASSERT_EQ(canio_deactivate_channel(h), CANIO_OK);
    ASSERT_EQ(canio_update_channel_status(&channel), CANIO_OK);
    EXPECT_EQ(channel.status_bit0, 0u);
}

TEST_F(VirtualCardExports, TheClockCountsTheTickAndTheQueueFillsFromTheBus) {
    canio_handle sender = handle(0), receiver = handle(1);
    // Starting at 1 makes the expected 0 proof that the call wrote its result.
    std::uint32_t clock = 1;
    ASSERT_EQ(canio_read_clock(sender, &clock), CANIO_OK);
    EXPECT_EQ(clock, 0u);
    standin::set_tick(5250);
    ASSERT_EQ(canio_read_clock(sender, &clock), CANIO_OK);
    EXPECT_EQ(clock, 250u);

    ASSERT_EQ(canio_activate_channel(sender), CANIO_OK);
    ASSERT_EQ(canio_activate_channel(receiver), CANIO_OK);
    std::int32_t number = canio_objbuf_allocate(sender, 1);
    ASSERT_EQ(number, 0);
    // This second buffer is not used for sending. It stays allocated so that canio_objbuf_free_all
    // has something to release after buffer 0 is freed singly.
    EXPECT_EQ(canio_objbuf_allocate(sender, 1), 1);
    EXPECT_EQ(canio_objbuf_set_filter(sender, number, 0x100, 0x7ff), CANIO_OK);
    EXPECT_EQ(canio_objbuf_set_flags(sender, number, 0), CANIO_OK);
    EXPECT_EQ(canio_objbuf_set_period(sender, number, 10), CANIO_OK);
    EXPECT_EQ(canio_objbuf_set_msg_count(sender, number, 1), CANIO_OK);
    unsigned char data[64] = {1, 2, 3};
    EXPECT_EQ(canio_objbuf_write(sender, number, 0x123, data, 3, 0), CANIO_OK);
    EXPECT_EQ(canio_objbuf_enable(sender, number), CANIO_OK);
    ASSERT_EQ(canio_objbuf_send_burst(sender, number, 3), CANIO_OK);
    EXPECT_EQ(canio_get_rx_queue_level(receiver), 3);
    EXPECT_EQ(canio_get_rx_queue_level(sender), 0);  // no echo of its own
    ASSERT_EQ(canio_flush_rx_queue(receiver), CANIO_OK);
    EXPECT_EQ(canio_get_rx_queue_level(receiver), 0);

    // Buffers belong to the instance that allocated them.
    EXPECT_EQ(canio_objbuf_send_burst(receiver, number, 1), CANIO_FAIL);
    EXPECT_EQ(canio_get_last_error(), CANIO_ERR_PARAM);
    ASSERT_EQ(canio_objbuf_free(sender, number), CANIO_OK);
    EXPECT_EQ(canio_objbuf_free(sender, number), CANIO_FAIL);
    ASSERT_EQ(canio_objbuf_free_all(sender), CANIO_OK);
    EXPECT_EQ(canio_objbuf_send_burst(sender, 1, 1), CANIO_FAIL);
    ASSERT_EQ(canio_deactivate_channel(sender), CANIO_OK);
    // The allocation runs first, as an argument, and works off the bus. The error is therefore
    // about the channel's state, not the parameter error a bad buffer number gives.
    EXPECT_EQ(canio_objbuf_send_burst(sender, canio_objbuf_allocate(sender, 1), 1), CANIO_FAIL);
    EXPECT_EQ(canio_get_last_error(), CANIO_ERR_NOT_READY);
}

TEST_F(VirtualCardExports, PinOutputsReadBackOnEveryChannelOfTheCard) {
    // Channels 1 and 0 sit on the same card, so an output set through h can be read through other.
    canio_handle h = handle(1), other = handle(0);
    std::uint32_t word = 0;
    ASSERT_EQ(canio_get_number_of_pins(h, &word), CANIO_OK);
    EXPECT_EQ(word, 5u);

    ASSERT_EQ(canio_pin_set_digital(h, 1, 1), CANIO_OK);
    ASSERT_EQ(canio_pin_get_output_digital(other, 1, &word), CANIO_OK);
    EXPECT_EQ(word, 1u);
    ASSERT_EQ(canio_pin_get_digital(h, 0, &word), CANIO_OK);  // the input wired to it
    EXPECT_EQ(word, 1u);

    float volts = 0;
    ASSERT_EQ(canio_pin_set_analog(h, 3, 1.5f), CANIO_OK);
    ASSERT_EQ(canio_pin_get_output_analog(h, 3, &volts), CANIO_OK);
    // 1.5 has an exact binary form, so comparing floats for equality holds here.
    EXPECT_EQ(volts, 1.5f);
    ASSERT_EQ(canio_pin_get_analog(other, 2, &volts), CANIO_OK);
    EXPECT_EQ(volts, 1.5f);
    ASSERT_EQ(canio_pin_set_relay(h, 4, 1), CANIO_OK);
    ASSERT_EQ(canio_pin_get_output_relay(h, 4, &word), CANIO_OK);
    EXPECT_EQ(word, 1u);

    // The pin calls return their specific error code directly, unlike the calls above that return
    // CANIO_FAIL and leave the reason to canio_get_last_error.
    EXPECT_EQ(canio_pin_set_digital(h, 0, 1), CANIO_ERR_IO_REFUSED);  // an input
    EXPECT_EQ(canio_pin_set_digital(h, 2, 1), CANIO_ERR_IO_INVALID);  // not digital
    EXPECT_EQ(canio_pin_set_analog(h, 3, 11.0f), CANIO_ERR_PARAM);   // out of range
    // The refused 11.0 must not have touched the output, so it still reads the earlier 1.5.
    ASSERT_EQ(canio_pin_get_output_analog(h, 3, &volts), CANIO_OK);
    EXPECT_EQ(volts, 1.5f);

    // The other card has pins of its own.
    ASSERT_EQ(canio_pin_get_output_digital(handle(2), 1, &word), CANIO_OK);
    // word held 1 from the relay check, so the 0 comes from this read.
    EXPECT_EQ(word, 0u);
}

TEST_F(VirtualCardExports, EnvironmentVariablesReadBackWhatWasWritten) {
    canio_handle h = handle(2), other = handle(3);
    ASSERT_EQ(canio_script_set_envvar(h, 7, "hello", 5), CANIO_OK);
    char text[8] = {};
    ASSERT_EQ(canio_script_get_envvar(other, 7, text, 0, 5), CANIO_OK);
    EXPECT_STREQ(text, "hello");
    // Reads copy just the bytes asked for, and the zeros behind them end the string. Without this
    // clearing, "ell" written over "hello" would read as "elllo".
    std::memset(text, 0, sizeof text);
    ASSERT_EQ(canio_script_get_envvar(h, 7, text, 1, 3), CANIO_OK);
    EXPECT_STREQ(text, "ell");

    unsigned char info[24] = {};
    ASSERT_EQ(canio_envvar_get_info(h, 7, 2, 0, info, sizeof info), CANIO_OK);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(info), 5), "hello");
    ASSERT_EQ(canio_script_set_envvar(h, 7, "bye", 3), CANIO_OK);
    std::memset(text, 0, sizeof text);
    ASSERT_EQ(canio_script_get_envvar(h, 7, text, 0, 3), CANIO_OK);
    EXPECT_STREQ(text, "bye");

    // A recognisable text goes in first, five bytes with its terminator, to show that a failed
    // read leaves the caller's buffer alone.
    std::memcpy(text, "keep", 5);
    EXPECT_EQ(canio_script_get_envvar(h, 8, text, 0, 3), CANIO_ERR_SCRIPT_GENERIC);  // never written
    EXPECT_STREQ(text, "keep");
    EXPECT_EQ(canio_script_get_envvar(handle(0), 7, text, 0, 3), CANIO_ERR_SCRIPT_GENERIC);  // another card
}

TEST_F(VirtualCardExports, TheApplicationListNamesEachOpenInstance) {
    EXPECT_EQ(canio_build_app_info_list(), nullptr);  // the table build closed what it opened

    canio_handle first = handle(0), second = handle(3);
    ASSERT_EQ(canio_set_app_name(first, "bench host"), CANIO_OK);
    ASSERT_EQ(canio_set_app_name(second, "bench host"), CANIO_OK);
    ASSERT_EQ(canio_set_app_name(handle(0), std::string(70, 'x').c_str()), CANIO_OK);  // cut to 63
    standin::set_tick(5400);

    canio_app_info* list = canio_build_app_info_list();
    ASSERT_NE(list, nullptr);
    EXPECT_STREQ(list->name, "bench host");
    const canio_app_entry* e = list->first;
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->word_80, 0u);  // card
    EXPECT_EQ(e->word_72, 0u);  // channel
    EXPECT_EQ(e->word_76, 2u);  // instance
    EXPECT_EQ(e->word_88, 400u);  // ms open
    // Instances with the same application name share one list node, so the two "bench host"
    // handles are two entries under it, ordered here by card.
    ASSERT_NE(e->next, nullptr);
    EXPECT_EQ(e->next->word_80, 1u);
    EXPECT_EQ(e->next->word_72, 1u);
    EXPECT_EQ(e->next, list->last);
    ASSERT_NE(list->next, nullptr);
    EXPECT_EQ(std::string(list->next->name), std::string(63, 'x'));
    EXPECT_EQ(list->next->first->word_76, 3u);
    EXPECT_EQ(list->next->next, nullptr);
    // The caller owns the list and releases it once, after the last look at its nodes.
    canio_delete_app_info_list(list);
}

}  // namespace
}  // namespace canio::test
