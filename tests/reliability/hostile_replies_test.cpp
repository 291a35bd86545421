// Hostile replies across every export that reads one: each row calls one
// export with its caller buffer between guard bytes, under replies that no
// sound driver gives, and states the result and the buffer after the call.
// The three replies every row meets:
//   letters  completes, every byte 'A': texts without an end, counts,
//            lengths and statuses all 0x41414141 (or 0x4141);
//   ones     completes, every byte 0xFF: lengths and statuses of -1;
//   failed   fails with error 31, yet the driver wrote letters anyway.
// Rows add replies of their own where a field decides more than that.
#include <climits>
#include <functional>

#include "support/channel_table.h"
#include "info/debug_strings.h"
#include "support/card_list.h"
#include "support/channel_test.h"
#include "support/bytes_assert.h"
#include "support/request_codes.h"

namespace canio::test {
namespace {

constexpr std::uint8_t U = 0xEE;  // what guarded() fills the caller's buffer with

bytes fill(std::size_t n, std::uint8_t v) { return bytes(n, v); }
bytes A(std::size_t n) { return fill(n, 'A'); }
bytes F(std::size_t n) { return fill(n, 0xFF); }
bytes Z(std::size_t n) { return fill(n, 0); }
bytes same(std::size_t n) { return fill(n, U); }
bytes operator+(bytes a, const bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Every byte `v`, 4112 bytes: the largest request the exports send.
buffer every(std::uint8_t v) { return filled(4112, v); }

const standin::reply letters{0, every('A')};
const standin::reply ones{0, every(0xFF)};
const standin::reply failed{31, every('A')};  // ERROR_GEN_FAILURE, translated 203
standin::reply letters_with(std::size_t offset, std::uint32_t word) { return {0, every('A').u32(offset, word)}; }

struct outcome {
    standin::reply reply;
    std::int64_t result;
    bytes after;  // the caller's buffer after the call; empty: only the guards are checked
};

struct row {
    const char* what;
    std::size_t room;  // bytes of the caller's buffer
    std::function<std::int64_t(canio_handle, char*)> call;
    std::vector<outcome> outcomes;
};

std::int64_t as_words(canio_status s) { return s; }

const std::vector<row>& rows() {
    static const std::vector<row> all = {
        {"canio_get_card_info_2", 240,
         [](canio_handle h, char* b) { return as_words(canio_get_card_info_2(h, reinterpret_cast<canio_card_info_2*>(b))); },
         {{letters, CANIO_OK, A(32) + A(31) + Z(1) + A(16) + Z(160)},
          {ones, CANIO_OK, F(32) + F(31) + Z(1) + F(16) + Z(160)},
          {failed, CANIO_FAIL, Z(240)}}},
        // Half the byte size in characters, the last byte always zero; the
        // stand-in's code page shows U+4141 and U+FFFF as '?'.
        {"canio_get_card_devdescr", 8, [](canio_handle h, char* b) { return as_words(canio_get_card_devdescr(h, b, 8)); },
         {{letters, CANIO_OK, bytes{'?', '?', '?', 0} + same(3) + Z(1)},
          {ones, CANIO_OK, bytes{'?', '?', '?', 0} + same(3) + Z(1)},
          {failed, CANIO_ERR_HARDWARE, same(8)}}},
        {"canio_get_channel_status", 4,
         [](canio_handle h, char* b) { return as_words(canio_get_channel_status(h, reinterpret_cast<std::uint32_t*>(b))); },
         {{letters, CANIO_OK, A(4)}, {ones, CANIO_OK, F(4)}, {failed, CANIO_FAIL, same(4)}}},
        // Flags 0x41414141 carry only the last value's bit (0x40).
        {"canio_get_channel_quality", 20,
         [](canio_handle h, char* b) {
             auto* w = reinterpret_cast<std::uint32_t*>(b);
             return as_words(canio_get_channel_quality(h, w, w + 1, w + 2, w + 3, w + 4));
         },
         {{letters, CANIO_ERR_NOT_IMPLEMENTED, same(16) + A(4)},
          {ones, CANIO_OK, F(20)},
          {failed, CANIO_ERR_INTERNAL, same(20)}}},
        {"canio_get_device_name", 32, [](canio_handle h, char* b) { return as_words(canio_get_device_name(h, b, 32)); },
         {{letters, CANIO_OK, A(32)}, {ones, CANIO_OK, F(32)}, {failed, CANIO_FAIL, same(32)}}},
        {"canio_get_fw_capabilities", 128,
         [](canio_handle h, char* b) { return as_words(canio_get_fw_capabilities(h, b)); },
         {{letters, CANIO_OK, A(128)}, {ones, CANIO_OK, F(128)}, {failed, CANIO_FAIL, Z(128)}}},
        // The request travels in 128 bytes; a smaller caller's buffer gets
        // only its own size back, a larger one no more than 128.
        {"canio_get_misc_info size 4", 4,
         [](canio_handle h, char* b) { return as_words(canio_get_misc_info(h, 0, b, 4)); },
         {{letters, CANIO_OK, A(4)}, {ones, CANIO_OK, F(4)}, {failed, CANIO_ERR_HARDWARE, A(4)}}},
        {"canio_get_misc_info size 200", 200,
         [](canio_handle h, char* b) { return as_words(canio_get_misc_info(h, 0, b, 200)); },
         {{letters, CANIO_OK, A(128) + same(72)}, {failed, CANIO_ERR_HARDWARE, A(128) + same(72)}}},
        {"canio_read_user_param len 200", 200,
         [](canio_handle h, char* b) { return as_words(canio_read_user_param(h, 1, 2, b, 200)); },
         {{letters, CANIO_ERR_NOT_IMPLEMENTED, same(200)},
          {ones, CANIO_ERR_NOT_IMPLEMENTED, same(200)},
          {failed, CANIO_ERR_NOT_IMPLEMENTED, same(200)},
          {letters_with(8, 0), CANIO_OK, A(128) + same(72)}}},
        // Piece counts above 22 are taken as 22; one byte stays for the end.
        {"canio_get_extinfo_str len 10", 10,
         [](canio_handle h, char* b) { return as_words(canio_get_extinfo_str(h, 1, b, 10)); },
         {{letters, CANIO_OK, A(9) + Z(1)}, {ones, CANIO_OK, F(9) + Z(1)}, {failed, CANIO_ERR_HARDWARE, Z(1) + same(9)}}},
        {"canio_get_extinfo_str len 20000", 20000,
         [](canio_handle h, char* b) { return as_words(canio_get_extinfo_str(h, 2, b, 20000)); },
         {{letters, CANIO_OK, A(500 * 22) + Z(1) + same(20000 - 500 * 22 - 1)}}},
        {"canio_get_remote_info", 4,
         [](canio_handle h, char* b) { return as_words(canio_get_remote_info(h, 1, reinterpret_cast<std::uint32_t*>(b), 4)); },
         {{letters, CANIO_ERR_INTERNAL, same(4)}, {ones, CANIO_ERR_INTERNAL, same(4)}, {failed, CANIO_ERR_HARDWARE, same(4)}}},
        {"canio_read_clock", 4,
         [](canio_handle h, char* b) { return as_words(canio_read_clock(h, reinterpret_cast<std::uint32_t*>(b))); },
         {{letters, CANIO_OK, A(4)}, {ones, CANIO_OK, F(4)}, {failed, CANIO_FAIL, same(4)}}},
        {"canio_tx_interval", 4,
         [](canio_handle h, char* b) { return as_words(canio_tx_interval(h, reinterpret_cast<std::uint32_t*>(b))); },
         {{letters, CANIO_OK, A(4)}, {ones, CANIO_OK, F(4)}, {failed, CANIO_FAIL, same(4)}}},
        {"canio_get_rx_queue_level", 0, [](canio_handle h, char*) -> std::int64_t { return canio_get_rx_queue_level(h); },
         {{letters, 0x41414141, {}}, {ones, -1, {}}, {failed, -1, {}}}},
        {"canio_map_rx_queue", 0,
         [](canio_handle h, char*) { return static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(canio_map_rx_queue(h))); },
         {{letters, 0x4141414141414141, {}}, {ones, -1, {}}, {failed, 0, {}}}},
        {"canio_read_treflist size 300", 300,
         [](canio_handle h, char* b) { return as_words(canio_read_treflist(h, b, 300)); },
         {{letters, CANIO_OK, A(256) + same(44)}, {ones, CANIO_OK, F(256) + same(44)}, {failed, CANIO_ERR_HARDWARE, same(300)}}},
        // Written whatever the outcome.
        {"canio_self_test", 4,
         [](canio_handle h, char* b) { return as_words(canio_self_test(h, reinterpret_cast<std::uint32_t*>(b))); },
         {{letters, CANIO_OK, A(4)}, {ones, CANIO_OK, F(4)}, {failed, CANIO_FAIL, A(4)}}},
        {"canio_ping_get_latest", 8,
         [](canio_handle h, char* b) {
             auto* w = reinterpret_cast<std::uint32_t*>(b);
             return as_words(canio_ping_get_latest(h, w, w + 1));
         },
         {{letters, CANIO_OK, A(8)}, {failed, CANIO_FAIL, A(8)}}},
        {"canio_get_transceiver_mode", 8,
         [](canio_handle h, char* b) {
             auto* w = reinterpret_cast<std::uint32_t*>(b);
             return as_words(canio_get_transceiver_mode(h, w, w + 1));
         },
         {{letters, CANIO_OK, A(8)}, {failed, CANIO_FAIL, A(8)}}},
        {"canio_usb_throttle_ex mode 1", 4,
         [](canio_handle h, char* b) { return as_words(canio_usb_throttle_ex(h, reinterpret_cast<std::uint32_t*>(b), 1)); },
         {{letters, CANIO_OK, A(4)}, {ones, CANIO_OK, F(4)}, {failed, CANIO_FAIL, same(4)}}},
        {"canio_get_chip_param", 20,
         [](canio_handle h, char* b) {
             auto* w = reinterpret_cast<std::uint32_t*>(b);
             return as_words(canio_get_chip_param(h, w, w + 1, w + 2, w + 3, w + 4));
         },
         {{letters, CANIO_OK, A(20)}, {failed, CANIO_FAIL, same(20)}}},
        {"canio_get_output_mode", 4,
         [](canio_handle h, char* b) { return as_words(canio_get_output_mode(h, reinterpret_cast<std::uint32_t*>(b))); },
         {{letters, CANIO_OK, A(4)}, {failed, CANIO_FAIL, same(4)}}},
        // Only the reply's status word counts; a failed request is not reported.
        {"canio_set_open_mode", sizeof(canio_channel_entry),
         [](canio_handle h, char* b) {
             canio_channel_entry record{};
             record.handle = h;
             std::memcpy(b, &record, sizeof record);
             return as_words(canio_set_open_mode(reinterpret_cast<canio_channel_entry*>(b), 7));
         },
         {{letters, CANIO_FAIL, {}}, {ones, CANIO_FAIL, {}}, {failed, CANIO_OK, {}}, {letters_with(12, 0), CANIO_OK, {}}}},
        {"canio_objbuf_allocate", 0, [](canio_handle h, char*) -> std::int64_t { return canio_objbuf_allocate(h, 1); },
         {{letters, 0x41414141, {}}, {ones, -1, {}}, {failed, -1, {}}}},
        // Cleared on every completed request, filled only on status 0.
        {"canio_get_pin_info size 32", 32,
         [](canio_handle h, char* b) { return as_words(canio_get_pin_info(h, 1, 2, b, 32)); },
         {{letters, CANIO_ERR_INTERNAL, Z(32)},
          {ones, CANIO_ERR_IO_FAIL, Z(32)},
          {failed, CANIO_ERR_HARDWARE, same(32)},
          {letters_with(4, 0), CANIO_OK, A(20) + Z(12)}}},
        {"canio_pin_set_digital", 0, [](canio_handle h, char*) { return as_words(canio_pin_set_digital(h, 1, 2)); },
         {{letters, CANIO_ERR_INTERNAL, {}}, {ones, CANIO_ERR_IO_FAIL, {}}, {failed, CANIO_ERR_HARDWARE, {}}}},
        // The answer word of sub-command 6 goes to the first four bytes, and
        // only on script status 0.
        {"canio_script_control sub-command 6", 4,
         [](canio_handle h, char* b) { return as_words(canio_script_control(h, 1, 6, 2, 3, 4, b, 4, 0)); },
         {{letters, CANIO_ERR_SCRIPT_GENERIC, same(4)},
          {ones, CANIO_ERR_SCRIPT_GENERIC, same(4)},
          {failed, CANIO_ERR_HARDWARE, same(4)},
          {letters_with(12, 0), CANIO_OK, A(4)}}},
        {"canio_script_set_envvar", 0, [](canio_handle h, char*) { return as_words(canio_script_set_envvar(h, 1, nullptr, 0)); },
         {{letters, CANIO_ERR_SCRIPT_GENERIC, {}}, {ones, CANIO_ERR_SCRIPT_GENERIC, {}}, {failed, CANIO_ERR_HARDWARE, {}}}},
        {"canio_script_get_envvar from 4092", 4,
         [](canio_handle h, char* b) { return as_words(canio_script_get_envvar(h, 1, b, 4092, 4)); },
         {{letters, CANIO_ERR_SCRIPT_GENERIC, same(4)},
          {ones, CANIO_ERR_SCRIPT_GENERIC, same(4)},
          {failed, CANIO_ERR_HARDWARE, same(4)},
          {letters_with(4108, 0), CANIO_OK, A(4)}}},
        // A returned length that is negative or beyond the caller's copies
        // no more than the caller's length, and never a negative count.
        {"canio_envvar_get_info length 10", 10,
         [](canio_handle h, char* b) { return as_words(canio_envvar_get_info(h, 1, 2, 3, b, 10)); },
         {{letters, CANIO_ERR_SCRIPT_GENERIC, same(10)},
          {failed, CANIO_ERR_HARDWARE, same(10)},
          {{0, every('A').u32(40, 0).u32(36, 0xFFFFFFFF)}, CANIO_OK, same(10)},
          {{0, every('A').u32(40, 0).u32(36, 0x80000000)}, CANIO_OK, same(10)},
          {{0, every('A').u32(40, 0).u32(36, 1000)}, CANIO_OK, A(10)},
          {{0, every('A').u32(40, 0).u32(36, 4)}, CANIO_OK, A(4) + same(6)}}},
        // The caller's buffer is the request: the reply lands in it anyway.
        {"canio_check_queue_status", 8, [](canio_handle h, char* b) { return as_words(canio_check_queue_status(h, b)); },
         {{letters, CANIO_OK, A(8)}, {failed, CANIO_FAIL, A(8)}}},
    };
    return all;
}

class HostileReplies : public OpenedChannel {};

TEST_F(HostileReplies, EveryExportThatReadsAReplyStaysInsideItsBuffers) {
    const std::int64_t live = standin::live_allocations();
    for (const row& r : rows()) {
        for (const outcome& o : r.outcomes) {
            SCOPED_TRACE(std::string(r.what) + ", reply error " + std::to_string(o.reply.error) + " byte " +
                         std::to_string(o.reply.data[20]));
            answer(o.reply);
            guarded caller(r.room, U);
            EXPECT_EQ(r.call(h, caller.data()), o.result);
            EXPECT_TRUE(caller.guards_intact());
            if (!o.after.empty()) {
                EXPECT_BYTES(o.after, caller.inside());
            }
            EXPECT_EQ(standin::live_allocations(), live);
        }
    }
}

// Discovery and the table under counts and texts no card should report.
class HostileCards : public StandinTest {
protected:
    strings channel_names() const {
        strings names;
        for (const canio_channel_node* c = lists().channels; c; c = c->next) names.push_back(c->name);
        return names;
    }
};

TEST_F(HostileCards, ChannelCountsFromZeroToBeyondTheLettersAndATableOfAtMost64) {
    struct count_case {
        std::int32_t count;
        std::size_t listed;
    };
    // Letters run from 'a' (97) to code 255: 159 channels at most.
    for (const count_case c : {count_case{0, 0}, {-1, 0}, {INT_MIN, 0}, {1, 1}, {1000, 159}, {INT_MAX, 159}}) {
        SCOPED_TRACE(c.count);
        standin::reset();
        reset_library_state();
        register_driver("pdeva", 1, 1);
        add_card("pdeva0", c.count);
        for (int letter = 0; letter < 159; ++letter) add_instance("pdeva0" + std::string(1, static_cast<char>(97 + letter)), 2);
        ASSERT_EQ(canio_build_channel_list(), CANIO_OK);
        EXPECT_EQ(canio_is_channel_list_built(), 1);
        const strings names = channel_names();
        EXPECT_EQ(names.size(), c.listed);
        if (!names.empty()) {
            EXPECT_EQ(static_cast<unsigned char>(names.back().back()), 96 + c.listed);
        }
        EXPECT_EQ(channel_table().count, static_cast<std::int32_t>(std::min<std::size_t>(c.listed, 64)));
        EXPECT_EQ(canio_get_channel(64), nullptr);
        EXPECT_EQ(standin::open_handles(), 0u);
    }
}

TEST_F(HostileCards, ACardInfoReplyShorterThanItsCountListsTheCardWithoutChannels) {
    register_driver("pdeva", 1, 1);
    // 68 bytes: the reply ends where the channel count would begin.
    standin::add_device("\\\\.\\pdeva0.info").on(IOCTL_CANIO_GET_CARD_INFO, standin::reply{0, filled(68, 'A')});
    EXPECT_EQ(canioBuildChannelListEx(), CANIO_OK);
    ASSERT_NE(lists().cards, nullptr);
    EXPECT_STREQ(lists().cards->name, "pdeva0");
    EXPECT_EQ(lists().channels, nullptr);
}

TEST_F(HostileCards, ARefreshWhoseEveryReplyIsLettersKeepsTheRecordsTextsInTheirFields) {
    register_driver("pdeva", 1, 1);
    add_card("pdeva0", 1);
    add_instance("pdeva0a", 2, {filled(376, 'A'), filled(320, 'A'), filled(24, 'A'), filled(24, 'A')});
    ASSERT_EQ(canio_build_channel_list(), CANIO_OK);
    const canio_channel_entry* r = canio_get_channel(0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(std::string(r->status_text), std::string(31, 'A'));
    EXPECT_EQ(std::string(r->card_text), std::string(31, 'A'));
    EXPECT_EQ(r->status_bit0, 1u);  // 0x41: bits 0 and 6
    EXPECT_EQ(r->status_bit1 + r->status_bit2 + r->status_bit3, 0u);
    EXPECT_EQ(r->chip2_w8, 0x41414141u);
}

// Subkey names that cannot be read: one too long for the buffer is passed
// over; any other error ends the walk, since every later index of a key
// that can no longer be read fails alike.
TEST_F(HostileCards, ASubkeyWalkErrorSkipsALongNameAndEndsAtAnyOther) {
    const std::string drivers = driver_registry_path;
    for (std::uint32_t error : {234u, 1018u, 6u}) {
        SCOPED_TRACE(error);
        standin::reset();
        reset_library_state();
        for (const char* base : {"pdeva", "pdevb", "pdevc"}) {
            register_driver(base, 1, 1);
            add_card(std::string(base) + "0", 1);
        }
        standin::reg_fail_enum(drivers, 1, error);
        EXPECT_EQ(canioBuildChannelListEx(), CANIO_OK);
        EXPECT_EQ(channel_names(), error == 234 ? strings({"pdeva0a", "pdevc0a"}) : strings({"pdeva0a"}));
    }
}

class HostileWalks : public StandinTest {
protected:
    static constexpr std::uint32_t get_string = IOCTL_CANIO_GET_DEBUG_STRING;
    static constexpr std::uint32_t get_strings = IOCTL_CANIO_GET_DEBUG_STRINGS;
    static constexpr std::uint32_t get_app_info = IOCTL_CANIO_GET_APP_INFO;
};

inline reset_hook debug_string_reset{&reset_debug_string};

TEST_F(HostileWalks, DebugTextsThatFillTheirRoomEndInsideTheCallersBuffer) {
    set_cards({"pdeva0", "pdevb0"});
    for (const char* card : {"pdeva0", "pdevb0"})
        standin::add_device(info_path(card)).on(get_string, letters).on(get_strings, letters);
    const char* one = canio_get_debug_string();
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(std::string(one), std::string(80, 'A'));

    // Each reply fills the room it was given and is cut by one byte, so
    // the two texts take size - 1 characters between them.
    for (std::size_t size : {1u, 2u, 3u, 40u}) {
        SCOPED_TRACE(size);
        guarded caller(size, U);
        EXPECT_EQ(canio_get_debug_strings(caller.data(), size), CANIO_OK);
        EXPECT_TRUE(caller.guards_intact());
        EXPECT_EQ(caller.text(), std::string(size - 1, 'A'));
    }

    // A failed request that still wrote its room adds nothing.
    for (const char* card : {"pdeva0", "pdevb0"}) standin::add_device(info_path(card)).on(get_strings, failed);
    guarded caller(16, U);
    EXPECT_EQ(canio_get_debug_strings(caller.data(), 16), CANIO_OK);
    EXPECT_TRUE(caller.guards_intact());
    EXPECT_EQ(caller.text(), "");
    EXPECT_EQ(standin::open_handles(), 0u);
}

TEST_F(HostileWalks, AnApplicationReportOfLettersGivesOneCutNameWithOneEntry) {
    set_cards({"pdeva0", "pdevb0"});
    // Three reports of letters, then the end; the second card fails its
    // first request after writing letters.
    standin::add_device(info_path("pdeva0")).on(get_app_info, [](const standin::request& r) {
        return word_at(r.in, 0) < 3 ? letters : standin::reply{18, {}};
    });
    standin::add_device(info_path("pdevb0")).on(get_app_info, failed);
    const std::int64_t live = standin::live_allocations();
    canio_app_info* list = canio_build_app_info_list();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(std::string(list->name), std::string(64, 'A'));
    EXPECT_EQ(list->next, nullptr);
    ASSERT_NE(list->first, nullptr);
    EXPECT_EQ(list->first, list->last);
    EXPECT_EQ(list->first->word_88, 0x41414141u);
    EXPECT_EQ(standin::live_allocations() - live, 2);
    canio_delete_app_info_list(list);
    EXPECT_EQ(standin::live_allocations(), live);
    EXPECT_EQ(standin::open_handles(), 0u);
}

}  // namespace
}  // namespace canio::test
