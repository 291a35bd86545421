// The virtual cards installed in the stand-in, reached the way the library
// reaches a driver: registry, open_device, device_control, close_device.
#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "discovery/discovery.h"
#include "platform/platform.h"
#include "shared_library/virtual_cards.h"
#include "support/standin_test.h"
#include "virtual/model.h"
#include "virtual/request_table.h"
#include "support/bytes_assert.h"

namespace canio::test {
namespace {

using namespace vrequest;
using platform::handle;
using platform::invalid_handle;

// Puts the Win32 device prefix in front of a bare name, so "vcan0a.2" is opened as \\.\vcan0a.2.
// Callers take c_str() of the returned temporary, which lives until the open call is over.
std::string path(const std::string& name) { return "\\\\.\\" + name; }

// What one request came to. The data is the buffer as it stood after the call, filled in on
// failure too, so a test can check that a refused request left its bytes alone.
struct answer {
    bool ok;
    // Zero when the request succeeded; the last error is read only after a failure.
    std::uint32_t error;
    bytes data;
};

class VirtualCards : public StandinTest {
protected:
    // The base set-up comes first, so that the cards are installed on top of the state it leaves.
    void SetUp() override {
        StandinTest::SetUp();
        standin::install_virtual_cards();
    }
    void TearDown() override {
        // Closes what the test left open while the cards are still installed. Handles closed
        // through close() are off this list already, so none is closed twice.
        for (handle h : opened_) platform::close_device(h);
        StandinTest::TearDown();
    }

    // Opens a device by its bare name and records the handle for TearDown. A failed open is
    // reported but does not stop the test, and the invalid handle is returned without being
    // recorded.
    handle open(const std::string& name) {
        handle h = platform::open_device(path(name).c_str());
        EXPECT_NE(h, invalid_handle) << name << ": error " << platform::last_error();
        if (h != invalid_handle) opened_.push_back(h);
        return h;
    }
    // Takes only a handle that open() returned and that is still on the list: erasing the end
    // iterator, when find sees no match, is undefined.
    void close(handle h) {
        platform::close_device(h);
        opened_.erase(std::find(opened_.begin(), opened_.end(), h));
    }

    // In place, as the library sends most requests.
    static answer send(handle h, std::uint32_t code, bytes b) {
        // The parameter b is a copy, so the driver overwrites that copy and the caller's bytes
        // stay as they were. Tests compare the two to see what a request changed.
        bool ok = platform::device_control(h, code, b.data(), static_cast<std::uint32_t>(b.size()), b.data(),
                                           static_cast<std::uint32_t>(b.size()));
        return {ok, ok ? 0 : platform::last_error(), b};
    }
    // Output only.
    static answer ask(handle h, std::uint32_t code, std::size_t size) {
        // The fill is not zero, so a byte the driver left unwritten cannot pass for a zero that it
        // answered.
        bytes b(size, 0xcc);
        bool ok = platform::device_control(h, code, nullptr, 0, b.data(), static_cast<std::uint32_t>(size));
        return {ok, ok ? 0 : platform::last_error(), b};
    }
    // For requests that carry no data in either direction. It gives back success alone; a test
    // that wants the error reads last_error itself.
    static bool signal(handle h, std::uint32_t code) {
        return platform::device_control(h, code, nullptr, 0, nullptr, 0);
    }

    // Reads a fixed-width text field up to its first NUL. Without a NUL, find gives npos and
    // substr keeps the whole width, so a full field is read without running past it. The offset
    // plus the width must lie within b.
    static std::string text_at(const bytes& b, std::size_t offset, std::size_t width) {
        std::string s(reinterpret_cast<const char*>(b.data() + offset), width);
        return s.substr(0, s.find('\0'));
    }

private:
    std::vector<handle> opened_;
};

// Flattens the library's linked list into strings such as "vcan0a 1", name and timer eligibility,
// so that one comparison checks order, names and flags together.
std::vector<std::string> channel_names() {
    std::vector<std::string> names;
    for (auto* n = lists().channels; n; n = n->next)
        names.push_back(n->name + std::string(" ") + std::to_string(n->timer_eligibility));
    return names;
}

TEST_F(VirtualCards, DiscoveryListsTwoCardsOfTwoChannels) {
    // The lists read below are filled by this call, so a failure here ends the test.
    ASSERT_EQ(canioBuildChannelListEx(), CANIO_OK);
    std::vector<std::string> cards;
    for (auto* n = lists().cards; n; n = n->next) cards.push_back(n->name);
    EXPECT_EQ(cards, (std::vector<std::string>{"vcan0", "vcan1"}));
    EXPECT_EQ(channel_names(), (std::vector<std::string>{"vcan0a 1", "vcan0b 1", "vcan1a 1", "vcan1b 1"}));

    // The second half looks at the registry directly: one driver key, whose MaxCards value agrees
    // with the two cards found above.
    platform::reg_key drivers, registration;
    ASSERT_EQ(platform::reg_open(platform::reg_root, driver_registry_path, &drivers), 0u);
    char name[100];
    ASSERT_EQ(platform::reg_enum_key(drivers, 0, name, sizeof name), 0u);
    // Index 1 is past the only key. The probe writes into the second half of the array, because
    // the name found at index 0 is still needed to open the key below.
    EXPECT_EQ(platform::reg_enum_key(drivers, 1, name + 50, 50), platform::error_no_more_items);
    ASSERT_EQ(platform::reg_open(drivers, name, &registration), 0u);
    // The size goes in as the room available, the four bytes of max_cards.
    std::uint32_t max_cards = 0, size = 4;
    EXPECT_EQ(platform::reg_query_value(registration, "MaxCards", &max_cards, &size), 0u);
    EXPECT_EQ(max_cards, 2u);
    platform::reg_close(registration);
    platform::reg_close(drivers);
}

TEST_F(VirtualCards, UnitTestsWithoutTheCardsSeeAnEmptyStandin) {
    // Takes away what SetUp installed; a name that opens in the other tests must now be unknown.
    standin::reset();
    EXPECT_EQ(platform::open_device(path("vcan0.info").c_str()), invalid_handle);
    EXPECT_EQ(platform::last_error(), platform::error_file_not_found);
}

// An instance is held by one opener at a time; the search for a free one
// goes on to the next number, as the library's does.
TEST_F(VirtualCards, AHeldInstanceRefusesASecondOpener) {
    // The handle is left open until TearDown, which keeps instance 2 busy for the search below.
    open("vcan0a.2");
    EXPECT_EQ(platform::open_device(path("vcan0a.2").c_str()), invalid_handle);
    EXPECT_EQ(platform::last_error(), platform::error_access_denied);

    std::vector<std::string> tried;
    handle found = invalid_handle;
    // Instance numbers run from 2 to 127. Only "access denied" lets the search go on to the next
    // number; another error would mean the name is wrong rather than busy, and ends the test.
    for (int n = 2; n <= 127 && found == invalid_handle; ++n) {
        tried.push_back("vcan0a." + std::to_string(n));
        found = platform::open_device(path(tried.back()).c_str());
        if (found == invalid_handle) {
            ASSERT_EQ(platform::last_error(), platform::error_access_denied);
        }
    }
    // Instance 2 is held, so the search takes two tries and ends at 3.
    EXPECT_EQ(tried, (std::vector<std::string>{"vcan0a.2", "vcan0a.3"}));
    close(open("vcan0b.2"));  // another channel's instance 2 is free

    handle init = open("vcan0a.init");
    EXPECT_EQ(platform::open_device(path("VCAN0A.INIT").c_str()), invalid_handle);  // names ignore case
    EXPECT_EQ(platform::last_error(), platform::error_access_denied);
    close(init);
    // Succeeds only because the handle to the same device was closed just before; the different
    // spelling reaches the same instance.
    open("Vcan0A.Init");

    open("vcan0.info");
    open("vcan0.info");  // info devices take any number of openers
    // This handle came from the platform call and not from open(), so TearDown does not know of it
    // and it has to be closed here.
    platform::close_device(found);
}

TEST_F(VirtualCards, NamesOutsideTheCardsAreNotFound) {
    // The names miss by one rule at a time: numbers just outside 2 to 127, a leading zero,
    // trailing characters, a card or channel that does not exist, and "info" or "init" on the
    // wrong kind of device. The error must be "not found", since "access denied" would send a
    // search on to the next number.
    for (const char* name : {"vcan0a.1", "vcan0a.128", "vcan0a.02", "vcan0a.2x", "vcan0a.", "vcan0a", "vcan2a.2",
                             "vcan0c.2", "vcan00.info", "vcan0.init", "vcan0a.info", "vcan", "xcan0a.2", ""}) {
        EXPECT_EQ(platform::open_device(path(name).c_str()), invalid_handle) << name;
        EXPECT_EQ(platform::last_error(), platform::error_file_not_found) << name;
    }
}

TEST_F(VirtualCards, UnknownRequestsFailWithInvalidFunctionAndTouchNothing) {
    handle channel = open("vcan0a.2"), info = open("vcan0.info");
    // Marks the first and the last word of the 64 bytes, so that a write at either end of the
    // buffer shows in the comparison.
    bytes pattern = buffer(64).u32(0, 0x11223344).u32(60, 0x55667788);
    for (std::uint32_t code : {0x80002000u, 0x800020fcu, 0x80002958u, 0x80003000u, 0x0022209cu, 0u}) {
        answer a = send(channel, code, pattern);
        EXPECT_FALSE(a.ok) << std::hex << code;
        EXPECT_EQ(a.error, platform::error_invalid_function) << std::hex << code;
        EXPECT_BYTES(pattern, a.data);
    }
    // The info device answers for the card only, not for a channel.
    EXPECT_EQ(send(info, IOCTL_CANIO_GET_CHIP_PARAM, bytes(24)).error, platform::error_invalid_function);
    EXPECT_FALSE(signal(info, IOCTL_CANIO_ACTIVATE_CHANNEL));
    // The same handle does answer a card request, so the refusals above come from the request
    // codes and not from the handle.
    EXPECT_TRUE(send(info, IOCTL_CANIO_GET_CARD_INFO, bytes(376)).ok);
}

TEST_F(VirtualCards, LengthsOutOfRangeAreRefusedAndChangeNothing) {
    handle h = open("vcan0a.2");
    // Kept for the comparison at the end, which shows that none of the refused requests altered
    // the channel.
    answer before = ask(h, IOCTL_CANIO_GET_CHIP_PARAM, 24);
    ASSERT_TRUE(before.ok);

    // One byte short of the 24 the request needs, but with a complete set of timing values inside.
    // 250000 differs from the 500000 a channel has after reset, so a request applied in spite of
    // its length would be seen.
    bytes shorter = buffer(23).u32(0, 250000).u32(4, 13).u32(8, 2).u32(12, 1).u32(16, 1);
    answer refused = send(h, IOCTL_CANIO_SET_CHIP_PARAM, shorter);
    EXPECT_EQ(refused.error, 87u);
    EXPECT_EQ(refused.data, shorter);

    bytes out(23, 0xcc);
    // An output buffer that is too short gives 122, where a short input gives 87. The fill must
    // survive: a partial answer is not allowed.
    EXPECT_FALSE(platform::device_control(h, IOCTL_CANIO_GET_CHIP_PARAM, nullptr, 0, out.data(), 23));
    EXPECT_EQ(platform::last_error(), 122u);
    EXPECT_BYTES(bytes(23, 0xcc), out);
    // No buffer at all counts as one that is too short and gives the same error.
    EXPECT_FALSE(platform::device_control(h, IOCTL_CANIO_GET_CHIP_PARAM, nullptr, 0, nullptr, 0));
    EXPECT_EQ(platform::last_error(), 122u);

    EXPECT_EQ(ask(h, IOCTL_CANIO_GET_CHIP_PARAM, 24).data, before.data);
}

TEST_F(VirtualCards, CardInformationFitsTheCardAndTheChannelAsked) {
    standin::set_tick(40000);
    // Installing again restarts the card's time at tick 40000, so the information read at tick
    // 40750 reports 750 ms since reset.
    standin::install_virtual_cards();  // reset at this tick
    standin::set_tick(40750);
    handle info = open("vcan1.info");
    answer card = ask(info, IOCTL_CANIO_GET_CARD_INFO, 376);
    ASSERT_TRUE(card.ok);
    EXPECT_EQ(text_at(card.data, 32, 32), "Virtual CAN card");
    EXPECT_EQ(word_at(card.data, 68), 2u);  // channels
    EXPECT_EQ(word_at(card.data, 84), 3u);  // firmware 3.14.159
    EXPECT_EQ(word_at(card.data, 88), 14u);
    EXPECT_EQ(word_at(card.data, 92), 159u);
    EXPECT_NE(word_at(card.data, 96), 0u);  // hardware type
    EXPECT_EQ(word_at(card.data, 112), 1u);  // card number
    EXPECT_EQ(word_at(card.data, 120), 750u);  // ms since reset

    handle second = open("vcan1b.2");
    // Opened only to be counted: with vcan1b.2 it makes the two instances reported for the channel
    // below.
    open("vcan1b.3");
    // The same request through a channel's handle answers for the card too, but fills in the
    // channel's index and its number of open instances.
    answer channel = send(second, IOCTL_CANIO_GET_CARD_INFO, bytes(376));
    ASSERT_TRUE(channel.ok);
    EXPECT_EQ(word_at(channel.data, 104), 1u);  // channel b
    EXPECT_EQ(word_at(channel.data, 116), 2u);  // instances open on it
    EXPECT_EQ(word_at(channel.data, 64), word_at(card.data, 64));  // one card, one serial number
}

TEST_F(VirtualCards, BitTimingReadsBackThroughEveryInstanceOfTheChannel) {
    handle a = open("vcan0a.2"), a2 = open("vcan0a.3"), b = open("vcan0b.2");
    // Bus timing registers 0x03, 0x1c: prescaler 4, 16 quanta of 8 MHz.
    ASSERT_TRUE(send(a, IOCTL_CANIO_SET_BITRATE, buffer(8).u32(0, 0x03).u32(4, 0x1c)).ok);
    // Read through the second instance although the first one set it: the timing belongs to the
    // channel and not to the handle.
    answer params = ask(a2, IOCTL_CANIO_GET_CHIP_PARAM, 24);
    ASSERT_TRUE(params.ok);
    EXPECT_BYTES(buffer(24).u32(0, 125000).u32(4, 13).u32(8, 2).u32(12, 1).u32(16, 1), params.data);
    answer registers = ask(a2, IOCTL_CANIO_GET_CHIP_PARAM_2, 24);
    EXPECT_BYTES(buffer(24).u32(0, 0x03).u32(4, 0x1c).u32(8, 8000000).u32(12, 4), registers.data);
    EXPECT_EQ(word_at(ask(a, IOCTL_CANIO_GET_CHANNEL_STATUS, 320).data, 32), 125000u);

    // Five controller parameters give the registers back.
    bytes mbit = buffer(24).u32(0, 1000000).u32(4, 5).u32(8, 2).u32(12, 1).u32(16, 1);
    ASSERT_TRUE(send(a, IOCTL_CANIO_SET_CHIP_PARAM, mbit).ok);
    EXPECT_EQ(ask(a2, IOCTL_CANIO_GET_CHIP_PARAM, 24).data, mbit);
    // 1 + 5 + 2 = 8 quanta at 1000000 bit/s use the whole 8 MHz, so the prescaler is 1 and the
    // first register 0x00. The segments, each less one, give 4 and 1, which is 0x14 in the second.
    registers = ask(a, IOCTL_CANIO_GET_CHIP_PARAM_2, 24);
    EXPECT_EQ(word_at(registers.data, 0), 0x00u);
    EXPECT_EQ(word_at(registers.data, 4), 0x14u);

    // What the controller cannot take is refused and changes nothing.
    for (const bytes& bad : {bytes(buffer(24).u32(0, 1).u32(4, 2).u32(8, 3).u32(12, 4).u32(16, 5)),
                             bytes(buffer(24).u32(0, 300000).u32(4, 13).u32(8, 2).u32(12, 1).u32(16, 1))})
        EXPECT_EQ(send(a, IOCTL_CANIO_SET_CHIP_PARAM, bad).error, 87u);
    // 0x100 does not fit an eight-bit register. Of the parameter sets refused above, 300000 bit/s
    // with 16 quanta would need a prescaler of 8000000 / (16 * 300000), about 1.67, which is not a
    // whole number.
    EXPECT_EQ(send(a, IOCTL_CANIO_SET_BITRATE, buffer(8).u32(0, 0x100).u32(4, 0x1c)).error, 87u);
    // Still the last accepted rate, after three refusals.
    EXPECT_EQ(word_at(ask(a, IOCTL_CANIO_GET_CHIP_PARAM, 24).data, 0), 1000000u);

    // The other channel keeps its own: 500 kbit/s from reset.
    EXPECT_EQ(word_at(ask(b, IOCTL_CANIO_GET_CHIP_PARAM, 24).data, 0), 500000u);
}

TEST_F(VirtualCards, ModesAndBusStateReadBack) {
    handle h = open("vcan1a.2");
    ASSERT_TRUE(send(h, IOCTL_CANIO_SET_OUTPUT_MODE, buffer(4).u32(0, 1)).ok);
    answer mode = ask(h, IOCTL_CANIO_GET_OUTPUT_MODE, 4);
    EXPECT_BYTES(buffer(4).u32(0, 1), mode.data);
    ASSERT_TRUE(send(h, IOCTL_CANIO_SET_TRANSCEIVER_MODE, buffer(12).u32(4, 0xabcd).u32(8, 7)).ok);
    // The request goes out as zeros, so the two values checked below can only have come from the
    // driver.
    answer transceiver = send(h, IOCTL_CANIO_GET_TRANSCEIVER_MODE, bytes(12));
    EXPECT_EQ(word_at(transceiver.data, 4), 0xabcdu);
    EXPECT_EQ(word_at(transceiver.data, 8), 7u);

    answer status = ask(h, IOCTL_CANIO_GET_CHANNEL_STATUS, 320);
    EXPECT_EQ(text_at(status.data, 0, 32), "off bus");
    // Bit 0 of this word says whether the channel is on the bus. Activating turns 0x2 into 0x3 and
    // deactivating turns it back, while the silent bit stays.
    EXPECT_EQ(word_at(status.data, 56), 0x2u);  // silent
    ASSERT_TRUE(signal(h, IOCTL_CANIO_ACTIVATE_CHANNEL));
    status = ask(h, IOCTL_CANIO_GET_CHANNEL_STATUS, 320);
    EXPECT_EQ(text_at(status.data, 0, 32), "on bus");
    EXPECT_EQ(word_at(status.data, 56), 0x3u);
    ASSERT_TRUE(signal(h, IOCTL_CANIO_DEACTIVATE_CHANNEL));
    EXPECT_EQ(word_at(ask(h, IOCTL_CANIO_GET_CHANNEL_STATUS, 320).data, 56), 0x2u);

    // The channel leaves the bus when its last instance closes.
    handle other = open("vcan1a.3");
    ASSERT_TRUE(signal(h, IOCTL_CANIO_ACTIVATE_CHANNEL));
    close(h);
    // The instance that activated the channel is gone, but another is still open, so the on-bus
    // bit must hold.
    EXPECT_EQ(word_at(ask(other, IOCTL_CANIO_GET_CHANNEL_STATUS, 320).data, 56) & 1, 1u);
    close(other);
    // With no instance left the status can only be read through a new one, and opening it does not
    // put the channel back on the bus.
    EXPECT_EQ(word_at(ask(open("vcan1a.2"), IOCTL_CANIO_GET_CHANNEL_STATUS, 320).data, 56) & 1, 0u);

    handle info = open("vcan1.info");
    answer log = ask(info, IOCTL_CANIO_GET_DEBUG_STRINGS, 400);
    ASSERT_TRUE(log.ok);
    std::string text = text_at(log.data, 0, 400);
    // The log keeps its lines in the order they happened, each ended by a newline. These two come
    // from the explicit activate and deactivate requests.
    EXPECT_NE(text.find("vcan1a: on bus\nvcan1a: off bus\n"), std::string::npos) << text;
    // The single-string request gives the newest line without its newline, here the one written
    // when the last instance closed.
    EXPECT_EQ(text_at(ask(info, IOCTL_CANIO_GET_DEBUG_STRING, 81).data, 0, 81), "vcan1a: off bus (closed)");
    ASSERT_TRUE(signal(info, IOCTL_CANIO_CLEAR_DEBUG_STRINGS));
    EXPECT_EQ(text_at(ask(info, IOCTL_CANIO_GET_DEBUG_STRINGS, 400).data, 0, 400), "");
}

// A host's threads, one per channel, at once: each reads back the bit rate
// it set, open and close of other instances go on beside, the pings two
// channels of a card count on the card add up, and the debug log that every
// bit rate writes a line to stays whole, inside its room.
TEST_F(VirtualCards, ThreadsOnSeparateChannelsAtOnce) {
    standin::set_recording(false);  // a transcript of every round would only grow
    constexpr std::uint32_t rounds = 2000;
    const std::vector<std::string> channels{"vcan0a", "vcan0b", "vcan1a", "vcan1b"};
    // Opened before the threads start, because open() adds to a list that has no lock. The threads
    // call the platform directly for the same reason.
    std::vector<handle> held;
    for (const std::string& c : channels) held.push_back(open(c + ".2"));
    // One string for each thread, written by that thread alone and read after the join, so no lock
    // is needed. A thread stops its rounds once its own string is no longer empty.
    std::vector<std::string> failures(channels.size());
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < channels.size(); ++t)
        threads.emplace_back([&, t] {
            const std::string other = path(channels[t] + ".3");
            std::uint32_t last_ping = 0;
            for (std::uint32_t r = 0; r < rounds && failures[t].empty(); ++r) {
                // Runs through 1 to 64, all that the six prescaler bits can hold. With the 16
                // quanta of 0x1c, prescaler 3 reads back as 8000000 / 48 = 166666, rounded down.
                const std::uint32_t prescaler = r % 64 + 1;
                bytes set = buffer(8).u32(0, prescaler - 1).u32(4, 0x1c);
                bytes chip(24), ping(8);
                if (!platform::device_control(held[t], IOCTL_CANIO_SET_BITRATE, set.data(), 8, nullptr, 0) ||
                    !platform::device_control(held[t], IOCTL_CANIO_GET_CHIP_PARAM, nullptr, 0, chip.data(), 24) ||
                    !platform::device_control(held[t], IOCTL_CANIO_PING_REQUEST, nullptr, 0, ping.data(), 8))
                    failures[t] = "a request failed in round " + std::to_string(r);
                else if (word_at(chip, 0) != 8000000 / (prescaler * 16))
                    failures[t] = "bit rate " + std::to_string(word_at(chip, 0)) + " in round " + std::to_string(r);
                else if (word_at(ping, 0) <= last_ping)
                    failures[t] = "ping sequence went back in round " + std::to_string(r);
                // The sequence is shared with the other channel of the card, whose thread pings in
                // between. It must therefore grow from round to round, but not by exactly one.
                last_ping = word_at(ping, 0);
                // Instance 3 comes and goes in each round while instance 2 stays held, so opening
                // and closing run against the requests of the other threads.
                const handle h = platform::open_device(other.c_str());
                if (h == invalid_handle) failures[t] = "open of " + other + " failed in round " + std::to_string(r);
                platform::close_device(h);
            }
        });
    // The strings and counters below are read only once all threads have ended.
    for (std::thread& t : threads) t.join();
    for (std::size_t t = 0; t < channels.size(); ++t) EXPECT_EQ(failures[t], "") << channels[t];

    // The held handles are in card order, two to a card, so 2 * card picks the first channel of
    // each. Two threads with 2000 pings each make 4000; a lower number would mean that a count was
    // lost.
    for (std::size_t card = 0; card < 2; ++card)
        EXPECT_EQ(word_at(ask(held[2 * card], IOCTL_CANIO_PING_GET_LATEST, 8).data, 0), 2 * rounds) << "card " << card;
    constexpr std::size_t room = vcard::debug_log_size;
    // Asks with twice the log's room, so that a log grown past its size would show in the text
    // instead of being cut off by the request.
    answer log = ask(open("vcan0.info"), IOCTL_CANIO_GET_DEBUG_STRINGS, 2 * room);
    ASSERT_TRUE(log.ok);
    const std::string text = text_at(log.data, 0, 2 * room);
    EXPECT_LT(text.size(), room);
    // Goes through the log line by line. A line without its newline, or one with another thread's
    // text mixed in, fails here.
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\n', at);
        ASSERT_NE(end, std::string::npos) << text;
        const std::string line = text.substr(at, end - at);
        // The fixed parts take 6 + 11 + 6 = 23 characters. The length is tested first, so that the
        // comparisons after it cannot overlap or start outside the line.
        EXPECT_TRUE(line.size() > 22 && line.compare(0, 4, "vcan") == 0 && line.compare(6, 11, ": bit rate ") == 0 &&
                    line.compare(line.size() - 6, 6, " bit/s") == 0)
            << line;
        at = end + 1;
    }
}

TEST_F(VirtualCards, TheClockAdvancesWithTheTick) {
    standin::set_tick(1000);
    handle a = open("vcan0a.2");
    auto clock = [](handle h) { return word_at(ask(h, IOCTL_CANIO_READ_CLOCK, 44).data, 0); };
    // An instance's clock starts at zero when it is opened, here at tick 1000.
    EXPECT_EQ(clock(a), 0u);
    standin::set_tick(1250);
    EXPECT_EQ(clock(a), 250u);  // milliseconds by default
    ASSERT_TRUE(signal(a, IOCTL_CANIO_RESET_CLOCK));
    standin::set_tick(1300);
    EXPECT_EQ(clock(a), 50u);
    ASSERT_TRUE(send(a, IOCTL_CANIO_SET_TIMER_RATE, buffer(4).u32(0, 10)).ok);  // 10 microseconds a tick
    // The rate changes the unit and not the starting point: the same 50 ms are 50000 microseconds,
    // or 5000 ticks of 10.
    EXPECT_EQ(clock(a), 5000u);
    EXPECT_EQ(send(a, IOCTL_CANIO_SET_TIMER_RATE, buffer(4).u32(0, 0)).error, 87u);

    // Another instance takes over the first one's clock offset.
    handle b = open("vcan1b.2");
    standin::set_tick(2000);
    // This instance was opened at tick 1300, so it reads 2000 - 1300 = 700, in its own default
    // milliseconds.
    EXPECT_EQ(clock(b), 700u);
    answer offset = ask(a, IOCTL_CANIO_GET_CLOCK_OFFSET, 8);
    ASSERT_TRUE(offset.ok);
    ASSERT_TRUE(send(b, IOCTL_CANIO_SET_CLOCK_OFFSET, offset.data).ok);
    // The first instance was reset at tick 1250, and 2000 - 1250 = 750. The offset carries the
    // starting point only; the first one's rate of 10 microseconds is not taken over.
    EXPECT_EQ(clock(b), 750u);
    EXPECT_EQ(send(b, IOCTL_CANIO_SET_CLOCK_OFFSET, buffer(8).u64(0, 1ull << 40)).error, 87u);

    // A wrapped tick still measures the distance.
    standin::set_tick(0xfffffff0u);
    ASSERT_TRUE(signal(b, IOCTL_CANIO_RESET_CLOCK));
    standin::set_tick(0x10);
    // Unsigned subtraction wraps as the tick does: 0x10 - 0xfffffff0 is 0x20, or 32 ms.
    EXPECT_EQ(clock(b), 0x20u);
}

// Object buffers sent in a burst reach the other instances on the card's bus.
TEST_F(VirtualCards, BurstsFillTheReceiveQueuesOnTheBus) {
    handle a = open("vcan0a.2"), b = open("vcan0b.2"), other_card = open("vcan1a.2");
    // The channel of the other card goes on the bus too, so that its empty queue below shows
    // separate buses and not merely an inactive channel.
    for (handle h : {a, b, other_card}) ASSERT_TRUE(signal(h, IOCTL_CANIO_ACTIVATE_CHANNEL));
    auto level = [](handle h) { return word_at(ask(h, IOCTL_CANIO_GET_RX_QUEUE_LEVEL, 4).data, 0); };
    // Sends one object buffer, named by its number in word 0, as many times as word 20 says.
    auto burst = [&](std::uint32_t number, std::uint32_t count) {
        return send(a, IOCTL_CANIO_SEND_OBJBUF_BURST, buffer(88).u32(0, number).u32(20, count));
    };

    answer first = send(a, IOCTL_CANIO_ALLOCATE_OBJBUF, buffer(88).u32(16, 1));
    ASSERT_TRUE(first.ok);
    // The request gives the kind in word 16, and the answer gives the new buffer's number in word
    // 0, counted from 0.
    EXPECT_EQ(word_at(first.data, 0), 0u);
    EXPECT_EQ(word_at(send(a, IOCTL_CANIO_ALLOCATE_OBJBUF, buffer(88).u32(16, 1)).data, 0), 1u);
    EXPECT_EQ(send(a, IOCTL_CANIO_ALLOCATE_OBJBUF, buffer(88).u32(16, 9)).error, 87u);  // no such kind

    ASSERT_TRUE(burst(0, 5).ok);
    EXPECT_EQ(level(b), 5u);
    EXPECT_EQ(level(a), 0u);  // no echo of its own messages
    EXPECT_EQ(level(other_card), 0u);
    ASSERT_TRUE(send(a, IOCTL_CANIO_SET_TXECHO, buffer(16).u32(0, 1)).ok);
    ASSERT_TRUE(burst(1, 2).ok);
    EXPECT_EQ(level(a), 2u);
    // The five messages of the first burst are still queued, and the two of the second come on
    // top.
    EXPECT_EQ(level(b), 7u);
    EXPECT_EQ(word_at(ask(a, IOCTL_CANIO_GET_CHANNEL_STATUS, 320).data, 36), 7u);  // sent
    EXPECT_EQ(word_at(ask(b, IOCTL_CANIO_GET_CHANNEL_STATUS, 320).data, 52), 7u);  // received
    EXPECT_EQ(word_at(ask(b, IOCTL_CANIO_CHECK_QUEUE_STATUS, 8).data, 0), 7u);

    // An instance that reuses another's receive queue reads its level.
    handle reader = open("vcan0b.3");
    // The reference is handed back exactly as it was received; a made-up value is refused below.
    answer ref = ask(b, IOCTL_CANIO_GET_RX_QUEUE_REF, 8);
    ASSERT_TRUE(send(reader, IOCTL_CANIO_REUSE_RX_QUEUE, ref.data).ok);
    EXPECT_EQ(level(reader), 7u);
    EXPECT_EQ(send(reader, IOCTL_CANIO_REUSE_RX_QUEUE, buffer(8).u64(0, 0x1234)).error, 87u);
    ASSERT_TRUE(signal(b, IOCTL_CANIO_FLUSH_RX_QUEUE));
    // Flushed through one handle and found empty through the other: the two share one queue, not a
    // copy of it.
    EXPECT_EQ(level(reader), 0u);

    // A full queue stops at its size and reports the overrun.
    ASSERT_TRUE(send(b, IOCTL_CANIO_SET_RX_QUEUE_SIZE, buffer(4).u32(0, 3)).ok);
    // Four messages into an empty queue of three: three stay and one is lost.
    ASSERT_TRUE(burst(0, 4).ok);
    EXPECT_EQ(level(b), 3u);
    EXPECT_EQ(word_at(ask(b, IOCTL_CANIO_CHECK_QUEUE_STATUS, 8).data, 4), 2u);
    EXPECT_EQ(word_at(ask(b, IOCTL_CANIO_GET_CHANNEL_STATUS, 320).data, 56) & 8, 8u);

    // Buffers are the allocating instance's; off the bus nothing is sent.
    EXPECT_EQ(send(b, IOCTL_CANIO_SEND_OBJBUF_BURST, buffer(88).u32(0, 0).u32(20, 1)).error, 87u);
    ASSERT_TRUE(signal(a, IOCTL_CANIO_DEACTIVATE_CHANNEL));
    EXPECT_EQ(burst(0, 1).error, 21u);
    ASSERT_TRUE(send(a, IOCTL_CANIO_FREE_OBJBUF, buffer(88).u32(0, 0)).ok);
    EXPECT_EQ(send(a, IOCTL_CANIO_FREE_OBJBUF, buffer(88).u32(0, 0)).error, 87u);
    // The channel is still off the bus, but the error is now 87 and no longer 21: whether the
    // buffer exists is judged before the state of the bus.
    EXPECT_EQ(burst(0, 1).error, 87u);
}

TEST_F(VirtualCards, ObjectBuffersRunOutAndComeBackWhenTheirInstanceCloses) {
    handle a = open("vcan0a.2");
    // Eight buffers, numbered 0 to 7, are all there is room for; the ninth request fails.
    for (std::uint32_t n = 0; n < 8; ++n)
        ASSERT_EQ(word_at(send(a, IOCTL_CANIO_ALLOCATE_OBJBUF, buffer(88).u32(16, 2)).data, 0), n);
    EXPECT_EQ(send(a, IOCTL_CANIO_ALLOCATE_OBJBUF, buffer(88).u32(16, 2)).error, platform::error_not_enough_memory);
    // No request to free them was sent, so closing the instance is what has to release the
    // buffers.
    close(a);
    EXPECT_TRUE(send(open("vcan0a.3"), IOCTL_CANIO_ALLOCATE_OBJBUF, buffer(88).u32(16, 2)).ok);
}

TEST_F(VirtualCards, PinOutputsReadBackAndInputsFollowThem) {
    handle h = open("vcan0b.2");
    // Word 0 picks the operation, word 8 the pin and word 16 the value. The answer comes back in
    // the same layout, with the value again in word 16.
    auto pin = [&](std::uint32_t sub, std::uint32_t number, std::uint32_t value = 0) {
        return send(h, IOCTL_CANIO_IO_PIN, buffer(36).u32(0, sub).u32(8, number).u32(16, value));
    };
    // Signed, because the refusals are negative numbers in the answer itself.
    auto status = [](const answer& a) { return static_cast<std::int32_t>(word_at(a.data, 4)); };

    EXPECT_EQ(word_at(pin(1, 0).data, 16), 5u);  // pin count
    ASSERT_EQ(status(pin(11, 1, 1)), 0);         // digital output
    EXPECT_EQ(word_at(pin(25, 1).data, 16), 1u);
    EXPECT_EQ(word_at(pin(10, 0).data, 16), 1u);  // the digital input wired to it
    // Analog values travel as the bits of a 32-bit float: 0x3fc00000 is 1.5, and 0x41300000
    // further down is 11.0.
    ASSERT_EQ(status(pin(13, 3, 0x3fc00000)), 0);  // analog output 1.5 V
    EXPECT_EQ(word_at(pin(24, 3).data, 16), 0x3fc00000u);
    EXPECT_EQ(word_at(pin(12, 2).data, 16), 0x3fc00000u);
    ASSERT_EQ(status(pin(16, 4, 1)), 0);  // relay
    EXPECT_EQ(word_at(pin(23, 4).data, 16), 1u);

    EXPECT_EQ(status(pin(11, 0, 1)), -2);          // an input cannot be set
    EXPECT_EQ(status(pin(11, 2, 1)), -7);          // an analog pin is not digital
    EXPECT_EQ(status(pin(13, 3, 0x41300000)), -3);  // 11 V is out of range
    EXPECT_EQ(status(pin(10, 9)), -3);             // no pin 9
    EXPECT_EQ(status(pin(99, 0)), -9);
    // Here the data is text and not a single value: it takes the 20 bytes from offset 16 to the
    // end of the 36.
    ASSERT_TRUE(send(h, IOCTL_CANIO_IO_PIN, buffer(36).u32(0, 27).u32(12, 1).text(16, "port bytes")).ok);
    EXPECT_EQ(text_at(send(h, IOCTL_CANIO_IO_PIN, buffer(36).u32(0, 26).u32(12, 1)).data, 16, 20), "port bytes");

    // Pins belong to the card: the other channel sees the same outputs.
    handle a = open("vcan0a.2");
    EXPECT_EQ(word_at(send(a, IOCTL_CANIO_IO_PIN, buffer(36).u32(0, 25).u32(8, 1)).data, 16), 1u);
}

TEST_F(VirtualCards, EnvironmentVariablesReadBackWhatWasWritten) {
    handle h = open("vcan1a.2");
    auto status_of = [](const answer& a, std::size_t at) { return word_at(a.data, at); };
    // The variable's number is followed by 4096 bytes of data, the length at 4100 and the status
    // at 4104. The read request is four bytes longer and has its status at 4108, which is why
    // status_of takes the offset.
    ASSERT_EQ(status_of(send(h, IOCTL_CANIO_SET_ENVVAR, buffer(4108).u32(0, 7).text(4, "hello").u32(4100, 5)), 4104), 0u);
    answer got = send(h, IOCTL_CANIO_GET_ENVVAR, buffer(4112).u32(0, 7).u32(4100, 5));
    ASSERT_TRUE(got.ok);
    EXPECT_EQ(status_of(got, 4108), 0u);
    EXPECT_EQ(text_at(got.data, 4, 4096), "hello");
    // Word 0 chooses what to ask, 1 for the length and 2 for the data. Word 36 goes in as the room
    // for the answer and comes back as the bytes used, so the second query offers 24 and gets 5.
    answer info = send(h, IOCTL_CANIO_GET_ENVVAR_INFO, buffer(44).u32(0, 1).u32(8, 7).u32(36, 8));
    EXPECT_EQ(status_of(info, 40), 0u);
    EXPECT_EQ(word_at(info.data, 12), 5u);   // its length
    EXPECT_EQ(word_at(info.data, 36), 8u);   // bytes answered
    info = send(h, IOCTL_CANIO_GET_ENVVAR_INFO, buffer(44).u32(0, 2).u32(8, 7).u32(36, 24));
    EXPECT_EQ(text_at(info.data, 12, 24), "hello");
    EXPECT_EQ(word_at(info.data, 36), 5u);

    // Another channel of the card sees the same variables.
    EXPECT_EQ(text_at(send(open("vcan1b.2"), IOCTL_CANIO_GET_ENVVAR, buffer(4112).u32(0, 7).u32(4100, 5)).data, 4, 4096), "hello");

    EXPECT_EQ(status_of(send(h, IOCTL_CANIO_GET_ENVVAR, buffer(4112).u32(0, 8).u32(4100, 5)), 4108), 2u);  // unknown
    // One byte more than the 4096 the data area holds. The read after it shows that the refused
    // write did not create variable 8.
    EXPECT_EQ(status_of(send(h, IOCTL_CANIO_SET_ENVVAR, buffer(4108).u32(0, 8).u32(4100, 4097)), 4104), 1u);
    EXPECT_EQ(status_of(send(h, IOCTL_CANIO_GET_ENVVAR, buffer(4112).u32(0, 8).u32(4100, 5)), 4108), 2u);  // still unknown
    // With variable 7 already there, 8, 9 and 10 bring the number to four, and 11 finds no room.
    for (std::uint32_t id = 8; id < 11; ++id)
        ASSERT_EQ(status_of(send(h, IOCTL_CANIO_SET_ENVVAR, buffer(4108).u32(0, id).u32(4100, 1)), 4104), 0u);
    EXPECT_EQ(status_of(send(h, IOCTL_CANIO_SET_ENVVAR, buffer(4108).u32(0, 11).u32(4100, 1)), 4104), 3u);  // no room
    // Writing to a variable that exists needs no new room, so it works even when the table is
    // full.
    EXPECT_EQ(status_of(send(h, IOCTL_CANIO_SET_ENVVAR, buffer(4108).u32(0, 7).text(4, "bye").u32(4100, 3)), 4104), 0u);
    EXPECT_EQ(text_at(send(h, IOCTL_CANIO_GET_ENVVAR, buffer(4112).u32(0, 7).u32(4100, 3)).data, 4, 4096), "bye");
}

TEST_F(VirtualCards, TheUsageReportListsTheApplicationOfEachOpenInstance) {
    standin::set_tick(100);
    handle a = open("vcan0a.2"), b = open("vcan0b.3");
    ASSERT_TRUE(send(a, IOCTL_CANIO_SET_APP_NAME, buffer(65).text(0, "alpha")).ok);
    ASSERT_TRUE(send(b, IOCTL_CANIO_SET_APP_NAME, buffer(65).text(0, std::string(64, 'z'))).ok);  // no terminator
    // Both instances were opened at tick 100, so the report gives them 160 - 100 = 60 ms.
    standin::set_tick(160);
    handle info = open("vcan0.info");
    auto report = [&](std::uint32_t index) { return send(info, IOCTL_CANIO_GET_APP_INFO, buffer(92).u32(0, index)); };

    answer first = report(0);
    ASSERT_TRUE(first.ok);
    EXPECT_EQ(word_at(first.data, 0), 0u);  // the index stays
    EXPECT_EQ(text_at(first.data, 4, 68), "alpha");
    EXPECT_EQ(word_at(first.data, 72), 0u);  // channel a
    EXPECT_EQ(word_at(first.data, 76), 2u);  // instance 2
    EXPECT_EQ(word_at(first.data, 80), 0u);  // card 0
    EXPECT_EQ(word_at(first.data, 88), 60u);  // ms open
    answer second = report(1);
    EXPECT_EQ(text_at(second.data, 4, 68), std::string(64, 'z'));
    EXPECT_EQ(word_at(second.data, 72), 1u);
    EXPECT_EQ(word_at(second.data, 76), 3u);
    // Two entries and no third: the info handle through which the report is read is not listed
    // itself.
    EXPECT_EQ(report(2).error, platform::error_no_more_items);
    EXPECT_EQ(send(open("vcan1.info"), IOCTL_CANIO_GET_APP_INFO, buffer(92).u32(0, 0)).error, platform::error_no_more_items);

    close(a);
    // The entries close up when an instance goes, so index 0 now means the instance that was at 1.
    // An index is good only while nothing is opened or closed.
    EXPECT_EQ(word_at(report(0).data, 76), 3u);
}

// Read piece by piece as the library does: 22 bytes a time until a shorter
// piece; the request area comes back as it was sent.
TEST_F(VirtualCards, ExtendedInformationTextsComeIn22BytePieces) {
    handle h = open("vcan1a.2");
    // Reads one text to its end and hands back the last status and the number of requests it took.
    auto read_text = [&](std::uint16_t type, std::uint32_t* status, int* requests) {
        bytes b = buffer(128).u32(0, 22).u32(8, 32).u32(44, 32).u32(52, type);
        std::string text;
        *requests = 0;
        for (;;) {
            answer a = send(h, IOCTL_CANIO_QUERY_INFO, b);
            EXPECT_TRUE(a.ok);
            ++*requests;
            // The answer becomes the next request with only the position changed, which works
            // because the driver leaves the request area as it was.
            b = a.data;
            std::uint16_t count, position;
            std::memcpy(&count, b.data() + 14, 2);
            std::memcpy(&position, b.data() + 48, 2);
            EXPECT_LE(count, 22);
            text.append(reinterpret_cast<const char*>(b.data() + 18), count);
            *status = word_at(b, 4);
            // A short piece is the only sign of the end, so a text of exactly 44 characters would
            // take a third request that brings nothing.
            if (count < 22) break;
            position = static_cast<std::uint16_t>(position + count);
            std::memcpy(b.data() + 48, &position, 2);
        }
        return text;
    };
    std::uint32_t status;
    int requests;
    EXPECT_EQ(read_text(1, &status, &requests),
              "Virtual CAN card 1: 2 channels on one simulated bus, no hardware attached.");
    EXPECT_EQ(status, 0u);
    // The text has 74 characters: three pieces of 22 and a last one of 8.
    EXPECT_EQ(requests, 4);
    EXPECT_EQ(read_text(2, &status, &requests), "firmware 3.14.159, hardware revision 1.0");
    EXPECT_EQ(read_text(3, &status, &requests), "serial number 10001");
    EXPECT_EQ(read_text(4, &status, &requests), "");
    // An unknown text type is reported in the status word, while the request itself still
    // succeeds.
    EXPECT_EQ(status, 15u);

    answer remote = send(h, IOCTL_CANIO_QUERY_INFO, buffer(128).u32(0, 20).u32(8, 32));
    EXPECT_EQ(word_at(remote.data, 4), 0u);
    EXPECT_EQ(word_at(remote.data, 12), 0u);  // no remote device
    // The same query with 16 in place of 32 in word 8 fails as a request, unlike the unknown type
    // above.
    EXPECT_EQ(send(h, IOCTL_CANIO_QUERY_INFO, buffer(128).u32(0, 22).u32(8, 16).u32(44, 32).u32(52, 1)).error, 87u);
}

}  // namespace
}  // namespace canio::test
