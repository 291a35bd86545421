// Fault injection: the rules as read (a table of good ones and of bad ones
// with their messages), which calls they answer and how, what a rule that
// cannot be read does, and the trace's mark, which replay serves as it was.
#include "faults/faults.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "canio.h"
#include "faults/rules.h"
#include "platform/platform.h"
#include "replay/replay.h"
#include "replay/trace_files.h"
#include "shared_library/virtual_cards.h"
#include "support/request_codes.h"
#include "support/standin_test.h"
#include "tracer/trace.h"

namespace canio::test {
namespace {

using faults::call_kind;
using platform::handle;
using platform::invalid_handle;

// One rule as a user writes it and the fields read_rules is to make of it. A field the rule does
// not set is expected at its default: code 0, an empty path, first 1 with later_too true.
struct good_case {
    const char* text;
    call_kind kind;
    std::uint32_t code;
    const char* path;
    // first and later_too carry nth= and from= together: nth=2 gives 2 and false, from=3 gives 3
    // and true, and nth=every or neither gives 1 and true.
    std::uint64_t first;
    bool later_too;
    std::uint32_t error;
};

TEST(FaultRules, GoodRulesReadAsMeant) {
    // Names, hex digits and error names are matched in any case, and numbers may be decimal or
    // hex: 0x45a is 4 * 256 + 5 * 16 + 10 = 1114. The largest error taken is the largest 32-bit
    // number, 4294967295.
    const good_case cases[] = {
        {"request=IOCTL_CANIO_SET_BITRATE,nth=2,error=31", call_kind::request, IOCTL_CANIO_SET_BITRATE, "", 2, false, 31},
        // The name without its prefix and in any case, the error by its name.
        {"request=set_bitrate,error=ERROR_GEN_FAILURE", call_kind::request, IOCTL_CANIO_SET_BITRATE, "", 1, true, 31},
        {"request=0x8000200C,from=3,error=0x45a", call_kind::request, IOCTL_CANIO_SET_BITRATE, "", 3, true, 1114},
        {"request=GET_CARD_INFO,nth=every,error=error_io_device", call_kind::request, IOCTL_CANIO_GET_CARD_INFO, "", 1,
         true, 1117},
        {"request=set_bitrate,path=\\\\.\\vcan0b.*,nth=1,error=21", call_kind::request, IOCTL_CANIO_SET_BITRATE,
         "\\\\.\\vcan0b.*", 1, false, 21},
        {"open=\\\\.\\vcan1.info,error=ERROR_FILE_NOT_FOUND", call_kind::open, 0, "\\\\.\\vcan1.info", 1, true, 2},
        {"  reg_open = *Drivers ,\terror = 5 ", call_kind::reg_open, 0, "*Drivers", 1, true, 5},
        {"error=4294967295,open=*", call_kind::open, 0, "*", 1, true, 4294967295u},
        // A pattern of names is kept as written; channel= alone picks opens.
        {"request=set_bit?ate,error=5", call_kind::request, 0, "", 1, true, 5},
        {"channel=vcan0?,error=5", call_kind::open, 0, "", 1, true, 5},
    };
    for (const good_case& c : cases) {
        // A new set for each case, so that no field left by the rule before can make this one
        // pass.
        faults::rule_set set;
        faults::message why;
        ASSERT_TRUE(faults::read_rules(c.text, &set, why)) << c.text << ": " << why.view();
        // Asserted rather than expected, because rules[0] is read next.
        ASSERT_EQ(set.count, 1u) << c.text;
        const faults::rule& r = set.rules[0];
        EXPECT_EQ(r.kind, c.kind) << c.text;
        EXPECT_EQ(r.code, c.code) << c.text;
        EXPECT_EQ(r.path, c.path) << c.text;
        EXPECT_EQ(r.first, c.first) << c.text;
        EXPECT_EQ(r.later_too, c.later_too) << c.text;
        EXPECT_EQ(r.error, c.error) << c.text;
        // The flag is for requests narrowed by a path. An open rule has a path too, but that is
        // the call it names and not a filter, so it leaves the flag down.
        EXPECT_EQ(set.any_path_filter, c.kind == call_kind::request && *c.path) << c.text;
    }

    faults::rule_set set;
    faults::message why;
    // The blank piece between the two semicolons is skipped and takes no place in the table, so
    // the open rule is the second and not the third.
    ASSERT_TRUE(faults::read_rules("request=*,error=1; ;open=*x,error=2;request=get_*,channel=vcan0a,error=3", &set,
                                   why))
        << why.view();
    ASSERT_EQ(set.count, 3u);
    EXPECT_TRUE(set.rules[0].any_code);
    // Each rule keeps its own piece of the text, without the semicolon; the messages quote a rule
    // by it.
    EXPECT_EQ(set.rules[1].text, "open=*x,error=2");
    EXPECT_EQ(set.rules[2].name_pattern, "get_*");
    EXPECT_EQ(set.rules[2].channel, "vcan0a");
    // Only the third rule can raise the flag here: channel= on a request counts as a path filter
    // just as path= does.
    EXPECT_TRUE(set.any_path_filter);
}

TEST(FaultRules, ABadRuleIsNamedWithWhatIsWrong) {
    // 33 rules, one over the limit of 32. Each is good on its own and together they are 33 * 16 =
    // 528 bytes, well under 4096, so only their number can be objected to.
    const std::string many = [] {
        std::string s;
        for (int i = 0; i < 33; ++i) s += "open=*x,error=2;";
        return s;
    }();
    // A text and the message it must give, less the leading "CANIO_FAULTS ". Rules are numbered
    // from 1, and a message about the whole text names no rule. The limits are tried just past
    // their edge: 9 hex digits where 8 are allowed, even with a leading zero, a count too large
    // for 64 bits, an error of 33 bits, and 4097 bytes.
    const std::pair<std::string, std::string> cases[] = {
        {"request=SET_BITRAT,error=31", R"(rule 1 "request=SET_BITRAT,error=31": no request is named "SET_BITRAT")"},
        {"open=*a,error=2;request=0x80009ffc,error=31",
         R"(rule 2 "request=0x80009ffc,error=31": the library sends no request 0x80009ffc)"},
        {"request=0x1234567890,error=31", R"(rule 1 "request=0x1234567890,error=31": "0x1234567890" is not a request code of 1 to 8 hex digits)"},
        {"request=0x08000207c,error=31", R"(rule 1 "request=0x08000207c,error=31": "0x08000207c" is not a request code of 1 to 8 hex digits)"},
        {"request=set_bitrate", R"(rule 1 "request=set_bitrate": no error= given)"},
        {"nth=2,error=31", R"(rule 1 "nth=2,error=31": names no call: request=, open=, reg_open= or channel=)"},
        {"open=a,request=set_bitrate,error=1", R"(rule 1 "open=a,request=set_bitrate,error=1": names more than one call)"},
        {"open=a,path=b,error=1", R"(rule 1 "open=a,path=b,error=1": path= goes with request= only)"},
        {"open=a,nth=0,error=1", R"(rule 1 "open=a,nth=0,error=1": nth is neither a count from 1 nor "every": "0")"},
        {"open=a,nth=2x,error=1", R"(rule 1 "open=a,nth=2x,error=1": nth is neither a count from 1 nor "every": "2x")"},
        {"open=a,from=99999999999999999999,error=1",
         R"(rule 1 "open=a,from=99999999999999999999,error=1": from is not a count from 1: "99999999999999999999")"},
        {"open=a,nth=1,from=2,error=1", R"(rule 1 "open=a,nth=1,from=2,error=1": nth= and from= are both given)"},
        {"open=a,error=ERROR_NO_SUCH_THING",
         R"(rule 1 "open=a,error=ERROR_NO_SUCH_THING": error "ERROR_NO_SUCH_THING" is neither a number nor the name of a system error (ERROR_GEN_FAILURE))"},
        {"open=a,error=0x100000000", R"(rule 1 "open=a,error=0x100000000": error "0x100000000" is neither a number nor the name of a system error (ERROR_GEN_FAILURE))"},
        {"open=a,error=ERROR_SUCCESS", R"(rule 1 "open=a,error=ERROR_SUCCESS": error 0 is success, not a failure)"},
        {"open=a,,error=1", R"(rule 1 "open=a,,error=1": an empty term)"},
        {"open=a,error=1,", R"(rule 1 "open=a,error=1,": an empty term)"},
        {"open=a,error", R"(rule 1 "open=a,error": "error" is not KEY=VALUE)"},
        {"open=,error=1", R"(rule 1 "open=,error=1": "open" has no value)"},
        {"open=a,open=b,error=1", R"(rule 1 "open=a,open=b,error=1": "open" is given twice)"},
        {"Open=a,error=1",
         R"(rule 1 "Open=a,error=1": unknown key "Open" (the keys: request, open, reg_open, path, channel, nth, from, error))"},
        // Rules that can never match a request name or a path of their kind.
        {"request=nothing_*,error=31", R"(rule 1 "request=nothing_*,error=31": no request name matches "nothing_*")"},
        {"open=vcan0a*,error=2",
         R"(rule 1 "open=vcan0a*,error=2": "vcan0a*" can match no device path: each starts with \\.\ (channel=vcan0a* picks the device paths of a channel's instances))"},
        {"request=set_bitrate,path=\\\\.,error=2",
         R"(rule 1 "request=set_bitrate,path=\\.,error=2": "\\." can match no device path: each starts with \\.\)"},
        {"reg_open=HARDWARE\\x,error=5",
         R"(rule 1 "reg_open=HARDWARE\x,error=5": "HARDWARE\x" can match no registry path the library opens: the drivers' key under SOFTWARE\, or a registration's name)"},
        {"request=set_bitrate,channel=vcan0a,path=*,error=1",
         R"(rule 1 "request=set_bitrate,channel=vcan0a,path=*,error=1": channel= and path= are both given)"},
        {"channel=vcan0a,open=*,error=1", R"(rule 1 "channel=vcan0a,open=*,error=1": channel= goes with request= or alone)"},
        {" ; ;", "holds no rule"},
        {many, "holds more than 32 rules"},
        {std::string(4097, 'x'), "is longer than 4096 bytes"},
    };
    for (const auto& [text, expected] : cases) {
        faults::rule_set set;
        faults::message why;
        EXPECT_FALSE(faults::read_rules(text, &set, why)) << text;
        // The whole message is compared, so a change of wording, or a new key in the list of keys,
        // has to be made in the table above as well.
        EXPECT_EQ(why.view(), "CANIO_FAULTS " + expected) << text;
    }
}

// The fault table on the stand-in's virtual cards.
class Faults : public StandinTest {
protected:
    void SetUp() override {
        StandinTest::SetUp();
        standin::install_virtual_cards();
    }
    // Runs also when an ASSERT ended the test early, with a trace, a fault table or a replay
    // backend still in place; each would carry over into the next test. Tests that stop the faults
    // or the trace themselves come here too, so both stops must bear a second call.
    void TearDown() override {
        trace::stop();
        stop_faults();
        platform::use_backend(nullptr);
        StandinTest::TearDown();
    }
    // faults::stop(), and what it said.
    static std::string stop_faults() {
        ::testing::internal::CaptureStderr();
        // Stopping prints a line for each rule that answered no call. Capturing it keeps the test
        // output quiet and lets a test compare it; an empty string means that every rule answered
        // something.
        faults::stop();
        return ::testing::internal::GetCapturedStderr();
    }
    // The requests of `code` that reached the cards.
    static std::size_t reached(std::uint32_t code) {
        // The transcript holds what got through to the virtual cards, so a request the fault table
        // answered is not counted. It adds up until cleared, so a test that counts more than once
        // has to clear it in between.
        std::size_t n = 0;
        for (const standin::call& c : standin::transcript()) n += c.kind == standin::call::request && c.code == code;
        return n;
    }
};

// What each of a run of set_bitrate requests answered: 0 when it went
// through, else the error it failed with.
std::vector<std::uint32_t> bitrates(handle h, int count) {
    std::vector<std::uint32_t> seen;
    for (int i = 0; i < count; ++i) {
        // Filled anew each round, because the same buffer takes the answer and could come back
        // changed.
        std::uint32_t words[2] = {0, 0x1c};
        // Cleared first, so that an error left by an earlier call cannot pass for this one's.
        platform::native::set_last_error(0);
        const bool ok = platform::device_control(h, IOCTL_CANIO_SET_BITRATE, words, 8, words, 8);
        seen.push_back(ok ? 0 : platform::last_error());
    }
    return seen;
}

TEST_F(Faults, TheSecondSetBitrateOfTheHostFailsAsAHardwareError) {
    // Started before the table is built, so the rule sees the requests of the build and the open
    // as well. They do not use up its count, which only calls that match it move on.
    faults::start("request=IOCTL_CANIO_SET_BITRATE,nth=2,error=31");
    ASSERT_EQ(canio_build_channel_list(), CANIO_OK);
    // A copy, because opening fills in the entry, its handle among the rest.
    canio_channel_entry channel = *canio_get_channel(0);
    ASSERT_EQ(canio_open_channel(&channel, 0), CANIO_OK);
    EXPECT_EQ(canio_set_bitrate(channel.handle, 0, 0x1c), CANIO_OK);
    EXPECT_EQ(canio_set_bitrate(channel.handle, 0, 0x1c), CANIO_FAIL);
    // The library turns system error 31 into its own hardware error; the host does not see the
    // number itself.
    EXPECT_EQ(canio_get_last_error(), CANIO_ERR_HARDWARE);
    EXPECT_EQ(canio_set_bitrate(channel.handle, 0, 0x1c), CANIO_OK);
    canio_close_channel(&channel);
    EXPECT_EQ(reached(IOCTL_CANIO_SET_BITRATE), 2u);  // the answered one never reached the card
    EXPECT_EQ(stop_faults(), "");                    // the rule answered a call
}

TEST_F(Faults, EachRuleCountsTheCallsItMatchesAndTheFirstThatAnswersGivesTheError) {
    struct matching_case {
        const char* rules;
        std::vector<std::uint32_t> answers;
    };
    // The answers to four set_bitrate requests in a row on vcan0a.2. With three rules, call 2 is
    // the second for rules 1 and 2, and rule 1 comes first: 5. Rule 2 has counted that call
    // although it did not answer it, so call 3 is its third and it stays silent, and rule 3 gives
    // 87. Had it not counted, call 3 would have answered 21.
    const matching_case cases[] = {
        {"request=set_bitrate,nth=2,error=31", {0, 31, 0, 0}},
        {"request=set_bitrate,from=2,error=31", {0, 31, 31, 31}},
        {"request=set_bitrate,nth=every,error=ERROR_BUSY", {170, 170, 170, 170}},
        {"request=0x8000200c,error=21", {21, 21, 21, 21}},
        {"request=get_chip_param,error=21", {0, 0, 0, 0}},
        {"request=*,from=4,error=1117", {0, 0, 0, 1117}},
        // Each rule counts on its own: the second one's second call is the first one's too.
        {"request=set_bitrate,nth=2,error=5;request=set_bitrate,nth=2,error=21;request=set_bitrate,nth=3,error=87",
         {0, 5, 87, 0}},
        {"request=set_bitrate,path=*vcan0a*,nth=1,error=31", {31, 0, 0, 0}},
        {"request=set_bitrate,path=*vcan0b*,error=31", {0, 0, 0, 0}},
        {"request=set_bit?ate,nth=2,error=5;request=get_*,error=6", {0, 5, 0, 0}},
        {"request=set_bitrate,channel=VCAN0A,nth=1,error=31", {31, 0, 0, 0}},
        {"request=set_bitrate,channel=vcan0b,error=31", {0, 0, 0, 0}},
    };
    for (const matching_case& c : cases) {
        // Each start begins the counts at zero; without that, nth=2 would be used up by the case
        // before.
        faults::start(c.rules);
        standin::clear_transcript();
        // An open is no request: under "request=*,from=4" it is not counted, and the fourth
        // set_bitrate is the one that fails.
        const handle h = platform::open_device("\\\\.\\vcan0a.2");
        ASSERT_NE(h, invalid_handle) << c.rules;
        EXPECT_EQ(bitrates(h, 4), c.answers) << c.rules;
        platform::close_device(h);
        std::size_t passed = 0;
        for (std::uint32_t a : c.answers) passed += a == 0;
        // The zeros are the requests that went through, so this checks from the cards' side that
        // an answered request did not also reach the card.
        EXPECT_EQ(reached(IOCTL_CANIO_SET_BITRATE), passed) << c.rules;
        // What it says is dropped: the cases on vcan0b and get_chip_param match nothing here and
        // would be named.
        stop_faults();
    }
}

// Threads each on a channel of its own: each rule counts over the process,
// so the 150th set_bitrate of all is the one answered, whichever thread
// sends it, and from=101 answers the last 100.
TEST_F(Faults, RulesCountOverTheWholeProcessWhateverTheThreads) {
    faults::start("request=set_bitrate,nth=150,error=21;request=set_bitrate,from=101,error=31");
    const char* paths[] = {"\\\\.\\vcan0a.2", "\\\\.\\vcan0b.2", "\\\\.\\vcan1a.2", "\\\\.\\vcan1b.2"};
    // Given its full size before a thread starts. Each thread then writes its own element alone,
    // so no lock is needed.
    std::vector<std::vector<std::uint32_t>> seen(4);
    std::vector<std::thread> threads;
    // The index is taken by value because the loop moves on while the thread runs; the rest is
    // taken by reference and outlives the threads, which are joined below.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            const handle h = platform::open_device(paths[t]);
            seen[t] = bitrates(h, 50);
            platform::close_device(h);
        });
    // Joined before the answers are read; until then the threads may still be writing them.
    for (std::thread& t : threads) t.join();
    std::size_t by_nth = 0, by_from = 0;
    for (const auto& answers : seen)
        for (std::uint32_t a : answers) {
            by_nth += a == 21;
            by_from += a == 31;
        }
    EXPECT_EQ(by_nth, 1u);
    // Of the 4 * 50 = 200 requests, from=101 matches 101 to 200, which is 100. Number 150 goes to
    // the nth rule, listed first, which leaves 99; the 100 before them reach the cards.
    EXPECT_EQ(by_from, 99u);
    EXPECT_EQ(reached(IOCTL_CANIO_SET_BITRATE), 100u);
}

TEST_F(Faults, AnAnsweredRequestWritesNothingAndAnAnsweredOpenGivesTheInvalidHandle) {
    faults::start("request=get_chip_param,error=ERROR_IO_DEVICE;open=*vcan1a.*,error=ERROR_ACCESS_DENIED");
    const handle h = platform::open_device("\\\\.\\vcan0a.2");
    ASSERT_NE(h, invalid_handle);
    // Filled with a mark, so that a single byte written by the answered request would show.
    std::vector<std::uint8_t> out(20, 0xa5);
    // Starts at a value that is not 0, to show that the answer sets the count rather than leaving
    // it.
    std::uint32_t returned = 77;
    // Called on the backend itself, which hands back the returned count; the call used in
    // bitrates() takes no place for it.
    EXPECT_FALSE(platform::current_backend().device_control(h, IOCTL_CANIO_GET_CHIP_PARAM, out.data(), 20,
                                                            out.data(), 20, &returned));
    EXPECT_EQ(platform::last_error(), platform::error_io_device);
    EXPECT_EQ(returned, 0u);
    EXPECT_EQ(out, std::vector<std::uint8_t>(20, 0xa5));
    platform::close_device(h);

    // The rule says vcan1a and the path VCAN1A: paths are matched in any case.
    EXPECT_EQ(platform::open_device("\\\\.\\VCAN1A.2"), invalid_handle);
    EXPECT_EQ(platform::last_error(), platform::error_access_denied);
    for (const standin::call& c : standin::transcript()) EXPECT_EQ(c.path.find("vcan1a"), std::string::npos) << c.path;

    // The channel looks held by another program: every instance refuses.
    ASSERT_EQ(canio_build_channel_list(), CANIO_OK);
    std::int32_t count = 0;
    while (canio_get_channel(count)) ++count;
    // The build still succeeds, but a channel whose device cannot be opened is left out of the
    // table.
    EXPECT_EQ(canio_find_channel_by_name(canio_get_channel(0), count, "vcan1a"), -1);
    const std::int32_t other = canio_find_channel_by_name(canio_get_channel(0), count, "vcan1b");
    ASSERT_GE(other, 0);
    canio_channel_entry channel = *canio_get_channel(other);
    // No entry for vcan1a exists to be opened, so its neighbour's is copied and renamed. Both
    // names have six letters, and sizeof counts the ending null, so nothing of the old name is
    // left.
    std::memcpy(channel.channel_name, "vcan1a", sizeof "vcan1a");
    EXPECT_EQ(canio_open_channel(&channel, 0), CANIO_FAIL);
    EXPECT_EQ(canio_get_last_error(), CANIO_ERR_ACCESS_DENIED);
    // The path left in the entry is that of instance 127: the open went on through the instances
    // after a refusal instead of giving up at the first.
    EXPECT_STREQ(channel.device_path, "\\\\.\\vcan1a.127");
    canio_deallocate();
}

TEST_F(Faults, TheInfoDeviceOfCard1IsMissing) {
    // A path without wildcards picks this one device, so the info device of card 0 still opens.
    faults::start("open=\\\\.\\vcan1.info,error=ERROR_FILE_NOT_FOUND");
    ASSERT_EQ(canio_build_channel_list(), CANIO_OK);
    std::vector<std::string> names;
    for (int i = 0; canio_get_channel(i); ++i) names.push_back(canio_get_channel(i)->channel_name);
    // Without its info device card 1 is passed over with both its channels, and the build does not
    // fail for it.
    EXPECT_EQ(names, (std::vector<std::string>{"vcan0a", "vcan0b"}));
    canio_deallocate();
}

TEST_F(Faults, ARegistryOpenIsAnsweredWithItsError) {
    // The pattern is in small letters and the key ends in Drivers: registry paths are matched in
    // any case too.
    faults::start("reg_open=*\\drivers,error=ERROR_ACCESS_DENIED");
    EXPECT_EQ(canio_build_channel_list(), CANIO_FAIL);
    EXPECT_EQ(canio_is_channel_list_built(), 0);
    platform::native::set_last_error(0);
    // A value that no open gave, to show below that an answered open leaves the key unwritten.
    platform::reg_key key = 99;
    // Registry calls hand back their error as the result, so the injected one is looked for there
    // and not in the last error.
    EXPECT_EQ(platform::reg_open(platform::reg_root, "SOFTWARE\\ZELKOR AB\\CANDriver 1.0\\Drivers", &key),
              platform::error_access_denied);
    EXPECT_EQ(key, 99u);
    EXPECT_EQ(platform::last_error(), 0u);  // a registry call leaves the last error alone
}

TEST_F(Faults, ARuleThatCannotBeReadIsNamedOnceAndThenNoCallReachesTheSystem) {
    // The first rule is good, but one bad rule spoils the whole table: running with half the
    // faults asked for would look like a pass. Nothing is printed yet; the message comes with the
    // first call, inside the capture that begins below.
    faults::start("request=set_bitrate,nth=2,error=31;open=*,error=nope");
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(canio_build_channel_list(), CANIO_FAIL);
    EXPECT_EQ(canio_get_last_error(), CANIO_ERR_HARDWARE);
    EXPECT_EQ(platform::open_device("\\\\.\\vcan0a.2"), invalid_handle);
    // The error is the one replay gives on a mismatch, 31, which the library reports as a hardware
    // error above.
    EXPECT_EQ(platform::last_error(), replay::mismatch_error);
    std::uint32_t word = 0;
    // The handle is made up, as no open can give one here; the call is refused before it would
    // matter.
    EXPECT_FALSE(platform::device_control(0x7c, IOCTL_CANIO_SET_BITRATE, &word, 4, &word, 4));
    EXPECT_EQ(platform::last_error(), replay::mismatch_error);
    platform::reg_key key = 0;
    EXPECT_EQ(platform::reg_open(platform::reg_root, "SOFTWARE", &key), replay::mismatch_error);
    // The tick has no way to report a failure, so it answers 0.
    EXPECT_EQ(platform::tick(), 0u);
    // Compared whole after a build, an open, a request, a registry open and a tick, so a message
    // repeated by one of them would fail here.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "canio faults: CANIO_FAULTS rule 2 \"open=*,error=nope\": error \"nope\" is neither a number nor the "
              "name of a system error (ERROR_GEN_FAILURE); no call reaches the system: each fails with error 31 "
              "(ERROR_GEN_FAILURE)\n");
    EXPECT_TRUE(standin::transcript().empty());
    EXPECT_EQ(stop_faults(), "");  // said once
}

#if !defined(_WIN32)
// A host that started with its standard error closed may hold a file of its
// own on descriptor 2 by the first call: the messages of the faults and of
// replay, which started before, go nowhere rather than into that file.
TEST_F(Faults, AStandardErrorClosedAtTheStartGetsNoMessageLater) {
    // The test runner's own standard error, kept aside to be put back below. From the close to the
    // dup2 no ASSERT may be used, since leaving early would cost the tests after this one their
    // standard error.
    const int kept = dup(2);
    ASSERT_GE(kept, 0);
    // Closed before both starts, because what counts is whether descriptor 2 was open when they
    // ran.
    close(2);
    faults::start("open=*,error=nope");
    // No such recording exists, so replay has something to complain of, as the faults have with
    // their bad rule.
    const platform::backend* replayed = replay::start("/nonexistent/canio-recording.jsonl");
    char name[] = "/tmp/canio-host-data-XXXXXX";
    // A new file takes the lowest free descriptor, which is 2 now; the check on data below makes
    // sure of it, as otherwise the test would show nothing.
    const int data = mkstemp(name);
    EXPECT_EQ(platform::open_device("\\\\.\\vcan0a.2"), invalid_handle);
    EXPECT_EQ(replayed->open_device("\\\\.\\vcan0a.2"), invalid_handle);
    // Both are ended while the file still holds descriptor 2, so their closing messages are put to
    // the test as well.
    replay::finish();
    faults::stop();
    struct stat st{};
    // Size and result are taken before the descriptor is closed and checked once the standard
    // error is back.
    const int stat_result = fstat(data, &st);
    close(data);
    dup2(kept, 2);
    close(kept);
    unlink(name);
    EXPECT_EQ(data, 2) << "the host's file took the standard error's number";
    EXPECT_EQ(stat_result, 0);
    EXPECT_EQ(st.st_size, 0) << "a message landed in the host's file";
}
#endif

TEST_F(Faults, ARuleThatAnsweredNoCallIsNamedAtTheEnd) {
    // One rule of each sort: the first matches no call, the second matches 3 but waits for a
    // fifth, and the third answers the open of vcan0a.2 and so is not named.
    faults::start("open=\\\\.\\vcan9.info,error=2;request=set_bitrate,nth=5,error=31;open=*vcan0a.2,error=5");
    // Instance 3, so that the third rule, for instance 2, lets this open through.
    const handle h = platform::open_device("\\\\.\\vcan0a.3");
    bitrates(h, 3);
    platform::close_device(h);
    EXPECT_EQ(platform::open_device("\\\\.\\vcan0a.2"), invalid_handle);
    EXPECT_EQ(stop_faults(), "canio faults: rule 1 \"open=\\\\.\\vcan9.info,error=2\" answered no call (it matched 0)\n"
                             "canio faults: rule 2 \"request=set_bitrate,nth=5,error=31\" answered no call (it matched "
                             "3)\n");
}

// The trace marks what the fault table answered, and replay serves the
// recording as it was, the answered failure among it.
TEST_F(Faults, TheTraceMarksAnInjectedAnswerAndReplayServesItAsRecorded) {
    const trace_path file;
    faults::start("request=set_bitrate,nth=2,error=31;open=*vcan0a.3,error=5");
    ASSERT_TRUE(trace::start(file.c_str()));
    EXPECT_EQ(platform::open_device("\\\\.\\vcan0a.3"), invalid_handle);
    const handle h = platform::open_device("\\\\.\\vcan0a.2");
    EXPECT_EQ(bitrates(h, 2), (std::vector<std::uint32_t>{0, 31}));
    platform::close_device(h);
    // Stopped before the file is read below, so that the recording is complete.
    trace::stop();
    stop_faults();

    std::vector<std::string> marked;
    for (const std::string& line : file.lines())
        if (line.find("\"injected\"") != std::string::npos) marked.push_back(line);
    // The failed open and the second set_bitrate; calls that went through carry no mark.
    ASSERT_EQ(marked.size(), 2u);
    // The handle is the invalid one, all bits set, and the backslashes of the path are doubled
    // because the line is JSON.
    EXPECT_NE(marked[0].find(R"({"op":"open","outside":true,"path":"\\\\.\\vcan0a.3","handle":"0xffffffffffffffff","injected":true,"last_error":5})"),
              std::string::npos)
        << marked[0];
    EXPECT_NE(marked[1].find(R"("ok":false,"returned":0,"one_buffer":true,"out":[],"injected":true,)"), std::string::npos) << marked[1];
    EXPECT_NE(marked[1].find(R"("last_error":31})"), std::string::npos) << marked[1];

    // Cleared so that the empty transcript at the end speaks for the replay alone.
    standin::clear_transcript();
    // The faults are stopped by now, so the two failures below can only come from the recording.
    // The calls are made in the order they were recorded.
    platform::use_backend(replay::start(file.c_str()));
    EXPECT_EQ(platform::open_device("\\\\.\\vcan0a.3"), invalid_handle);
    EXPECT_EQ(platform::last_error(), platform::error_access_denied);
    const handle replayed = platform::open_device("\\\\.\\vcan0a.2");
    EXPECT_EQ(bitrates(replayed, 2), (std::vector<std::uint32_t>{0, 31}));
    platform::close_device(replayed);
    ::testing::internal::CaptureStderr();
    replay::finish();
    // No mismatch and nothing left over: each recorded call, the injected ones included, was asked
    // for again and served.
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("first mismatch: none; 0 ops left unused"),
              std::string::npos);
    EXPECT_TRUE(standin::transcript().empty());
}

}  // namespace
}  // namespace canio::test
