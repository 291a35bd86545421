/*
 * Runs the library's three debug-string calls against scripted cards and checks which cards are
 * opened, what they are asked and what text comes back. A test sets the card name list first, then
 * gives the cards' info paths a reply or an open error, then makes the call and compares the text
 * and the transcript. The list decides the order of the cards; the devices only decide how each
 * one answers. The transcript grows from call to call, so a test that looks at a later call alone
 * has to clear it in between.
 */
#include "info/debug_strings.h"

#include "support/card_list.h"
#include "support/reset_hook.h"
#include "support/bytes_assert.h"
#include "support/request_codes.h"

namespace canio::test {
namespace {

// The single debug string lives in the library and keeps its address between calls, so its text
// could pass from one test to the next. The hook is built during static initialisation, before the
// tests run.
static reset_hook hook(&reset_debug_string);

constexpr std::uint32_t get_string = IOCTL_CANIO_GET_DEBUG_STRING;
constexpr std::uint32_t get_strings = IOCTL_CANIO_GET_DEBUG_STRINGS;
constexpr std::uint32_t clear_strings = IOCTL_CANIO_CLEAR_DEBUG_STRINGS;

using strings = std::vector<std::string>;

// The cards asked, in order, by the requests made.
strings asked() {
    strings paths;
    // Only requests count here. A card whose open fails leaves an open entry but no request, so it
    // is absent from the result.
    for (const auto& c : standin::transcript())
        if (c.kind == standin::call::request) paths.push_back(c.path);
    return paths;
}

bytes text_reply(const std::string& s) { return bytes(s.begin(), s.end()); }  // no terminator of its own

// Each card answers with its own name.
void cards_answering_their_names(std::initializer_list<const char*> names) {
    set_cards(names);
    // Adding a device at a path already known gives back the same device, so a name may appear
    // twice in the list and a test may change one card's script afterwards. Only the get_strings
    // request is scripted.
    for (const char* name : names)
        standin::add_device(info_path(name)).on(get_strings, standin::reply{0, buffer(std::strlen(name) + 1).text(0, name)});
}

class DebugStrings : public StandinTest {};

TEST_F(DebugStrings, OneStringComesFromTheFirstCardThatAnswers) {
    set_cards({"pdeva0", "pdeva1", "pdevb0", "pdevc0"});
    // Two ways of not answering come before the good card: an open that fails with 2, and an open
    // that works but whose request fails with 31. The search goes on after both.
    standin::add_device(info_path("pdeva0")).open_fails(2);
    standin::add_device(info_path("pdeva1")).on(get_string, standin::reply{31, text_reply("failed")});
    standin::add_device(info_path("pdevb0")).on(get_string, standin::reply{0, buffer(81).text(0, "hello")});
    standin::add_device(info_path("pdevc0")).on(get_string, standin::reply{0, buffer(81).text(0, "never")});

    const char* text = canio_get_debug_string();
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "hello");
    // The room of 81 bytes is 80 characters and a terminator. pdeva1 is closed although its
    // request failed, and before pdevb0 is opened. pdevc0 does not appear at all, which shows that
    // the first success ends the search.
    EXPECT_EQ(describe(standin::transcript()),
              strings({"open \\\\.\\pdeva0.info -> 2", "open \\\\.\\pdeva1.info -> ok",
                       "request \\\\.\\pdeva1.info 0x800020b8 in null/0 out 81 -> 31", "close \\\\.\\pdeva1.info",
                       "open \\\\.\\pdevb0.info -> ok", "request \\\\.\\pdevb0.info 0x800020b8 in null/0 out 81 -> ok",
                       "close \\\\.\\pdevb0.info"}));
}

TEST_F(DebugStrings, WithoutAnAnswerTheBufferKeepsItsTextAndItsAddress) {
    EXPECT_EQ(canio_get_debug_string(), nullptr);  // empty card list

    set_cards({"pdeva0"});
    auto& card = standin::add_device(info_path("pdeva0"));
    card.on(get_string, standin::reply{0, buffer(81).text(0, "first")});
    // The pointer leads into the library's own buffer, so a later successful call changes the text
    // seen through it.
    const char* first = canio_get_debug_string();
    ASSERT_NE(first, nullptr);

    // A failed request that still wrote its bytes changes nothing.
    card.on(get_string, standin::reply{234, text_reply("garbage")});
    EXPECT_EQ(canio_get_debug_string(), nullptr);
    EXPECT_STREQ(first, "first");

    card.on(get_string, standin::reply{0, buffer(81).text(0, "second")});
    // EXPECT_EQ compares the two addresses here, and EXPECT_STREQ below compares the characters.
    EXPECT_EQ(canio_get_debug_string(), first);
    EXPECT_STREQ(first, "second");
}

TEST_F(DebugStrings, AFullReplyWithoutTerminatorIsCutToEightyCharacters) {
    set_cards({"pdeva0"});
    // The reply fills all 81 bytes with no zero among them. The last byte has to give way to the
    // terminator, which leaves 80.
    standin::add_device(info_path("pdeva0")).on(get_string, standin::reply{0, bytes(81, 'x')});
    const char* text = canio_get_debug_string();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text), std::string(80, 'x'));
}

TEST_F(DebugStrings, OnlyTheFirstCardOfARunOfOneDriverIsAsked) {
    // A card is compared with the one remembered before it, not with all earlier ones. pdeva1
    // shares the prefix pdeva with pdeva0 and is skipped; pdevb0 becomes the remembered card, so
    // pdeva2 is asked again.
    cards_answering_their_names({"pdeva0", "pdeva1", "pdevb0", "pdeva2"});
    char text[64];
    ASSERT_EQ(canio_get_debug_strings(text, sizeof text), CANIO_OK);
    EXPECT_STREQ(text, "pdeva0pdevb0pdeva2");
    EXPECT_EQ(asked(), strings({info_path("pdeva0"), info_path("pdevb0"), info_path("pdeva2")}));

    standin::clear_transcript();
    canio_clear_debug_strings();
    // Clearing has no such rule: pdeva1 is asked too.
    EXPECT_EQ(asked(), strings({info_path("pdeva0"), info_path("pdeva1"), info_path("pdevb0"), info_path("pdeva2")}));
}

TEST_F(DebugStrings, DriverPrefixRules) {
    // In the second case pdeva0 stays remembered across both nodigit cards, so pdeva1 is still
    // skipped as its driver's second card.
    struct {
        std::initializer_list<const char*> cards;
        strings asked;
    } cases[] = {
        // Both prefixes are empty.
        {{"0x", "1y"}, {"0x"}},
        // A name without a digit is asked and does not change the remembered card.
        {{"pdeva0", "nodigit", "nodigit", "pdeva1"}, {"pdeva0", "nodigit", "nodigit"}},
        {{"", "pdeva1", "pdeva2"}, {"", "pdeva1"}},
        // Only the prefix up to the first digit is compared: one driver.
        {{"pdev1a0", "pdev1b0", "pdev2a0"}, {"pdev1a0"}},
        // Equal length, other letters.
        {{"pdeva0", "pdevb1", "pdevb2"}, {"pdeva0", "pdevb1"}},
    };
    for (const auto& c : cases) {
        // Names such as pdeva0 return in several cases and asked() reads the whole transcript, so
        // nothing may stay from the case before.
        standin::reset();
        cards_answering_their_names(c.cards);
        char text[64];
        ASSERT_EQ(canio_get_debug_strings(text, sizeof text), CANIO_OK);
        strings expected;
        for (const auto& name : c.asked) expected.push_back(info_path(name));
        // The message reads the first name of the list, so a case needs at least one card.
        EXPECT_EQ(asked(), expected) << *c.cards.begin();
    }
}

TEST_F(DebugStrings, ACardThatDoesNotOpenStillCountsAsAskedForItsDriver) {
    cards_answering_their_names({"pdeva0", "pdeva1", "pdevb0"});
    standin::add_device(info_path("pdeva0")).open_fails(2);
    char text[64];
    ASSERT_EQ(canio_get_debug_strings(text, sizeof text), CANIO_OK);
    EXPECT_STREQ(text, "pdevb0");
    // pdeva0 is remembered even though it did not open; otherwise pdeva1 would be asked in its
    // place.
    EXPECT_EQ(asked(), strings({info_path("pdevb0")}));
}

TEST_F(DebugStrings, TextsFollowOneAnotherAndEachRequestGetsTheRoomLeft) {
    set_cards({"pdeva0", "pdevb0", "pdevc0"});
    // The explicit length 3 takes in the zero after "ab", so this reply carries its terminator.
    standin::add_device(info_path("pdeva0")).on(get_strings, standin::reply{0, text_reply(std::string("ab", 3))});
    // A failed request that wrote bytes leaves the position where it was.
    standin::add_device(info_path("pdevb0")).on(get_strings, standin::reply{31, text_reply("zzzz")});
    standin::add_device(info_path("pdevc0")).on(get_strings, standin::reply{0, text_reply(std::string("cd", 3))});
    guarded text(10);
    ASSERT_EQ(canio_get_debug_strings(text.data(), 10), CANIO_OK);
    EXPECT_EQ(text.text(), "abcd");
    EXPECT_TRUE(text.guards_intact());
    std::vector<std::uint32_t> rooms;
    for (const auto& c : standin::transcript())
        if (c.kind == standin::call::request) rooms.push_back(c.out_len);
    // The first text moves the position by 2, its terminator not counted: 10 - 2 = 8. The failed
    // request leaves 8 for pdevc0, whose "cd" and zero then land on the terminator of "ab" and
    // what follows.
    EXPECT_EQ(rooms, (std::vector<std::uint32_t>{10, 8, 8}));
    EXPECT_EQ(standin::open_handles(), 0u);
}

TEST_F(DebugStrings, RepliesThatFillTheirRoomAreCutInsideTheCallersBuffer) {
    set_cards({"pdeva0", "pdevb0"});
    standin::add_device(info_path("pdeva0")).on(get_strings, standin::reply{0, bytes(64, 'x')});
    standin::add_device(info_path("pdevb0")).on(get_strings, standin::reply{0, bytes(64, 'y')});
    guarded text(8);
    ASSERT_EQ(canio_get_debug_strings(text.data(), 8), CANIO_OK);
    // Seven characters and a terminator use up the 8 bytes. pdevb0 is left the one byte of the
    // terminator, so no y can stay.
    EXPECT_EQ(text.text(), "xxxxxxx");
    EXPECT_TRUE(text.guards_intact());

    // Size 1: every request gets one byte, and the text stays empty.
    guarded one(1);
    ASSERT_EQ(canio_get_debug_strings(one.data(), 1), CANIO_OK);
    EXPECT_BYTES(bytes{0}, one.inside());
    EXPECT_TRUE(one.guards_intact());
}

TEST_F(DebugStrings, SizeZeroAndAnEmptyList) {
    cards_answering_their_names({"pdeva0"});
    guarded text(4);
    EXPECT_EQ(canio_get_debug_strings(text.data(), 0), CANIO_FAIL);
    EXPECT_EQ(canio_get_debug_strings(nullptr, 64), CANIO_FAIL);
    // Both refusals come before the buffer is touched, so its fill of 0xEE is still there, and
    // before any card is opened.
    EXPECT_BYTES(bytes(4, 0xEE), text.inside());
    EXPECT_TRUE(standin::transcript().empty());

    set_cards({});
    EXPECT_EQ(canio_get_debug_strings(text.data(), 4), CANIO_OK);
    // An empty list is a success, and the terminator is written all the same.
    EXPECT_EQ(text.text(), "");
    canio_clear_debug_strings();
    EXPECT_TRUE(standin::transcript().empty());
}

TEST_F(DebugStrings, ClearAsksEveryCardThatOpensWithoutBuffers) {
    set_cards({"pdeva0", "pdeva1", "pdevb0"});
    standin::add_device(info_path("pdeva0")).on(clear_strings, standin::reply{31, {}});
    standin::add_device(info_path("pdeva1")).open_fails(5);
    standin::add_device(info_path("pdevb0")).on(clear_strings, standin::reply{});
    canio_clear_debug_strings();
    // Neither the failed request on pdeva0 nor the failed open of pdeva1 stops the round.
    EXPECT_EQ(describe(standin::transcript()),
              strings({"open \\\\.\\pdeva0.info -> ok", "request \\\\.\\pdeva0.info 0x800020e0 in null/0 out null/0 -> 31",
                       "close \\\\.\\pdeva0.info", "open \\\\.\\pdeva1.info -> 5", "open \\\\.\\pdevb0.info -> ok",
                       "request \\\\.\\pdevb0.info 0x800020e0 in null/0 out null/0 -> ok", "close \\\\.\\pdevb0.info"}));
}

}  // namespace
}  // namespace canio::test
