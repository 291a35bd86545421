// The system-call budget of every export: the exact opens, requests (by code,
// in order) and closes one call makes, from the stand-in's transcript, and
// the heap allocations it makes. An extra call fails a row, and so does a
// missing one: the counts and the codes are exact, not bounds.
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "canio.h"
#include "support/channel_table.h"
#include "discovery/discovery.h"
#include "platform/platform.h"
#include "support/standin_test.h"
#include "support/request_codes.h"

namespace canio::test {
namespace {

using codes = std::vector<std::uint32_t>;

// Each row lists the leading fields and leaves the rest at zero, so {} means no system call and no
// heap block. For example {3, {code}, 1, 4, 4} expects three opens, one request, one close and
// four blocks obtained, all four still held on return.
struct budget {
    // Counts attempts, including opens that fail, while a close can follow only an open that
    // succeeded. That is why the two differ in rows with absent cards or instances in use: 640
    // opens and no close when no card answers.
    int opens = 0;
    codes requests;
    int closes = 0;
    std::uint64_t allocations = 0;  // heap blocks obtained during the call
    // Signed, because it is a difference of live counts: a call that frees blocks obtained by the
    // scene goes below zero. The deallocate row expects -3, for the one card node and two channel
    // nodes of a one-card table.
    std::int64_t kept = 0;          // of those, still held when it returns
};

// One call to measure, with what must exist before it. The functions are only stored when the
// table is built; the fixture runs scene and then call for each test, so what the scene does is
// not charged to the row.
struct budget_row {
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char* name;
    std::function<void()> scene;  // what the stand-in and the library hold before the call
    std::function<void()> call;
    budget expected;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter. Without it a
// failure would show the raw bytes of the row instead of its name.
void PrintTo(const budget_row& row, std::ostream* os) { *os << row.name; }

// Two instances of one channel, opened before every row: requests on them
// complete and leave the buffer as it was sent.
const std::string channel = "\\\\.\\pdeva0a.2";
// Serves the exports that take two handles. A scene can make this instance fail while the first
// one keeps answering.
const std::string second = "\\\\.\\pdeva0a.3";
// Both handles are globals that SetUp assigns before each test. The lambdas in the table read them
// when they run, not when the table is built, so they see the handles of the current test.
canio_handle h = CANIO_INVALID_HANDLE;
canio_handle h2 = CANIO_INVALID_HANDLE;

// A default reply carries no error and no data, so the request completes and its buffer stays as
// it was.
standin::reply as_sent(const standin::request&) { return {}; }

// The scene of rows that need no more than the two opened instances.
void nothing() {}

// Takes its first list by value, so it appends to its own copy and the caller's list stays
// unchanged. Joining one code with two updates gives 1 + 2 * 4 = 9 codes.
codes join(codes first, const codes& then) {
    first.insert(first.end(), then.begin(), then.end());
    return first;
}

// Repeats the whole pattern in turn, not each code by itself, because the budgets compare order:
// two updates are the four codes, then the same four again. Zero times gives an empty list.
codes repeat(const codes& pattern, int times) {
    codes all;
    for (int i = 0; i < times; ++i) all.insert(all.end(), pattern.begin(), pattern.end());
    return all;
}

// The four requests of an information update, in order.
const codes update = {IOCTL_CANIO_GET_CARD_INFO, IOCTL_CANIO_GET_CHANNEL_STATUS, IOCTL_CANIO_GET_CHIP_PARAM, IOCTL_CANIO_GET_CHIP_PARAM_2};

// A record of the opened channel, as canio_open_channel leaves it.
canio_channel_entry record_of(canio_handle handle) {
    // A record fresh from record_named has no opened instance, and the rows that use one as it is
    // expect no request and no close. Setting the handle and the open flag makes it usable for the
    // calls that send requests.
    canio_channel_entry r = record_named("pdeva0a");
    r.handle = handle;
    r.is_open = 1;
    return r;
}

// Driver pdevb with `cards` cards of two channels each, every channel's
// instance 2 answering; the first table build has run.
void built_table(int cards) {
    // The second argument is how many card numbers discovery will try. It equals the number of
    // cards added below, so no open is spent on an absent card.
    register_driver("pdevb", static_cast<std::uint32_t>(cards), 1);
    for (int k = 0; k < cards; ++k) {
        const std::string card = "pdevb" + std::to_string(k);
        add_card(card, 2);
        add_instance(card + "a", 2);
        add_instance(card + "b", 2);
    }
    // Fixes the time of the first build. The rows that build again count from here: at tick 999
    // the call does nothing, at tick 1000 it refreshes the channels.
    standin::set_tick(0);
    // ASSERT_EQ returns from the function it stands in, which is why this helper has to return
    // void.
    ASSERT_EQ(canio_build_channel_list(), CANIO_OK);
    // Guards the rows that rest on the size of the table: 32 cards must give the 64 channels whose
    // refresh is budgeted at 64 opens, 256 requests and 64 closes.
    ASSERT_EQ(channel_table().count, 2 * cards);
}

// The card name list holds these cards; their info devices answer every
// request as sent, except those also named in `absent`, which do not open.
void listed_cards(std::initializer_list<const char*> names, std::initializer_list<const char*> absent = {}) {
    // Builds the list directly instead of running discovery. The nodes are obtained in the scene,
    // before the heap counters are read, so rows that use such a list can still expect no
    // allocation.
    for (const char* name : names) {
        auto* node = static_cast<canio_card_node*>(platform::allocate(sizeof(canio_card_node)));
        // The zeros end the list with a null next pointer. They also terminate the name, since
        // strncpy below copies at most one byte less than the field and adds no terminator when it
        // cuts a name short.
        std::memset(node, 0, sizeof *node);
        std::strncpy(node->name, name, sizeof node->name - 1);
        (lists().cards_tail ? lists().cards_tail->next : lists().cards) = node;
        // Appending at the tail keeps the cards in the order given. The debug string rows depend
        // on it: the card that does not open has to come before the one that answers.
        lists().cards_tail = node;
        standin::add_device("\\\\.\\" + std::string(name) + ".info").otherwise(as_sent);
    }
    // Runs after the loop above, so for a name in both lists the failing open is the last thing
    // set. With pdeva0 listed and absent, a search opens pdeva0 in vain, then pdeva1, which
    // answers: two opens, one request, one close.
    for (const char* name : absent) standin::add_device("\\\\.\\" + std::string(name) + ".info").open_fails(2);
}

// The second instance fails every request.
void failing_second() {
    // SetUp has already opened this instance, so the new reply has to take effect on the handle h2
    // that exists, not only on later opens.
    standin::add_device(second).otherwise([](const standin::request&) { return standin::reply{31, {}}; });
}

// The second instance fails its first request only.
void second_fails_once() {
    // The flag is shared because the handler is stored as a callable that may be copied: copies
    // holding their own flag could each fail once. The pointer also lets the lambda change the
    // flag without being mutable.
    auto failed = std::make_shared<bool>(false);
    standin::add_device(second).otherwise([failed](const standin::request&) {
        standin::reply r;
        // Only the first request gets the error; later ones get the default reply. So
        // canio_reuse_rx_queue asks, fails, asks again with success and then sends its second
        // code, three requests in all.
        if (!*failed) r.error = 31;
        *failed = true;
        return r;
    });
}

// Output areas for the calls. They are globals because the lambdas in the table capture nothing,
// and a call writes to them after its row was built.
std::uint32_t word = 0;
std::uint32_t words[5];
// Sized for the largest reader, the extended information row: 500 pieces of 22 bytes are 11000,
// and one more byte leaves room for a terminator. The piece limit then ends that call, not the end
// of the buffer.
std::uint8_t area[11001];
// Shared by the rows that pass a channel record. Each such row fills it in its scene, so nothing
// left by an earlier row is used.
canio_channel_entry record;

// Built during static initialisation, where join and repeat already read the update list. That
// list must therefore stay defined above this table in the same file.
const std::vector<budget_row> rows = {
    // Status: no system call besides reading the last error.
    {"get_last_error", nothing, [] { canio_get_last_error(); }, {}},

    // Discovery: every card number is opened; a card that answers is asked
    // once and closed, and gets its nodes.
    {"discovery_without_registry_or_card", nothing, [] { canioBuildChannelListEx(); }, {640, {}, 0}},
    {"discovery_of_one_card_among_three",
     [] {
         // Three card numbers are tried and only the last one exists, so two opens fail and the
         // third leads to the single request and close. The four blocks are one card node and
         // three channel nodes, all kept in the name lists.
         register_driver("pdevb", 3, 1);
         add_card("pdevb2", 3);
     },
     [] { canioBuildChannelListEx(); }, {3, {IOCTL_CANIO_GET_CARD_INFO}, 1, 4, 4}},

    // Channel table.
    {"first_build_discovers_then_refreshes_each_channel",
     [] {
         // One free channel and one whose first instance is in use. The failed open is counted but
         // has no close, which gives four opens against three closes. The requests are one for the
         // card and four for each channel, nine together.
         register_driver("pdevb", 1, 1);
         add_card("pdevb0", 2);
         add_instance("pdevb0a", 2);
         hold_instances("pdevb0b", 2, 1);
         add_instance("pdevb0b", 3);
     },
     [] { canio_build_channel_list(); },
     // The info device, then instance 2 of the first channel, instances 2
     // (in use) and 3 of the second; the card and its two channels get nodes.
     {1 + 1 + 2, join({IOCTL_CANIO_GET_CARD_INFO}, repeat(update, 2)), 1 + 2, 3, 3}},
    {"refresh_of_64_channels", [] { built_table(32); },
     [] {
         // Exactly 1000 after the first build, the earliest tick at which the channels are
         // refreshed. The budget has no open for an info device and no heap block, so the cards
         // are not discovered again.
         standin::set_tick(1000);
         canio_build_channel_list();
     },
     {64, repeat(update, 64), 64}},
    {"build_within_the_second", [] { built_table(1); },
     [] {
         // One tick short of the refresh, so the call must return without a system call.
         standin::set_tick(999);
         canio_build_channel_list();
     },
     {}},
    {"new_channel_with_every_instance_in_use",
     [] {
         register_driver("pdevb", 1, 1);
         add_card("pdevb0", 1);
         // Holds instances 2 to 127, so each of the 126 opens fails and the channel is never asked
         // for its information. With the info device that makes 127 opens but one close; the card
         // and the channel still get their nodes.
         hold_instances("pdevb0a", 2, 126);
     },
     [] { canio_build_channel_list(); }, {1 + 126, {IOCTL_CANIO_GET_CARD_INFO}, 1, 2, 2}},
    {"update_channel_entry", [] { built_table(1); }, [] { canio_update_channel_entry(1); }, {1, update, 1}},
    {"update_channel_entry_past_the_count", [] { built_table(1); }, [] { canio_update_channel_entry(2); }, {}},
    {"update_channel_info", [] { record = record_of(h); }, [] { canio_update_channel_info(&record); },
     {0, update, 0}},
    {"update_channel_info_without_instance", [] { record = record_named("pdeva0a"); },
     [] { canio_update_channel_info(&record); }, {}},
    {"update_channel_info_first_request_failing",
     [] {
         // The record below holds the handle of this failing instance. The first of the four
         // update requests fails and the other three must not be sent.
         failing_second();
         record = record_of(h2);
     },
     [] { canio_update_channel_info(&record); }, {0, {IOCTL_CANIO_GET_CARD_INFO}, 0}},
    {"update_channel_status", [] { record = record_of(h); }, [] { canio_update_channel_status(&record); },
     {0, {IOCTL_CANIO_GET_CHANNEL_STATUS, IOCTL_CANIO_GET_CARD_INFO}, 0}},

    // Channel handles.
    {"open_channel_numbered",
     [] {
         record = record_named("pdevc0a");
         // Numbered opens start at instance 2, so a free instance 2 is found with a single open.
         add_instance("pdevc0a", 2);
     },
     [] { canio_open_channel(&record, 0); }, {1, {}, 0}},
    {"open_channel_numbered_past_three_in_use",
     [] {
         record = record_named("pdevc0a");
         // Instances 2, 3 and 4 are held, so the search fails three times and succeeds on 5: four
         // opens. The instance found stays open, hence no close.
         hold_instances("pdevc0a", 2, 3);
         add_instance("pdevc0a", 5);
     },
     [] { canio_open_channel(&record, 0); }, {4, {}, 0}},
    {"open_channel_init",
     [] {
         record = record_named("pdevc0a");
         // Only the init device is added, with no numbered instance. The single open in the budget
         // shows that the call goes straight to this path.
         standin::add_device(instance_path("pdevc0a", "init"));
     },
     [] { canio_open_channel(&record, 1); }, {1, {}, 0}},
    {"close_channel", [] { record = record_of(platform::open_device(channel.c_str())); },
     [] { canio_close_channel(&record); }, {0, {}, 1}},
    {"close_channel_without_instance", [] { record = record_named("pdeva0a"); },
     [] { canio_close_channel(&record); }, {}},

    // Lookup and the name walk: no system call at all.
    {"get_channel", [] { built_table(1); }, [] { canio_get_channel(1); }, {}},
    {"find_channel_by_name", [] { built_table(2); },
     [] { canio_find_channel_by_name(canio_get_channel(0), 4, "pdevb1b"); }, {}},
    {"find_first_channel_by_hw_type", [] { built_table(2); },
     [] { canio_find_first_channel_by_hw_type(canio_get_channel(0), 0); }, {}},
    {"get_first_valid_ch_name", [] { built_table(1); },
     [] { canio_get_first_valid_ch_name(reinterpret_cast<char*>(area), 32); }, {}},
    {"get_next_valid_ch_name",
     [] {
         built_table(1);
         // Starts the name walk, so that the measured call continues from the first channel. Done
         // in the scene, this step adds nothing to the budget.
         canio_get_first_valid_ch_name(reinterpret_cast<char*>(area), 32);
     },
     [] { canio_get_next_valid_ch_name(reinterpret_cast<char*>(area), 32); }, {}},
    {"is_channel_list_built", [] { built_table(1); }, [] { canio_is_channel_list_built(); }, {}},
    {"deallocate", [] { built_table(1); }, [] { canio_deallocate(); }, {0, {}, 0, 0, -3}},

    // Bus activation and bit timing: one request each.
    {"activate_channel", nothing, [] { canio_activate_channel(h); }, {0, {IOCTL_CANIO_ACTIVATE_CHANNEL}}},
    {"deactivate_channel", nothing, [] { canio_deactivate_channel(h); }, {0, {IOCTL_CANIO_DEACTIVATE_CHANNEL}}},
    {"set_bitrate", nothing, [] { canio_set_bitrate(h, 1, 2); }, {0, {IOCTL_CANIO_SET_BITRATE}}},
    {"set_chip_param", nothing, [] { canio_set_chip_param(h, 1, 2, 3, 4, 5); }, {0, {IOCTL_CANIO_SET_CHIP_PARAM}}},
    {"get_chip_param", nothing,
     [] { canio_get_chip_param(h, &words[0], &words[1], &words[2], &words[3], &words[4]); }, {0, {IOCTL_CANIO_GET_CHIP_PARAM}}},
    {"set_output_mode", nothing, [] { canio_set_output_mode(h, 1); }, {0, {IOCTL_CANIO_SET_OUTPUT_MODE}}},
    {"get_output_mode", nothing, [] { canio_get_output_mode(h, &word); }, {0, {IOCTL_CANIO_GET_OUTPUT_MODE}}},
    {"set_channel_mode", nothing, [] { canio_set_channel_mode(h, 1, 2); }, {0, {IOCTL_CANIO_SET_CHANNEL_MODE}}},
    {"set_receive_mode", nothing, [] { canio_set_receive_mode(h, 1, 2); }, {0, {IOCTL_CANIO_SET_RECEIVE_MODE}}},
    {"set_txecho", nothing, [] { canio_set_txecho(h, 1); }, {0, {IOCTL_CANIO_SET_TXECHO}}},
    {"set_transceiver_mode", nothing, [] { canio_set_transceiver_mode(h, 1, 2); }, {0, {IOCTL_CANIO_SET_TRANSCEIVER_MODE}}},
    {"get_transceiver_mode", nothing, [] { canio_get_transceiver_mode(h, nullptr, nullptr); }, {0, {IOCTL_CANIO_GET_TRANSCEIVER_MODE}}},
    {"get_transceiver_info", nothing, [] { canio_get_transceiver_info(h, &words[0], &words[1]); },
     {0, {IOCTL_CANIO_GET_TRANSCEIVER_INFO}}},
    {"request_chip_state", nothing, [] { canio_request_chip_state(h); }, {0, {IOCTL_CANIO_REQUEST_CHIP_STATE}}},
    {"set_open_mode", [] { record = record_of(h); }, [] { canio_set_open_mode(&record, 3); }, {0, {IOCTL_CANIO_OPEN_MODE}}},

    // Acceptance filters.
    {"reset_acceptance", nothing, [] { canio_reset_acceptance(h, 1); }, {0, {IOCTL_CANIO_RESET_ACCEPTANCE_FLAGGED}}},
    {"set_acceptance_resets_then_sets", nothing, [] { canio_set_acceptance(h, 0x7FF, 0); },
     {0, {IOCTL_CANIO_RESET_ACCEPTANCE, IOCTL_CANIO_SET_ACCEPTANCE}}},
    {"set_acceptance_range", nothing, [] { canio_set_acceptance_range(h, 1, 2, 0); }, {0, {IOCTL_CANIO_SET_ACCEPTANCE_RANGE}}},
    {"set_acceptance_range_bound_rejected", nothing, [] { canio_set_acceptance_range(h, 0x80000000, 2, 0); }, {}},

    // Queues.
    {"flush_rx_queue", nothing, [] { canio_flush_rx_queue(h); }, {0, {IOCTL_CANIO_FLUSH_RX_QUEUE}}},
    {"flush_tx_queue", nothing, [] { canio_flush_tx_queue(h); }, {0, {IOCTL_CANIO_FLUSH_TX_QUEUE}}},
    {"set_rx_queue_size", nothing, [] { canio_set_rx_queue_size(h, 100); }, {0, {IOCTL_CANIO_SET_RX_QUEUE_SIZE}}},
    {"get_rx_queue_level", nothing, [] { canio_get_rx_queue_level(h); }, {0, {IOCTL_CANIO_GET_RX_QUEUE_LEVEL}}},
    {"map_rx_queue", nothing, [] { canio_map_rx_queue(h); }, {0, {IOCTL_CANIO_MAP_RX_QUEUE}}},
    {"lock_queue", nothing, [] { canio_lock_queue(h); }, {0, {IOCTL_CANIO_LOCK_QUEUE}}},
    {"unlock_queue", nothing, [] { canio_unlock_queue(h); }, {0, {IOCTL_CANIO_UNLOCK_QUEUE}}},
    {"reuse_rx_queue", nothing, [] { canio_reuse_rx_queue(h, h2); }, {0, {IOCTL_CANIO_GET_RX_QUEUE_REF, IOCTL_CANIO_REUSE_RX_QUEUE}}},
    {"reuse_rx_queue_asks_again_after_a_failed_ask", second_fails_once, [] { canio_reuse_rx_queue(h, h2); },
     {0, {IOCTL_CANIO_GET_RX_QUEUE_REF, IOCTL_CANIO_GET_RX_QUEUE_REF, IOCTL_CANIO_REUSE_RX_QUEUE}}},
    {"reuse_rx_queue_tells_no_target_after_two_failed_asks", failing_second,
     [] { canio_reuse_rx_queue(h, h2); }, {0, {IOCTL_CANIO_GET_RX_QUEUE_REF, IOCTL_CANIO_GET_RX_QUEUE_REF}}},
    {"check_queue_status", nothing, [] { canio_check_queue_status(h, words); }, {0, {IOCTL_CANIO_CHECK_QUEUE_STATUS}}},
    {"tx_interval", nothing, [] { canio_tx_interval(h, &word); }, {0, {IOCTL_CANIO_TX_INTERVAL}}},
    {"tx_interval_without_pointer", nothing, [] { canio_tx_interval(h, nullptr); }, {}},

    // Clock and timers.
    {"read_clock", nothing, [] { canio_read_clock(h, &word); }, {0, {IOCTL_CANIO_READ_CLOCK}}},
    {"reset_clock", nothing, [] { canio_reset_clock(h); }, {0, {IOCTL_CANIO_RESET_CLOCK}}},
    {"set_clock_offset", nothing, [] { canio_set_clock_offset(h, h2); }, {0, {IOCTL_CANIO_GET_CLOCK_OFFSET, IOCTL_CANIO_SET_CLOCK_OFFSET}}},
    {"set_clock_offset_after_a_failed_ask", failing_second, [] { canio_set_clock_offset(h, h2); },
     {0, {IOCTL_CANIO_GET_CLOCK_OFFSET}}},
    {"set_timer_rate", nothing, [] { canio_set_timer_rate(h, 1); }, {0, {IOCTL_CANIO_SET_TIMER_RATE}}},
    {"read_treflist", nothing, [] { canio_read_treflist(h, area, 256); }, {0, {IOCTL_CANIO_READ_TREFLIST}}},
    {"read_treflist_too_small", nothing, [] { canio_read_treflist(h, area, 255); }, {}},

    // Events and notifications.
    {"set_notification_event", nothing, [] { canio_set_notification_event(h, 0x44, 1); }, {0, {IOCTL_CANIO_SET_NOTIFICATION_EVENT}}},
    {"set_ext_notification", nothing, [] { canio_set_ext_notification(h, 1, 2, 3, 4, 5, 6); },
     {0, {IOCTL_CANIO_SET_EXT_NOTIFICATION}}},
    {"set_exit_event", nothing, [] { canio_set_exit_event(h, 0x48); }, {0, {IOCTL_CANIO_SET_EXIT_EVENT}}},
    {"device_messages_subscription", nothing, [] { canio_device_messages_subscription(h, 1, 2); },
     {0, {IOCTL_CANIO_SUBSCRIBE_DEVICE_MESSAGES}}},
    {"request_statistic", nothing, [] { canio_request_statistic(h); }, {0, {IOCTL_CANIO_REQUEST_STATISTIC}}},

    // Device utilities.
    {"beep", nothing, [] { canio_beep(h, 1, 2); }, {0, {IOCTL_CANIO_BEEP}}},
    {"control_leds", nothing, [] { canio_control_leds(h, 1, 2); }, {0, {IOCTL_CANIO_CONTROL_LEDS}}},
    {"self_test", nothing, [] { canio_self_test(h, &word); }, {0, {IOCTL_CANIO_SELF_TEST}}},
    {"ping_request", nothing, [] { canio_ping_request(h, &word); }, {0, {IOCTL_CANIO_PING_REQUEST}}},
    {"ping_get_latest", nothing, [] { canio_ping_get_latest(h, nullptr, nullptr); }, {0, {IOCTL_CANIO_PING_GET_LATEST}}},
    {"set_usb_throttle", nothing, [] { canio_set_usb_throttle(h, 1); }, {0, {IOCTL_CANIO_USB_THROTTLE}}},
    {"usb_throttle_ex", nothing, [] { canio_usb_throttle_ex(h, &word, 1); }, {0, {IOCTL_CANIO_USB_THROTTLE}}},
    {"usb_throttle_ex_mode_out_of_range", nothing, [] { canio_usb_throttle_ex(h, nullptr, 3); }, {}},
    {"set_channel_index", nothing, [] { canio_set_channel_index(h, 1); }, {0, {IOCTL_CANIO_SET_CHANNEL_INDEX}}},
    {"set_app_name", nothing, [] { canio_set_app_name(h, "host"); }, {0, {IOCTL_CANIO_SET_APP_NAME}}},

    // Card and channel information. The description's temporary buffer is
    // the one heap block of a request on an opened channel.
    {"get_card_info_2", nothing, [] { canio_get_card_info_2(h, reinterpret_cast<canio_card_info_2*>(area)); },
     {0, {IOCTL_CANIO_GET_CARD_INFO_2}}},
    {"get_card_devdescr", nothing, [] { canio_get_card_devdescr(h, reinterpret_cast<char*>(area), 64); },
     {0, {IOCTL_CANIO_GET_CARD_DEVDESCR}, 0, 1, 0}},
    {"get_card_devdescr_too_small", nothing, [] { canio_get_card_devdescr(h, reinterpret_cast<char*>(area), 1); },
     {}},
    {"get_channel_status", nothing, [] { canio_get_channel_status(h, &word); }, {0, {IOCTL_CANIO_GET_CHANNEL_STATUS}}},
    {"get_channel_quality", nothing, [] { canio_get_channel_quality(h, nullptr, nullptr, nullptr, nullptr, nullptr); },
     {0, {IOCTL_CANIO_GET_CHANNEL_QUALITY}}},
    {"get_device_name", nothing, [] { canio_get_device_name(h, reinterpret_cast<char*>(area), 32); },
     {0, {IOCTL_CANIO_GET_DEVICE_NAME}}},
    {"get_fw_capabilities", nothing, [] { canio_get_fw_capabilities(h, area); }, {0, {IOCTL_CANIO_GET_FW_CAPABILITIES}}},
    {"get_misc_info", nothing, [] { canio_get_misc_info(h, 0, area, 128); }, {0, {IOCTL_CANIO_GET_MISC_INFO}}},
    {"get_misc_info_too_small", nothing, [] { canio_get_misc_info(h, 0, area, 3); }, {}},
    {"read_user_param", nothing, [] { canio_read_user_param(h, 1, 2, area, 8); }, {0, {IOCTL_CANIO_READ_USER_PARAM}}},
    {"read_user_param_without_buffer", nothing, [] { canio_read_user_param(h, 1, 2, nullptr, 8); }, {}},
    {"get_hw_status_strings", nothing, [] { canio_get_hw_status_strings(1, reinterpret_cast<char*>(area), 32); },
     {}},

    // Debug strings: each card's info device is opened, asked once and
    // closed within the call.
    {"get_debug_string_stops_at_the_first_answer",
     [] { listed_cards({"pdeva0", "pdeva1", "pdeva2"}, {"pdeva0"}); }, [] { canio_get_debug_string(); },
     {2, {IOCTL_CANIO_GET_DEBUG_STRING}, 1}},
    {"get_debug_strings_asks_one_card_per_driver", [] { listed_cards({"pdeva0", "pdeva1", "pdevb0"}); },
     [] { canio_get_debug_strings(reinterpret_cast<char*>(area), 256); }, {2, {IOCTL_CANIO_GET_DEBUG_STRINGS, IOCTL_CANIO_GET_DEBUG_STRINGS}, 2}},
    {"clear_debug_strings_tells_every_card", [] { listed_cards({"pdeva0", "pdeva1", "pdevb0"}); },
     [] { canio_clear_debug_strings(); }, {3, {IOCTL_CANIO_CLEAR_DEBUG_STRINGS, IOCTL_CANIO_CLEAR_DEBUG_STRINGS, IOCTL_CANIO_CLEAR_DEBUG_STRINGS}, 3}},

    // Application list: one request per report and one that fails; the list
    // is the caller's heap, freed here in the same call.
    {"build_and_delete_app_info_list",
     [] {
         listed_cards({"pdeva0"});
         // Replaces the reply for this one code. Other requests to the info device are still
         // answered as sent.
         standin::add_device("\\\\.\\pdeva0.info").on(IOCTL_CANIO_GET_APP_INFO, [](const standin::request& q) {
             // Starts from a copy of the request, because a reply has no data of its own and the
             // byte set below needs a buffer to stand in.
             standin::reply r{0, q.in};
             // The first byte of the request selects the report: 0 and 1 are answered and 2 fails,
             // which ends the list. That makes the three requests of the budget.
             if (q.in[0] >= 2) return standin::reply{259, {}};
             // Gives the two reports different text, x and y, so that they count as two
             // applications and not as two entries of one. Two applications and two entries are
             // the four blocks, and the delete call brings the kept count back to zero.
             r.data[4] = static_cast<std::uint8_t>('x' + q.in[0]);  // two applications, one entry each
             return r;
         });
     },
     [] { canio_delete_app_info_list(canio_build_app_info_list()); }, {1, repeat({IOCTL_CANIO_GET_APP_INFO}, 3), 1, 4, 0}},
    {"delete_app_info_list_of_null", nothing, [] { canio_delete_app_info_list(nullptr); }, {}},

    // Extended and remote information.
    {"get_extinfo_str_one_piece", nothing, [] { canio_get_extinfo_str(h, 1, reinterpret_cast<char*>(area), 64); },
     {0, {IOCTL_CANIO_QUERY_INFO}}},
    {"get_extinfo_str_stops_after_500_pieces",
     [] {
         standin::add_device(channel).on(IOCTL_CANIO_QUERY_INFO, [](const standin::request& q) {
             standin::reply r{0, q.in};
             // A full piece tells the caller that more may follow, so this device never ends the
             // text by itself and the call has to stop at its own limit.
             r.data[14] = 22;  // always a full piece
             return r;
         });
     },
     [] { canio_get_extinfo_str(h, 2, reinterpret_cast<char*>(area), sizeof area); },
     {0, repeat({IOCTL_CANIO_QUERY_INFO}, 500)}},
    {"get_extinfo_str_type_rejected", nothing, [] { canio_get_extinfo_str(h, 4, reinterpret_cast<char*>(area), 64); },
     {}},
    {"get_remote_info", nothing, [] { canio_get_remote_info(h, 1, &word, 4); }, {0, {IOCTL_CANIO_QUERY_INFO}}},
    {"get_remote_info_other_item", nothing, [] { canio_get_remote_info(h, 2, &word, 4); }, {}},

    // Object buffers.
    {"objbuf_allocate", nothing, [] { canio_objbuf_allocate(h, 1); }, {0, {IOCTL_CANIO_ALLOCATE_OBJBUF}}},
    {"objbuf_free", nothing, [] { canio_objbuf_free(h, 1); }, {0, {IOCTL_CANIO_FREE_OBJBUF}}},
    {"objbuf_free_all", nothing, [] { canio_objbuf_free_all(h); }, {0, {IOCTL_CANIO_FREE_ALL_OBJBUFS}}},
    {"objbuf_enable", nothing, [] { canio_objbuf_enable(h, 1); }, {0, {IOCTL_CANIO_ENABLE_OBJBUF}}},
    {"objbuf_disable", nothing, [] { canio_objbuf_disable(h, 1); }, {0, {IOCTL_CANIO_DISABLE_OBJBUF}}},
    {"objbuf_set_filter", nothing, [] { canio_objbuf_set_filter(h, 1, 2, 3); }, {0, {IOCTL_CANIO_SET_OBJBUF_FILTER}}},
    {"objbuf_set_flags", nothing, [] { canio_objbuf_set_flags(h, 1, 2); }, {0, {IOCTL_CANIO_SET_OBJBUF_FLAGS}}},
    {"objbuf_set_period", nothing, [] { canio_objbuf_set_period(h, 1, 2); }, {0, {IOCTL_CANIO_SET_OBJBUF_PERIOD}}},
    {"objbuf_set_msg_count", nothing, [] { canio_objbuf_set_msg_count(h, 1, 2); }, {0, {IOCTL_CANIO_SET_OBJBUF_MSG_COUNT}}},
    {"objbuf_send_burst", nothing, [] { canio_objbuf_send_burst(h, 1, 2); }, {0, {IOCTL_CANIO_SEND_OBJBUF_BURST}}},
    {"objbuf_write", nothing, [] { canio_objbuf_write(h, 1, 2, area, 3, 4); }, {0, {IOCTL_CANIO_WRITE_OBJBUF}}},

    // I/O pins: one pin request each, none for rejected arguments.
    {"get_number_of_pins", nothing, [] { canio_get_number_of_pins(h, &word); }, {0, {IOCTL_CANIO_IO_PIN}}},
    {"get_number_of_pins_without_out", nothing, [] { canio_get_number_of_pins(h, nullptr); }, {}},
    {"get_pin_info", nothing, [] { canio_get_pin_info(h, 1, 2, area, 64); }, {0, {IOCTL_CANIO_IO_PIN}}},
    {"set_pin_info", nothing, [] { canio_set_pin_info(h, 1, 2, area, 20); }, {0, {IOCTL_CANIO_IO_PIN}}},
    {"set_pin_info_too_long", nothing, [] { canio_set_pin_info(h, 1, 2, area, 21); }, {}},
    {"pin_get_digital", nothing, [] { canio_pin_get_digital(h, 1, &word); }, {0, {IOCTL_CANIO_IO_PIN}}},
    {"pin_set_digital", nothing, [] { canio_pin_set_digital(h, 1, 1); }, {0, {IOCTL_CANIO_IO_PIN}}},
    {"pin_get_analog", nothing, [] { canio_pin_get_analog(h, 1, &word); }, {0, {IOCTL_CANIO_IO_PIN}}},
    {"pin_set_analog", nothing, [] { canio_pin_set_analog(h, 1, 1.5f); }, {0, {IOCTL_CANIO_IO_PIN}}},
    {"pin_set_relay", nothing, [] { canio_pin_set_relay(h, 1, 1); }, {0, {IOCTL_CANIO_IO_PIN}}},
    {"confirm_config", nothing, [] { canio_confirm_config(h); }, {0, {IOCTL_CANIO_IO_PIN}}},
    {"pin_get_output_relay", nothing, [] { canio_pin_get_output_relay(h, 1, &word); }, {0, {IOCTL_CANIO_IO_PIN}}},
    {"pin_get_output_analog", nothing, [] { canio_pin_get_output_analog(h, 1, &word); }, {0, {IOCTL_CANIO_IO_PIN}}},
    {"pin_get_output_digital", nothing, [] { canio_pin_get_output_digital(h, 1, &word); }, {0, {IOCTL_CANIO_IO_PIN}}},
    {"pin_get_module_ports", nothing, [] { canio_pin_get_module_ports(h, 1, area, 20, 2); }, {0, {IOCTL_CANIO_IO_PIN}}},
    {"pin_set_module_ports", nothing, [] { canio_pin_set_module_ports(h, 1, area, 20, 2); }, {0, {IOCTL_CANIO_IO_PIN}}},

    // Scripts, disk and environment variables.
    {"script_control", nothing, [] { canio_script_control(h, 1, 6, 2, 0, 0, area, 4, 0); }, {0, {IOCTL_CANIO_SCRIPT}}},
    {"script_control_length_rejected", nothing, [] { canio_script_control(h, 1, 6, 2, 0, 0, area, 13, 0); }, {}},
    {"file_disk_format", nothing, [] { canio_file_disk_format(h); }, {0, {IOCTL_CANIO_FORMAT_DISK}}},
    {"script_set_envvar", nothing, [] { canio_script_set_envvar(h, 1, area, 4096); }, {0, {IOCTL_CANIO_SET_ENVVAR}}},
    {"script_set_envvar_length_rejected", nothing, [] { canio_script_set_envvar(h, 1, area, -1); }, {}},
    {"script_get_envvar", nothing, [] { canio_script_get_envvar(h, 1, area, 8, 4); }, {0, {IOCTL_CANIO_GET_ENVVAR}}},
    {"envvar_get_info", nothing, [] { canio_envvar_get_info(h, 1, 2, 3, area, 24); }, {0, {IOCTL_CANIO_GET_ENVVAR_INFO}}},
};

// The measured call is made in SetUp, and the test bodies only compare what it left behind. Each
// row therefore runs twice, on a fresh set-up each time, once for the system calls and once for
// the heap.
class Budget : public StandinTest, public ::testing::WithParamInterface<budget_row> {
protected:
    void SetUp() override {
        StandinTest::SetUp();
        // Both devices have to be added before they are opened below.
        standin::add_device(channel).otherwise(as_sent);
        standin::add_device(second).otherwise(as_sent);
        h = platform::open_device(channel.c_str());
        h2 = platform::open_device(second.c_str());
        // Runs after the opens, so a scene can put the handles in a record or change how an opened
        // instance replies.
        GetParam().scene();
        // Drops the opens of SetUp and whatever the scene did. The heap counters are read after
        // the scene for the same reason, and nothing may come between these lines and the call.
        standin::clear_transcript();
        allocations_before = standin::allocations();
        live_before = standin::live_allocations();
        GetParam().call();
    }

    budget made() const {
        budget b;
        for (const auto& c : standin::transcript()) {
            if (c.kind == standin::call::open) ++b.opens;
            // Codes are kept in the order sent, over all devices together. A budget thus fixes the
            // sequence but not which handle a request went to.
            if (c.kind == standin::call::request) b.requests.push_back(c.code);
            if (c.kind == standin::call::close) ++b.closes;
        }
        b.allocations = standin::allocations() - allocations_before;
        // Live blocks now less live blocks before the call. After building and deleting the
        // application list this is 0 although four blocks were obtained; after canio_deallocate it
        // is negative.
        b.kept = standin::live_allocations() - live_before;
        return b;
    }

    std::uint64_t allocations_before = 0;
    std::int64_t live_before = 0;
};

TEST_P(Budget, MakesExactlyItsSystemCalls) {
    const budget expected = GetParam().expected, got = made();
    EXPECT_EQ(got.opens, expected.opens);
    // The codes are plain numbers, so a mismatch also prints the described transcript to show
    // which calls were made.
    EXPECT_EQ(got.requests, expected.requests) << ::testing::PrintToString(describe(standin::transcript()));
    EXPECT_EQ(got.closes, expected.closes);
}

// The heap holds the name-list nodes, the application list and the
// description's temporary buffer, and nothing else.
TEST_P(Budget, AllocatesOnlyWhereTheHeapIsUsed) {
    const budget expected = GetParam().expected, got = made();
    EXPECT_EQ(got.allocations, expected.allocations);
    EXPECT_EQ(got.kept, expected.kept);
}

// Names each test after its row, as in Exports/Budget.MakesExactlyItsSystemCalls/set_bitrate, so
// one export can be picked with a filter. Without the function the rows would be numbered, and the
// names would shift when a row is added.
INSTANTIATE_TEST_SUITE_P(Exports, Budget, ::testing::ValuesIn(rows),
                         [](const ::testing::TestParamInfo<budget_row>& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace canio::test
