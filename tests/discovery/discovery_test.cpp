/*
 * Tests discovery, which turns driver registrations in the registry into two linked lists, one of
 * card names and one of channel names. A registration gives numbered card names; each is probed
 * through its info device, and the channel count in the reply gives the lettered channel names. If
 * the registry key cannot be opened, a built-in set of names is probed instead, and the run fails
 * if none of them answers. The tests plant registry values and devices, run
 * canioBuildChannelListEx and read back the lists and the opened paths. Each run appends to the
 * lists, so a test that needs a fresh result has to free or reset them first.
 */
#include "discovery/discovery.h"

#include "discovery/requests.h"
#include "support/standin_test.h"

namespace canio::test {
namespace {

const std::string drivers = driver_registry_path;

// A card's info device that answers the card-info request.
void add_card(const std::string& card_name, std::int32_t channels) {
    // The channel count sits at offset 68 of the 376-byte reply. A negative count goes in as its
    // 32-bit pattern.
    standin::add_device("\\\\.\\" + card_name + ".info")
        .on(IOCTL_CANIO_GET_CARD_INFO, standin::reply{0, buffer(376).u32(68, static_cast<std::uint32_t>(channels))});
}

std::vector<std::string> card_names() {
    // Follows the links from the head, so the result shows list order and keeps duplicates.
    std::vector<std::string> names;
    for (auto* n = lists().cards; n; n = n->next) names.push_back(n->name);
    return names;
}

std::vector<std::string> channel_names() {
    std::vector<std::string> names;
    for (auto* n = lists().channels; n; n = n->next) names.push_back(n->name);
    return names;
}

// Failed opens count too, which is how the tests see probes of devices that do not exist.
std::vector<std::string> opened_paths() {
    std::vector<std::string> paths;
    for (const auto& c : standin::transcript())
        if (c.kind == standin::call::open) paths.push_back(c.path);
    return paths;
}

using strings = std::vector<std::string>;

class Discovery : public StandinTest {};

TEST_F(Discovery, RegistryKeyWithoutRegistrationsProbesNothing) {
    // A key that opens but has nothing below it is a valid answer: the run succeeds and does not
    // turn to the built-in names.
    standin::reg_add_key(drivers);
    EXPECT_EQ(canioBuildChannelListEx(), CANIO_OK);
    EXPECT_EQ(lists().cards, nullptr);
    EXPECT_EQ(lists().channels, nullptr);
    EXPECT_TRUE(standin::transcript().empty());
}

TEST_F(Discovery, WithoutTheKeyProbesAll640BuiltInDevicesInOrder) {
    EXPECT_EQ(canioBuildChannelListEx(), CANIO_FAIL);
    EXPECT_EQ(lists().cards, nullptr);
    auto paths = opened_paths();
    // Ten names with card numbers 0 to 63 each make 640. Index 64 is thus card 0 of the second
    // name and 6 * 64 card 0 of the seventh.
    ASSERT_EQ(paths.size(), 640u);
    EXPECT_EQ(paths.front(), "\\\\.\\pdeva0.info");
    EXPECT_EQ(paths[63], "\\\\.\\pdeva63.info");
    EXPECT_EQ(paths[64], "\\\\.\\pdevb0.info");
    EXPECT_EQ(paths[6 * 64], "\\\\.\\pdevbr0.info");
    EXPECT_EQ(paths.back(), "\\\\.\\pdevh63.info");
    EXPECT_EQ(canio_get_last_error(), CANIO_ERR_NO_DEVICE);
}

TEST_F(Discovery, WithoutTheKeyOneAnsweringCardIsSuccessAndEveryNameIsStillProbed) {
    // This card is at index 64 + 2 = 66 of the probes, so the full 640 show that an answer does
    // not end the search.
    add_card("pdevb2", 3);
    EXPECT_EQ(canioBuildChannelListEx(), CANIO_OK);
    EXPECT_EQ(opened_paths().size(), 640u);
    EXPECT_EQ(card_names(), strings({"pdevb2"}));
    EXPECT_EQ(channel_names(), strings({"pdevb2a", "pdevb2b", "pdevb2c"}));
    for (auto* n = lists().channels; n; n = n->next) EXPECT_EQ(n->timer_eligibility, 1);
}

TEST_F(Discovery, AnUnreadableKeyFallsBackToTheBuiltInNames) {
    standin::reg_add_key(drivers);
    // The key exists but cannot be opened, which is treated like a missing key and not like an
    // empty one.
    standin::reg_deny_open(drivers, 5);
    EXPECT_EQ(canioBuildChannelListEx(), CANIO_FAIL);
    EXPECT_EQ(opened_paths().size(), 640u);
}

TEST_F(Discovery, RegistrationValuesAndTheirDefaults) {
    // In subkey order: a DriverName, the subkey's own name, an ignored one,
    // MaxCards 0 and negative, and an unreadable subkey.
    standin::reg_set_string(drivers + "\\one", "DriverName", "pdevx");
    standin::reg_set_dword(drivers + "\\one", "MaxCards", 3);
    standin::reg_set_dword(drivers + "\\one", "TimerEligibility", 7);
    // Has no values at all, so the subkey's name, one card and timer eligibility 1 are used.
    standin::reg_add_key(drivers + "\\alpha");
    standin::reg_set_dword(drivers + "\\skipped", "ignore", 1);
    standin::reg_set_dword(drivers + "\\zero", "MaxCards", 0);
    // Read as signed this is -1 and gives no cards; read as unsigned it would ask for billions of
    // probes.
    standin::reg_set_dword(drivers + "\\negative", "MaxCards", 0xFFFFFFFFu);
    standin::reg_add_key(drivers + "\\locked");
    standin::reg_deny_open(drivers + "\\locked", 5);
    add_card("pdevx1", 2);
    add_card("alpha0", 1);
    // This device would answer, so its absence from the lists shows that the registration itself
    // was passed over.
    add_card("skipped0", 1);

    EXPECT_EQ(canioBuildChannelListEx(), CANIO_OK);
    EXPECT_EQ(opened_paths(), strings({"\\\\.\\pdevx0.info", "\\\\.\\pdevx1.info", "\\\\.\\pdevx2.info",
                                       "\\\\.\\alpha0.info"}));
    EXPECT_EQ(card_names(), strings({"pdevx1", "alpha0"}));
    EXPECT_EQ(channel_names(), strings({"pdevx1a", "pdevx1b", "alpha0a"}));
    EXPECT_EQ(lists().channels->timer_eligibility, 7);
    EXPECT_EQ(lists().channels_tail->timer_eligibility, 1);  // default
}

TEST_F(Discovery, ValuesLongerThanTheirBufferTakeTheDefault) {
    // Each value is one byte too long for its buffer. Taking the first four bytes of MaxCards
    // would give 2 and a probe of sub1; the default of 1 stops after sub0.
    standin::reg_set_value(drivers + "\\sub", "DriverName", bytes(101, 'q'));
    standin::reg_set_value(drivers + "\\sub", "MaxCards", bytes{2, 0, 0, 0, 0});
    standin::reg_set_value(drivers + "\\sub", "ChannelsPerCard", bytes{9, 9, 9, 9, 9});
    EXPECT_EQ(canioBuildChannelListEx(), CANIO_OK);
    EXPECT_EQ(opened_paths(), strings({"\\\\.\\sub0.info"}));
}

TEST_F(Discovery, ADriverNameOfExactly100BytesWithoutTerminatorStaysInsideItsBuffer) {
    // Too long for a card name, so no card number of it is probed.
    standin::reg_set_value(drivers + "\\sub", "DriverName", bytes(100, 'q'));
    // A registration that yields no usable card name does not make the run fail.
    EXPECT_EQ(canioBuildChannelListEx(), CANIO_OK);
    EXPECT_TRUE(opened_paths().empty());
}

TEST_F(Discovery, ChannelsPerCardChangesNothing) {
    // The number of channels comes from the card's reply, 2 here, whatever the registration says,
    // the extremes included.
    for (std::uint32_t per_card : {0u, 1u, 2u, 64u, 0xFFFFFFFFu}) {
        // Without the reset the lists would grow with every value tried.
        standin::reset();
        reset_library_state();
        standin::reg_set_string(drivers + "\\d", "DriverName", "pdevq");
        standin::reg_set_dword(drivers + "\\d", "ChannelsPerCard", per_card);
        add_card("pdevq0", 2);
        EXPECT_EQ(canioBuildChannelListEx(), CANIO_OK);
        EXPECT_EQ(channel_names(), strings({"pdevq0a", "pdevq0b"})) << per_card;
    }
}

TEST_F(Discovery, CardsThatDoNotAnswerAreSkippedSilently) {
    standin::reg_set_string(drivers + "\\d", "DriverName", "pdevb");
    standin::reg_set_dword(drivers + "\\d", "MaxCards", 4);
    // The cards fail in three ways: the open is refused, the request fails after a good open, or,
    // for pdevb3, there is no device at all.
    standin::add_device("\\\\.\\pdevb0.info").open_fails(5);
    standin::add_device("\\\\.\\pdevb1.info").on(IOCTL_CANIO_GET_CARD_INFO, standin::reply{31, {}});
    add_card("pdevb2", 3);
    EXPECT_EQ(canioBuildChannelListEx(), CANIO_OK);
    EXPECT_EQ(card_names(), strings({"pdevb2"}));
    EXPECT_EQ(channel_names(), strings({"pdevb2a", "pdevb2b", "pdevb2c"}));
    // The request is sent with no input and a 376-byte output, and every
    // device opened is closed at once.
    auto lines = describe(standin::transcript());
    EXPECT_EQ(lines, strings({
                         "open \\\\.\\pdevb0.info -> 5",
                         "open \\\\.\\pdevb1.info -> ok",
                         "request \\\\.\\pdevb1.info 0x8000209c in null/0 out 376 -> 31",
                         "close \\\\.\\pdevb1.info",
                         "open \\\\.\\pdevb2.info -> ok",
                         "request \\\\.\\pdevb2.info 0x8000209c in null/0 out 376 -> ok",
                         "close \\\\.\\pdevb2.info",
                         "open \\\\.\\pdevb3.info -> 2",
                     }));
    // Covers pdevb1 as well, whose handle has to be closed although its request failed.
    EXPECT_EQ(standin::open_handles(), 0u);
}

TEST_F(Discovery, ChannelCountsAndLetters) {
    standin::reg_set_string(drivers + "\\d", "DriverName", "pdevc");
    standin::reg_set_dword(drivers + "\\d", "MaxCards", 4);
    // Counts of 0 and -1 list the card without channels. 27 runs one past 'z', to code 123. 1000
    // stops at code 255, which makes 255 - 97 + 1 = 159 channels.
    add_card("pdevc0", 0);
    add_card("pdevc1", -1);
    add_card("pdevc2", 27);
    add_card("pdevc3", 1000);
    EXPECT_EQ(canioBuildChannelListEx(), CANIO_OK);
    EXPECT_EQ(card_names(), strings({"pdevc0", "pdevc1", "pdevc2", "pdevc3"}));
    auto names = channel_names();
    ASSERT_EQ(names.size(), 27u + 159u);  // a letter is one byte: at most 'a' to code 255
    EXPECT_EQ(names[0], "pdevc2a");
    EXPECT_EQ(names[25], "pdevc2z");
    EXPECT_EQ(names[26], std::string("pdevc2") + static_cast<char>(123));
    EXPECT_EQ(names.back(), std::string("pdevc3") + static_cast<char>(255));
}

TEST_F(Discovery, NamesThatWouldNotFitAreNeverCut) {
    // 29 characters: card numbers 0 to 9 give 30-character card names and
    // 31-character channel names; from 10 on they would need 32 and are not
    // probed at all.
    std::string base(29, 'n');
    standin::reg_set_string(drivers + "\\d", "DriverName", base);
    standin::reg_set_dword(drivers + "\\d", "MaxCards", 12);
    // Both devices would answer, so only the length can keep the second out: 29 characters, two
    // digits and a letter make 32, one more than fits.
    add_card(base + "9", 1);
    add_card(base + "10", 1);
    EXPECT_EQ(canioBuildChannelListEx(), CANIO_OK);
    EXPECT_EQ(opened_paths().size(), 10u);
    EXPECT_EQ(card_names(), strings({base + "9"}));
    EXPECT_EQ(channel_names(), strings({base + "9a"}));
}

TEST_F(Discovery, RunningTwiceListsEverythingTwice) {
    standin::reg_set_string(drivers + "\\d", "DriverName", "pdeva");
    standin::reg_set_dword(drivers + "\\d", "MaxCards", 2);
    add_card("pdeva0", 1);
    add_card("pdeva1", 2);
    EXPECT_EQ(canioBuildChannelListEx(), CANIO_OK);
    // Discovery does not look for names it has already listed; merging duplicates is left to the
    // table build.
    EXPECT_EQ(canioBuildChannelListEx(), CANIO_OK);
    EXPECT_EQ(card_names(), strings({"pdeva0", "pdeva1", "pdeva0", "pdeva1"}));
    EXPECT_EQ(channel_names(), strings({"pdeva0a", "pdeva1a", "pdeva1b", "pdeva0a", "pdeva1a", "pdeva1b"}));
}

TEST_F(Discovery, OutOfMemoryDropsTheCardNodeOrEndsItsChannels) {
    standin::reg_set_string(drivers + "\\d", "DriverName", "pdeva");
    standin::reg_set_dword(drivers + "\\d", "MaxCards", 2);
    add_card("pdeva0", 2);
    add_card("pdeva1", 3);
    // A card's node is allocated before those of its channels. Losing it drops the card from one
    // list, but its channels are still listed.
    standin::fail_allocation(1);  // card node of pdeva0
    EXPECT_EQ(canioBuildChannelListEx(), CANIO_OK);
    EXPECT_EQ(card_names(), strings({"pdeva1"}));
    EXPECT_EQ(channel_names(), strings({"pdeva0a", "pdeva0b", "pdeva1a", "pdeva1b", "pdeva1c"}));

    // Otherwise the second half would append to the names of the first.
    free_name_lists();
    // Allocations one and two are the card node and pdeva0a. The failure ends the channels of this
    // card alone; pdeva1 is listed in full.
    standin::fail_allocation(3);  // the second channel node of pdeva0
    EXPECT_EQ(canioBuildChannelListEx(), CANIO_OK);
    EXPECT_EQ(card_names(), strings({"pdeva0", "pdeva1"}));
    EXPECT_EQ(channel_names(), strings({"pdeva0a", "pdeva1a", "pdeva1b", "pdeva1c"}));
}

TEST_F(Discovery, FreeingTheListsReleasesEveryNode) {
    auto live = standin::live_allocations();
    // No driver key is set, so this card is found through the built-in names, which include pdeva.
    add_card("pdeva0", 2);
    EXPECT_EQ(canioBuildChannelListEx(), CANIO_OK);
    // One card node and two channel nodes.
    EXPECT_EQ(standin::live_allocations(), live + 3);
    free_name_lists();
    EXPECT_EQ(standin::live_allocations(), live);
    EXPECT_EQ(lists().cards, nullptr);
    // The tail has to be cleared along with the head, or the next append would link to a freed
    // node.
    EXPECT_EQ(lists().channels_tail, nullptr);
}

}  // namespace
}  // namespace canio::test
