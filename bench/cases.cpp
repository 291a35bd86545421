/*
 * Defines the benchmark's cases and the world they run in. A row's setup resets the library and
 * the standin platform, adds the devices or registry values the row needs and leaves handles,
 * records and arguments in the globals here. The export's side and the hand-written side then read
 * those same globals, so both do the same work on the same input, and keep holds their results
 * against the optimiser. A setup must therefore run before either side of its row. Rows without a
 * hand-written side give only the export. The accessors at the end hand out the rows and the
 * contents of the data buffers.
 */
#include "bench/cases.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "bench/bare.h"
#include "core/device.h"
#include "core/text.h"
#include "discovery/channel_table.h"
#include "discovery/discovery.h"
#include "info/debug_strings.h"
#include "platform/platform.h"
#include "platform/standin.h"

namespace canio::bench {
namespace {

using standin::reply;
using standin::request;

// The opened channel of the cases that take a handle, and a second instance
// for the exports that take two.
canio_handle h = CANIO_INVALID_HANDLE;
canio_handle h2 = CANIO_INVALID_HANDLE;
// The same form driver_of and put_path produce, "bench0a" with ".2" behind it, so the open record
// named bench0a leads back to this device.
constexpr const char* channel_path = "\\\\.\\bench0a.2";
constexpr const char* second_path = "\\\\.\\bench0a.3";

// The compiler must compute a value it is given, and may not drop or move
// the call that made it.
template <class T>
void keep(T value) {
    // The empty statement takes the value as an input, which forces it to exist. The memory
    // clobber makes the compiler assume that memory is read and written here, so stores into the
    // global buffers cannot be put off past it or dropped.
    asm volatile("" : : "r,m"(value) : "memory");
}

// Zeroes a buffer the fastest way there is: initialisers of more than 64
// bytes compile to `rep stos`, which a careful caller avoids as the library
// does.
template <class T>
void zero(T& buffer) {
    canio::clear(buffer);
}

// The arguments of both sides, read from memory on every call as a caller's
// run-time values are: a constant folded into the hand-written request would
// let the compiler build it with wide stores the export cannot use.
struct arguments {
    std::uint32_t w[8];
    std::uint64_t q[6];
    float analog;
    std::int32_t text_size;    // of the 64-byte text buffer
    std::int32_t data_length;  // of a caller's data block
    char app_name[64];
    std::uint32_t item;  // the remote-information item and text type, 1
};
// Each at the start of a cache line, so that the C library's string
// functions take the same path on them whatever else the program holds.
alignas(64) arguments arg;

// The callers' data buffers: input to some exports, output of others.
alignas(64) char debug_copy[81];
// arg.text_size repeats this size for the rows that pass it at run time; the two must change
// together.
alignas(64) char text[64];
// Takes the single-word results. canio_get_chip_param and canio_get_channel_quality use five of
// them at once.
alignas(64) std::uint32_t words[8];
// Needs all 256 bytes: bare::read_treflist fills that many, and bare::objbuf_write reads the first
// 64.
alignas(64) std::uint8_t block[256];

// Bytes that repeat only every 256 (151 is odd), from a start of the
// buffer's own: a byte dropped, moved or taken from the wrong buffer shows.
void fill(void* buffer, std::size_t size, std::uint8_t start) {
    auto* b = static_cast<std::uint8_t*>(buffer);
    // The sum is cut to its low byte. From 0x11 the buffer begins 0x11, 0xa8, 0x3f: 17, then 168,
    // then 319 - 256 = 63.
    for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<std::uint8_t>(start + i * 151);
}

// Refills the buffers as well as the arguments, since some rows write into them. Without this a
// row would start from what an earlier one left there, and its input would depend on the order of
// the rows.
void set_arguments() {
    fill(block, sizeof block, 0x11);
    fill(words, sizeof words, 0x5c);
    fill(text, sizeof text, 0xa7);
    // Gives 0x11, 0x22, 0x33 up to 0x88, all different, so that swapped arguments show in a
    // request. The values also choose branches: w[0] and w[1] have the top bit clear, which sends
    // set_acceptance down its 0x8000201c path, and w[2] is nonzero, which gives
    // set_acceptance_range 0x800020d4.
    for (std::uint32_t i = 0; i < 8; ++i) arg.w[i] = 0x11 * (i + 1);
    // The values 1 to 6, each different, so the exchange of the first two in the notification
    // request can be seen.
    for (std::uint32_t i = 0; i < 6; ++i) arg.q[i] = i + 1;
    arg.analog = 1.5f;
    arg.text_size = 64;
    // Used for both environment variable rows, so it must fit the smaller request, which has room
    // for 24 data bytes in bare::envvar_get_info.
    arg.data_length = 8;
    // Eighteen bytes with the terminator, short enough that bare::set_app_name sends the name
    // whole.
    std::memcpy(arg.app_name, "bench application", sizeof "bench application");
    arg.item = 1;
}

// A device that completes every request at once and leaves the buffer as
// sent.
reply at_once(const request&) { return {}; }

// The common start of every setup, reached directly or through channel and driver_of. It clears
// both what the standin holds and what the library keeps between calls, so that a row does not
// depend on the rows run before it. Whatever a setup adds must come after this call, or it is
// wiped again.
void fresh() {
    set_arguments();
    standin::reset();
    reset_channel_table();
    free_name_lists();
    reset_debug_string();
}

// Called when a setup has done its own opening and building, so that the calls to be measured run
// with recording off.
void quiet() { standin::set_recording(false); }

// The devices are added before they are opened, as the opens look them up by path. Both handles
// are made anew for each row because fresh resets the platform they came from.
void channel() {
    fresh();
    standin::add_device(channel_path).otherwise(at_once);
    standin::add_device(second_path).otherwise(at_once);
    h = platform::open_device(channel_path);
    h2 = platform::open_device(second_path);
    quiet();
}

canio_channel_entry named(const char* name) {
    // Zeroing the whole record also clears the bytes behind a short name, which bare_find_by_name
    // loads as part of its first word. The invalid handle marks the record as holding no open
    // channel.
    canio_channel_entry r{};
    r.handle = CANIO_INVALID_HANDLE;
    std::snprintf(r.channel_name, sizeof r.channel_name, "%s", name);
    return r;
}

// A record of the table holding the open channel.
canio_channel_entry open_record;
void channel_record() {
    channel();
    open_record = named("bench0a");
    // Fills in by hand what the rows on a record need, with the handle that channel has just
    // opened, so that no export has to run before the one being measured.
    open_record.handle = h;
    open_record.is_open = 1;
}

// The minimum caller's request: one buffer in place, the plain result.
template <class T>
bool in_place(std::uint32_t code, T& buffer, canio_handle on = h) {
    // The default for `on` is evaluated at each call, so it is the handle the latest setup opened
    // and not the invalid value h starts with.
    return platform::device_control(on, code, &buffer, sizeof buffer, &buffer, sizeof buffer);
}
canio_status plain(bool ok) { return ok ? CANIO_OK : CANIO_FAIL; }

// A driver "bench" of n channels on cards of two (the last card has one
// when n is odd): bench0a, bench0b, bench1a, ... Every card's info device and
// every channel's instance 2 answer at once. Up to twice as many channels as
// the table holds.
constexpr int table_channels = 64;
// The growth rows go up to 128 channels, which is this limit; a larger row would write past
// channel_names.
constexpr int most_listed = 2 * table_channels;
char channel_names[most_listed][24];  // "bench", a card number and a letter
int channels_listed = 0;
std::uint32_t now = 0;

// Sets up registry entries and devices for discovery to find. With n = 5 there are (5 + 1) / 2 = 3
// cards: the first two get two channels each, and for the third 5 - 4 = 1 is below 2, so it gets
// one. n must be from 1 to most_listed.
void driver_of(int n) {
    fresh();
    const int cards = (n + 1) / 2;
    const std::string key = std::string(driver_registry_path) + "\\bench";
    // The key's name and the DriverName value agree with the "bench" that begins every device path
    // made below; with another base name discovery would look for devices that are not there.
    standin::reg_set_string(key, "DriverName", "bench");
    standin::reg_set_dword(key, "MaxCards", static_cast<std::uint32_t>(cards));
    for (int card = 0; card < cards; ++card) {
        const int channels = n - 2 * card < 2 ? 1 : 2;
        // The reply to 0x8000209c, as long as the card buffer in bare_update. All of it is zero
        // except byte 68, which tells how many channels the card has.
        standin::bytes card_info(376);
        card_info[68] = static_cast<std::uint8_t>(channels);
        standin::add_device("\\\\.\\bench" + std::to_string(card) + ".info").on(0x8000209c, reply{0, card_info});
        for (int c = 0; c < channels; ++c) {
            // Since only the last card can have one channel, the names fill the places 0 to n - 1
            // without a gap, and bare_refresh can walk them by a plain count. Card 2's first
            // channel, bench2a, is at place 4.
            char* name = channel_names[2 * card + c];
            std::snprintf(name, sizeof channel_names[0], "bench%d%c", card, 'a' + c);
            standin::add_device("\\\\.\\" + std::string(name) + ".2").otherwise(at_once);
        }
    }
    channels_listed = n;
}

// The driver of n channels, discovery not yet run.
template <int N>
void driver_only() {
    // The count is a template parameter so that each size is a function without arguments, which a
    // row can name as its setup.
    driver_of(N);
    quiet();
}

// The driver of n channels after discovery and the first refresh.
template <int N>
void table_of() {
    driver_of(N);
    // Restarts with the table, before the build reads the time: the first measured refresh then
    // runs at tick 1000 whatever the rows before it did.
    now = 0;
    standin::set_tick(now);
    canio_build_channel_list();
    quiet();
}

void refresh() {
    // Moves the clock on by 1000 for each call, so no refresh runs at the tick of the one before.
    // bare_refresh makes the same call, so its cost falls on both sides.
    standin::set_tick(now += 1000);
    keep(canio_build_channel_list());
}

// Runs discovery alone, without the channel table, so that its share of a first build can be told
// from the rest.
void discover() { keep(canioBuildChannelListEx()); }
// Leaves the clock alone, unlike refresh. A first build happens only once after driver_only: a
// second call without a new setup would meet a table already filled.
void build() { keep(canio_build_channel_list()); }

// "\\.\<name><suffix>" into `path`, the name's length found at run time, as
// every caller that opens a channel by name must.
void put_path(char* path, const char* name, const char* suffix, std::size_t suffix_size) {
    // The suffix size counts the terminator, which is what ends the path: 3 for ".2" and sizeof
    // for ".info". The name bench0a with ".2" gives "\\.\bench0a.2". The caller must give a path
    // large enough for all three parts, as nothing is checked here.
    const std::size_t n = std::strlen(name);
    std::memcpy(path, device_prefix, device_prefix_length);
    std::memcpy(path + device_prefix_length, name, n);
    std::memcpy(path + device_prefix_length + n, suffix, suffix_size);
}

// What an information update asks for, in zeroed buffers of the requests'
// sizes: card information, channel status and the two parameter sets.
bool bare_update(canio_handle on) {
    // Sizes for 0x8000209c and 0x800020a0. They are part of the request, so changing one would
    // measure a different amount of copying and clearing.
    std::uint8_t card[376], status[320];
    zero(card);
    zero(status);
    std::uint32_t chip[6] = {}, chip2[6] = {};
    // The chain stops at the first request that fails. On the devices of these rows each one
    // succeeds, so all four are sent, which is the count in the label of the update row.
    return in_place(0x8000209c, card, on) && in_place(0x800020a0, status, on) && in_place(0x80002014, chip, on) &&
           in_place(0x800020e8, chip2, on);
}

void bare_refresh() {
    standin::set_tick(now += 1000);
    keep(platform::tick());
    keep(platform::tick());
    char path[80];
    // For 64 channels this makes 64 opens, 256 requests and 64 closes. Each handle is closed
    // before the next is opened, and it is passed on explicitly because h is not this channel's.
    for (int c = 0; c < channels_listed; ++c) {
        put_path(path, channel_names[c], ".2", 3);
        canio_handle i = platform::open_device(path);
        keep(bare_update(i));
        platform::close_device(i);
    }
}

// The 640 info devices of the built-in names, none of which answers: the
// card number of each path is written at run time, as discovery must.
void no_card() {
    fresh();
    quiet();
}

void bare_no_card() {
    platform::reg_key key;
    keep(platform::reg_open(platform::reg_root, driver_registry_path, &key));
    char path[48];
    // Written once, as the prefix is the same for every path; the loops rewrite only what stands
    // behind it.
    std::memcpy(path, device_prefix, device_prefix_length);
    char* const card = path + device_prefix_length;
    for (const char* base : builtin_base_names) {
        const std::size_t n = std::strlen(base);
        std::memcpy(card, base, n);
        for (std::uint32_t k = 0; k < static_cast<std::uint32_t>(builtin_card_count); ++k) {
            // The number's length varies, so the suffix is written again each time: from card 9 to
            // card 10 it moves on by one byte. Its terminator also cuts off what a longer earlier
            // path left behind it.
            const std::size_t length = n + put_decimal(card + n, k);
            std::memcpy(card + length, ".info", sizeof ".info");
            // Nothing is closed, because no device has been added and each open fails.
            keep(platform::open_device(path));
        }
    }
}

// 64 records for the search by name, the one looked for last; the name is
// a run-time value.
canio_channel_entry records[table_channels];
char wanted[16];
void records_of_64() {
    fresh();
    // Two names to a number: i = 0 and 1 give bench0a and bench0b, and i = 63 gives 63 / 2 = 31
    // with 'b', the name put into wanted below. A search therefore passes all 64 records before it
    // succeeds.
    for (int i = 0; i < table_channels; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "bench%d%c", i / 2, 'a' + i % 2);
        records[i] = named(name);
    }
    std::snprintf(wanted, sizeof wanted, "%s", "bench31b");
    quiet();
}

// A careful caller's search: the name's first eight bytes as one word, the
// rest compared only where they agree.
void bare_find_by_name() {
    const std::size_t length = std::strlen(wanted);
    const std::size_t head = length < 8 ? length : 8;
    // Keeps only the bytes the name has. A name of 7 characters gives a mask of the low 56 bits,
    // which on a little-endian machine are the first 7 bytes. The length 8 is handled apart
    // because shifting a 64-bit value by 64 is undefined.
    const std::uint64_t mask = head == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * head)) - 1;
    std::uint64_t first = 0;
    // Copies only the name's own bytes into a zeroed word, so the bytes outside the mask are zero,
    // as they are in own & mask.
    std::memcpy(&first, wanted, head);
    std::int32_t found = -1;
    for (std::int32_t i = 0; i < table_channels; ++i) {
        std::uint64_t own;
        std::memcpy(&own, records[i].channel_name, 8);
        // The word alone rejects bench31a, which differs from bench31b in its eighth byte. The
        // remaining compare covers length + 1 - head bytes, so it includes the terminator: for
        // bench31b that is one byte, and it keeps a longer name with the same beginning from
        // matching.
        if ((own & mask) == first &&
            std::memcmp(records[i].channel_name + head, wanted + head, length + 1 - head) == 0) {
            found = i;
            break;
        }
    }
    keep(found);
}

// One listed card whose info device answers at once.
void one_card() {
    // Must come before the card is linked, since it calls fresh, which empties the name lists.
    channel();
    auto* card = static_cast<canio_card_node*>(platform::allocate(sizeof(canio_card_node)));
    // Also leaves the node's next null, so a walk over the list ends after this card.
    std::memset(card, 0, sizeof *card);
    // The seven bytes include the terminator. The name with ".info" behind it must give the path
    // of the device added below.
    std::memcpy(card->name, "bench0", 7);
    // Head and tail both point at the only node, as a list of one requires.
    lists().cards = lists().cards_tail = card;
    standin::add_device("\\\\.\\bench0.info").otherwise(at_once);
    // The card reports one application, then fails the next index.
    standin::add_device("\\\\.\\bench0.info").on(0x80002098, [](const request& q) {
        reply r;
        // The request starts with the report's index, so its low byte tells the reports apart.
        // Index 0 is answered with a name; index 1 fails, which ends the loop in
        // bare::app_info_list after one record.
        if (q.in[0] != 0) {
            r.error = 259;
            return r;
        }
        // Starts from the bytes as sent, so only the name changes. It goes to offset 4, right
        // behind the index, and the four bytes written include its terminator.
        r.data = q.in;
        std::memcpy(r.data.data() + 4, "app", 4);
        return r;
    });
    quiet();
}

// A row gives its group, its label, the exports it covers separated by spaces, a figure, the
// setup, the export's side and, where there is one, the hand-written side. The lambdas capture
// nothing and read h, arg and the buffers when they are called, so they see what the row's setup
// left and not what stood there when this table was made. Arguments of compared rows come from arg
// wherever a constant could be folded into the hand-written request. Both sides of a row must be
// given the same arguments, or they would measure different requests.
const std::vector<bench_case> all = {
    // Discovery and the channel table.
    {"discovery", "canioBuildChannelListEx, no card: 640 failed opens", "canioBuildChannelListEx", 1.05, no_card,
     discover, bare_no_card},
    {"channel table", "canio_build_channel_list, refresh of 64 channels", "canio_build_channel_list", 1.10,
     table_of<64>, refresh, bare_refresh},
    {"channel table", "canio_update_channel_info: 4 requests", "canio_update_channel_info", 1.05, channel_record,
     [] { keep(canio_update_channel_info(&open_record)); },
     [] { keep(plain(bare_update(h))); }},
    {"channel handles", "canio_open_channel + canio_close_channel", "canio_open_channel canio_close_channel", 1.10,
     channel_record,
     [] {
         // Measured as a pair: the close undoes the open, so the row can be repeated without
         // handles piling up.
         canio_open_channel(&open_record, 0);
         canio_close_channel(&open_record);
     },
     [] {
         // Builds the path from the record's name on each call, because the export is given only
         // the record and must do this too.
         char path[80];
         put_path(path, open_record.channel_name, ".2", 3);
         platform::close_device(platform::open_device(path));
     }},
    {"lookup", "canio_find_channel_by_name over 64 records", "canio_find_channel_by_name", 1.10, records_of_64,
     [] { keep(canio_find_channel_by_name(records, table_channels, wanted)); }, bare_find_by_name},

    // Channel control.
    {"bus", "canio_set_bitrate", "canio_set_bitrate", 1.05, channel,
     [] { keep(canio_set_bitrate(h, arg.w[0], arg.w[1])); },
     [] { keep(bare::set_bitrate(h, arg.w[0], arg.w[1])); }},
    {"bus", "canio_get_chip_param", "canio_get_chip_param", 1.05, channel,
     [] { keep(canio_get_chip_param(h, &words[0], &words[1], &words[2], &words[3], &words[4])); },
     [] { keep(bare::get_chip_param(h, &words[0], &words[1], &words[2], &words[3], &words[4])); }},
    {"bus", "canio_set_open_mode", "canio_set_open_mode", 1.05, channel_record,
     [] { keep(canio_set_open_mode(&open_record, arg.w[2])); },
     [] { keep(bare::set_open_mode(&open_record, arg.w[2])); }},
    {"filters", "canio_set_acceptance_range", "canio_set_acceptance_range", 1.05, channel,
     [] { keep(canio_set_acceptance_range(h, arg.w[0], arg.w[1], arg.w[2])); },
     [] { keep(bare::set_acceptance_range(h, arg.w[0], arg.w[1], arg.w[2])); }},
    {"filters", "canio_set_acceptance: 2 requests", "canio_set_acceptance", 1.05, channel,
     [] { keep(canio_set_acceptance(h, arg.w[0], arg.w[1])); },
     [] { keep(bare::set_acceptance(h, arg.w[0], arg.w[1])); }},
    {"queues", "canio_get_rx_queue_level", "canio_get_rx_queue_level", 1.05, channel,
     [] { keep(canio_get_rx_queue_level(h)); },
     [] { keep(bare::get_rx_queue_level(h)); }},
    {"queues", "canio_reuse_rx_queue: 2 requests", "canio_reuse_rx_queue", 1.05, channel,
     [] { keep(canio_reuse_rx_queue(h, h2)); },
     [] { keep(bare::reuse_rx_queue(h, h2)); }},
    {"clock", "canio_read_clock", "canio_read_clock", 1.05, channel,
     [] { keep(canio_read_clock(h, &words[0])); },
     [] { keep(bare::read_clock(h, &words[0])); }},
    {"clock", "canio_read_treflist", "canio_read_treflist", 1.05, channel,
     [] { keep(canio_read_treflist(h, block, sizeof block)); },
     [] { keep(bare::read_treflist(h, block, sizeof block)); }},
    {"clock", "canio_set_clock_offset: 2 requests", "canio_set_clock_offset", 1.05, channel,
     [] { keep(canio_set_clock_offset(h, h2)); },
     [] { keep(bare::set_clock_offset(h, h2)); }},
    {"events", "canio_set_ext_notification", "canio_set_ext_notification", 1.05, channel,
     [] { keep(canio_set_ext_notification(h, arg.q[0], arg.q[1], arg.q[2], arg.q[3], arg.q[4], arg.q[5])); },
     [] { keep(bare::set_ext_notification(h, arg.q[0], arg.q[1], arg.q[2], arg.q[3], arg.q[4], arg.q[5])); }},
    {"utilities", "canio_beep", "canio_beep", 1.05, channel,
     [] { keep(canio_beep(h, arg.w[0], arg.w[1])); },
     [] { keep(bare::beep(h, arg.w[0], arg.w[1])); }},
    {"utilities", "canio_set_app_name", "canio_set_app_name", 1.05, channel,
     [] { keep(canio_set_app_name(h, arg.app_name)); },
     [] { keep(bare::set_app_name(h, arg.app_name)); }},

    // Information.
    {"card info", "canio_get_card_info_2", "canio_get_card_info_2", 1.05, channel,
     [] { keep(canio_get_card_info_2(h, reinterpret_cast<canio_card_info_2*>(block))); },
     [] { keep(bare::get_card_info_2(h, reinterpret_cast<canio_card_info_2*>(block))); }},
    {"card info", "canio_get_channel_quality", "canio_get_channel_quality", 1.05, channel,
     [] { keep(canio_get_channel_quality(h, &words[0], &words[1], &words[2], &words[3], &words[4])); },
     [] { keep(bare::get_channel_quality(h, &words[0], &words[1], &words[2], &words[3], &words[4])); }},
    {"card info", "canio_get_card_devdescr", "canio_get_card_devdescr", 1.05, channel,
     [] { keep(canio_get_card_devdescr(h, text, arg.text_size)); },
     [] { keep(bare::get_card_devdescr(h, text, arg.text_size)); }},
    {"debug strings", "canio_get_debug_string, one card", "canio_get_debug_string", 1.05, one_card,
     [] { keep(canio_get_debug_string()); },
     [] {
         char path[48];
         put_path(path, lists().cards->name, ".info", sizeof ".info");
         canio_handle i = platform::open_device(path);
         char r[81];
         zero(r);
         // An output-only request: no input is given, and the buffer was zeroed just before.
         bool ok = platform::device_control(i, 0x800020b8, nullptr, 0, r, sizeof r);
         // Closed whatever the request's outcome, which is why that is held in ok until after the
         // close.
         platform::close_device(i);
         // The copy goes into a global because r ends with this call, while the text must still be
         // there for whoever receives the pointer. After a failed request debug_copy keeps its old
         // contents and the result is null.
         if (ok) std::memcpy(debug_copy, r, sizeof r);
         keep(ok ? debug_copy : nullptr);
     }},
    {"app list", "canio_build_app_info_list + delete, one card, one report",
     "canio_build_app_info_list canio_delete_app_info_list", 1.05, one_card,
     [] { canio_delete_app_info_list(canio_build_app_info_list()); }, bare::app_info_list},
    {"extended info", "canio_get_remote_info", "canio_get_remote_info", 1.05, channel,
     [] { keep(canio_get_remote_info(h, arg.item, &words[0], 4)); },
     [] { keep(bare::get_remote_info(h, arg.item, &words[0], 4)); }},
    {"extended info", "canio_get_extinfo_str, one piece", "canio_get_extinfo_str", 1.05, channel,
     [] { keep(canio_get_extinfo_str(h, arg.item, text, sizeof text)); },
     [] { keep(bare::get_extinfo_str(h, arg.item, text, sizeof text)); }},

    // Object buffers, pins, scripts.
    {"object buffers", "canio_objbuf_set_filter", "canio_objbuf_set_filter", 1.05, channel,
     [] { keep(canio_objbuf_set_filter(h, static_cast<std::int32_t>(arg.w[0]), arg.w[1], arg.w[2])); },
     [] { keep(bare::objbuf_set_filter(h, static_cast<std::int32_t>(arg.w[0]), arg.w[1], arg.w[2])); }},
    {"object buffers", "canio_objbuf_write", "canio_objbuf_write", 1.05, channel,
     [] { keep(canio_objbuf_write(h, static_cast<std::int32_t>(arg.w[0]), arg.w[1], block, arg.w[2], arg.w[3])); },
     [] { keep(bare::objbuf_write(h, static_cast<std::int32_t>(arg.w[0]), arg.w[1], block, arg.w[2], arg.w[3])); }},
    {"pins", "canio_pin_get_digital", "canio_pin_get_digital", 1.05, channel,
     [] { keep(canio_pin_get_digital(h, arg.w[4], &words[0])); },
     [] { keep(bare::pin_get_digital(h, arg.w[4], &words[0])); }},
    {"pins", "canio_pin_set_analog", "canio_pin_set_analog", 1.05, channel,
     [] { keep(canio_pin_set_analog(h, arg.w[4], arg.analog)); },
     [] { keep(bare::pin_set_analog(h, arg.w[4], arg.analog)); }},
    {"scripts", "canio_script_control", "canio_script_control", 1.05, channel,
     [] { keep(canio_script_control(h, arg.w[0], 4, arg.w[1], arg.w[2], arg.w[3], block, 4, 0)); },
     [] { keep(bare::script_control(h, arg.w[0], 4, arg.w[1], arg.w[2], arg.w[3], block, 4, 0)); }},
    {"environment variables", "canio_script_set_envvar, 8 bytes of a 4108-byte request", "canio_script_set_envvar",
     1.05, channel,
     [] { keep(canio_script_set_envvar(h, arg.w[0], block, arg.data_length)); },
     [] { keep(bare::script_set_envvar(h, arg.w[0], block, arg.data_length)); }},
    {"environment variables", "canio_envvar_get_info", "canio_envvar_get_info", 1.05, channel,
     [] { keep(canio_envvar_get_info(h, arg.w[2], arg.w[0], arg.w[1], block, arg.data_length)); },
     [] { keep(bare::envvar_get_info(h, arg.w[2], arg.w[0], arg.w[1], block, arg.data_length)); }},

    // The measurement's own noise: two identical hand-written callers at
    // different addresses.
    {"noise", "bare set_bitrate against a copy of itself", "", 0, channel,
     [] { keep(bare::set_bitrate_copy(h, arg.w[0], arg.w[1])); },
     [] { keep(bare::set_bitrate(h, arg.w[0], arg.w[1])); }},

    // Counted only: every other export, one call each.
    {"status", "canio_get_last_error", "canio_get_last_error", 0, channel, [] { keep(canio_get_last_error()); }},
    {"channel table", "canio_update_channel_entry", "canio_update_channel_entry", 0, table_of<64>,
     [] { keep(canio_update_channel_entry(0)); }},
    {"channel table", "canio_update_channel_status: 2 requests", "canio_update_channel_status", 0, channel_record,
     [] { keep(canio_update_channel_status(&open_record)); }},
    {"lookup", "canio_get_channel", "canio_get_channel", 0, table_of<64>, [] { keep(canio_get_channel(63)); }},
    {"lookup", "canio_find_first_channel_by_hw_type over 64 records", "canio_find_first_channel_by_hw_type", 0,
     table_of<64>, [] { keep(canio_find_first_channel_by_hw_type(canio_get_channel(0), 1)); }},
    {"lookup", "canio_get_first_valid_ch_name", "canio_get_first_valid_ch_name", 0, table_of<64>,
     [] { keep(canio_get_first_valid_ch_name(text, sizeof text)); }},
    {"lookup", "canio_get_next_valid_ch_name", "canio_get_next_valid_ch_name", 0, table_of<64>,
     [] { keep(canio_get_next_valid_ch_name(text, sizeof text)); }},
    {"lookup", "canio_is_channel_list_built", "canio_is_channel_list_built", 0, table_of<64>,
     [] { keep(canio_is_channel_list_built()); }},
    {"lookup", "canio_deallocate, 32 card and 64 channel nodes", "canio_deallocate", 0, table_of<64>,
     [] { canio_deallocate(); }},
    {"bus", "canio_activate_channel", "canio_activate_channel", 0, channel, [] { keep(canio_activate_channel(h)); }},
    {"bus", "canio_deactivate_channel", "canio_deactivate_channel", 0, channel,
     [] { keep(canio_deactivate_channel(h)); }},
    {"bus", "canio_set_chip_param", "canio_set_chip_param", 0, channel,
     [] { keep(canio_set_chip_param(h, 1, 2, 3, 4, 5)); }},
    {"bus", "canio_set_output_mode", "canio_set_output_mode", 0, channel, [] { keep(canio_set_output_mode(h, 1)); }},
    {"bus", "canio_get_output_mode", "canio_get_output_mode", 0, channel,
     [] { keep(canio_get_output_mode(h, &words[0])); }},
    {"bus", "canio_set_channel_mode", "canio_set_channel_mode", 0, channel,
     [] { keep(canio_set_channel_mode(h, 1, 2)); }},
    {"bus", "canio_set_receive_mode", "canio_set_receive_mode", 0, channel,
     [] { keep(canio_set_receive_mode(h, 1, 2)); }},
    {"bus", "canio_set_txecho", "canio_set_txecho", 0, channel, [] { keep(canio_set_txecho(h, 1)); }},
    {"bus", "canio_set_transceiver_mode", "canio_set_transceiver_mode", 0, channel,
     [] { keep(canio_set_transceiver_mode(h, 1, 2)); }},
    {"bus", "canio_get_transceiver_mode", "canio_get_transceiver_mode", 0, channel,
     [] { keep(canio_get_transceiver_mode(h, &words[0], &words[1])); }},
    {"bus", "canio_get_transceiver_info", "canio_get_transceiver_info", 0, channel,
     [] { keep(canio_get_transceiver_info(h, &words[0], &words[1])); }},
    {"bus", "canio_request_chip_state", "canio_request_chip_state", 0, channel,
     [] { keep(canio_request_chip_state(h)); }},
    {"filters", "canio_reset_acceptance", "canio_reset_acceptance", 0, channel,
     [] { keep(canio_reset_acceptance(h, 1)); }},
    {"queues", "canio_flush_rx_queue", "canio_flush_rx_queue", 0, channel, [] { keep(canio_flush_rx_queue(h)); }},
    {"queues", "canio_flush_tx_queue", "canio_flush_tx_queue", 0, channel, [] { keep(canio_flush_tx_queue(h)); }},
    {"queues", "canio_set_rx_queue_size", "canio_set_rx_queue_size", 0, channel,
     [] { keep(canio_set_rx_queue_size(h, 100)); }},
    {"queues", "canio_map_rx_queue", "canio_map_rx_queue", 0, channel, [] { keep(canio_map_rx_queue(h)); }},
    {"queues", "canio_lock_queue", "canio_lock_queue", 0, channel, [] { keep(canio_lock_queue(h)); }},
    {"queues", "canio_unlock_queue", "canio_unlock_queue", 0, channel, [] { keep(canio_unlock_queue(h)); }},
    {"queues", "canio_check_queue_status", "canio_check_queue_status", 0, channel,
     [] { keep(canio_check_queue_status(h, words)); }},
    {"queues", "canio_tx_interval", "canio_tx_interval", 0, channel, [] { keep(canio_tx_interval(h, &words[0])); }},
    {"clock", "canio_reset_clock", "canio_reset_clock", 0, channel, [] { keep(canio_reset_clock(h)); }},
    {"clock", "canio_set_timer_rate", "canio_set_timer_rate", 0, channel, [] { keep(canio_set_timer_rate(h, 1)); }},
    {"events", "canio_set_notification_event", "canio_set_notification_event", 0, channel,
     [] { keep(canio_set_notification_event(h, 0x44, 1)); }},
    {"events", "canio_set_exit_event", "canio_set_exit_event", 0, channel, [] { keep(canio_set_exit_event(h, 0x48)); }},
    {"events", "canio_device_messages_subscription", "canio_device_messages_subscription", 0, channel,
     [] { keep(canio_device_messages_subscription(h, 1, 2)); }},
    {"events", "canio_request_statistic", "canio_request_statistic", 0, channel,
     [] { keep(canio_request_statistic(h)); }},
    {"utilities", "canio_control_leds", "canio_control_leds", 0, channel, [] { keep(canio_control_leds(h, 1, 2)); }},
    {"utilities", "canio_self_test", "canio_self_test", 0, channel, [] { keep(canio_self_test(h, &words[0])); }},
    {"utilities", "canio_ping_request", "canio_ping_request", 0, channel,
     [] { keep(canio_ping_request(h, &words[0])); }},
    {"utilities", "canio_ping_get_latest", "canio_ping_get_latest", 0, channel,
     [] { keep(canio_ping_get_latest(h, &words[0], &words[1])); }},
    {"utilities", "canio_set_usb_throttle", "canio_set_usb_throttle", 0, channel,
     [] { keep(canio_set_usb_throttle(h, 1)); }},
    {"utilities", "canio_usb_throttle_ex", "canio_usb_throttle_ex", 0, channel,
     [] { keep(canio_usb_throttle_ex(h, &words[0], 1)); }},
    {"utilities", "canio_set_channel_index", "canio_set_channel_index", 0, channel,
     [] { keep(canio_set_channel_index(h, 1)); }},
    {"card info", "canio_get_channel_status", "canio_get_channel_status", 0, channel,
     [] { keep(canio_get_channel_status(h, &words[0])); }},
    {"card info", "canio_get_device_name", "canio_get_device_name", 0, channel,
     [] { keep(canio_get_device_name(h, text, 32)); }},
    {"card info", "canio_get_fw_capabilities", "canio_get_fw_capabilities", 0, channel,
     [] { keep(canio_get_fw_capabilities(h, block)); }},
    {"card info", "canio_get_misc_info", "canio_get_misc_info", 0, channel,
     [] { keep(canio_get_misc_info(h, 0, block, 128)); }},
    {"card info", "canio_read_user_param", "canio_read_user_param", 0, channel,
     [] { keep(canio_read_user_param(h, 1, 2, block, 8)); }},
    {"card info", "canio_get_hw_status_strings", "canio_get_hw_status_strings", 0, channel,
     [] { keep(canio_get_hw_status_strings(2, text, sizeof text)); }},
    {"debug strings", "canio_get_debug_strings, one card", "canio_get_debug_strings", 0, one_card,
     [] { keep(canio_get_debug_strings(text, sizeof text)); }},
    {"debug strings", "canio_clear_debug_strings, one card", "canio_clear_debug_strings", 0, one_card,
     [] { canio_clear_debug_strings(); }},
    {"object buffers", "canio_objbuf_allocate", "canio_objbuf_allocate", 0, channel,
     [] { keep(canio_objbuf_allocate(h, 1)); }},
    {"object buffers", "canio_objbuf_free", "canio_objbuf_free", 0, channel, [] { keep(canio_objbuf_free(h, 1)); }},
    {"object buffers", "canio_objbuf_free_all", "canio_objbuf_free_all", 0, channel,
     [] { keep(canio_objbuf_free_all(h)); }},
    {"object buffers", "canio_objbuf_enable", "canio_objbuf_enable", 0, channel,
     [] { keep(canio_objbuf_enable(h, 1)); }},
    {"object buffers", "canio_objbuf_disable", "canio_objbuf_disable", 0, channel,
     [] { keep(canio_objbuf_disable(h, 1)); }},
    {"object buffers", "canio_objbuf_set_flags", "canio_objbuf_set_flags", 0, channel,
     [] { keep(canio_objbuf_set_flags(h, 1, 2)); }},
    {"object buffers", "canio_objbuf_set_period", "canio_objbuf_set_period", 0, channel,
     [] { keep(canio_objbuf_set_period(h, 1, 2)); }},
    {"object buffers", "canio_objbuf_set_msg_count", "canio_objbuf_set_msg_count", 0, channel,
     [] { keep(canio_objbuf_set_msg_count(h, 1, 2)); }},
    {"object buffers", "canio_objbuf_send_burst", "canio_objbuf_send_burst", 0, channel,
     [] { keep(canio_objbuf_send_burst(h, 1, 2)); }},
    {"pins", "canio_get_number_of_pins", "canio_get_number_of_pins", 0, channel,
     [] { keep(canio_get_number_of_pins(h, &words[0])); }},
    {"pins", "canio_get_pin_info, 20 bytes", "canio_get_pin_info", 0, channel,
     [] { keep(canio_get_pin_info(h, 1, 2, block, 20)); }},
    {"pins", "canio_set_pin_info, 20 bytes", "canio_set_pin_info", 0, channel,
     [] { keep(canio_set_pin_info(h, 1, 2, block, 20)); }},
    {"pins", "canio_pin_set_digital", "canio_pin_set_digital", 0, channel,
     [] { keep(canio_pin_set_digital(h, 1, 1)); }},
    {"pins", "canio_pin_get_analog", "canio_pin_get_analog", 0, channel,
     [] { keep(canio_pin_get_analog(h, 1, &words[0])); }},
    {"pins", "canio_pin_set_relay", "canio_pin_set_relay", 0, channel, [] { keep(canio_pin_set_relay(h, 1, 1)); }},
    {"pins", "canio_confirm_config", "canio_confirm_config", 0, channel, [] { keep(canio_confirm_config(h)); }},
    {"pins", "canio_pin_get_output_relay", "canio_pin_get_output_relay", 0, channel,
     [] { keep(canio_pin_get_output_relay(h, 1, &words[0])); }},
    {"pins", "canio_pin_get_output_analog", "canio_pin_get_output_analog", 0, channel,
     [] { keep(canio_pin_get_output_analog(h, 1, &words[0])); }},
    {"pins", "canio_pin_get_output_digital", "canio_pin_get_output_digital", 0, channel,
     [] { keep(canio_pin_get_output_digital(h, 1, &words[0])); }},
    {"pins", "canio_pin_get_module_ports, 20 bytes", "canio_pin_get_module_ports", 0, channel,
     [] { keep(canio_pin_get_module_ports(h, 1, block, 20, 2)); }},
    {"pins", "canio_pin_set_module_ports, 20 bytes", "canio_pin_set_module_ports", 0, channel,
     [] { keep(canio_pin_set_module_ports(h, 1, block, 20, 2)); }},
    {"scripts", "canio_file_disk_format", "canio_file_disk_format", 0, channel,
     [] { keep(canio_file_disk_format(h)); }},
    {"environment variables", "canio_script_get_envvar, 8 bytes of a 4112-byte request", "canio_script_get_envvar", 0,
     channel, [] { keep(canio_script_get_envvar(h, 9, block, 0, 8)); }},

    // Growth with the number of channels listed, on cards of two (so that
    // each step adds whole cards): the refresh, the first build (discovery
    // and a record made for each channel) and discovery alone; past 64 the
    // table is full and the rest of the list is only looked up.
    {"growth", "refresh, 2 channels listed", "canio_build_channel_list", 0, table_of<2>, refresh},
    {"growth", "refresh, 8 channels listed", "canio_build_channel_list", 0, table_of<8>, refresh},
    {"growth", "refresh, 32 channels listed", "canio_build_channel_list", 0, table_of<32>, refresh},
    {"growth", "refresh, 64 channels listed", "canio_build_channel_list", 0, table_of<64>, refresh},
    {"growth", "refresh, 96 channels listed", "canio_build_channel_list", 0, table_of<96>, refresh},
    {"growth", "refresh, 128 channels listed", "canio_build_channel_list", 0, table_of<128>, refresh},
    {"growth", "first build, 2 channels listed", "canio_build_channel_list", 0, driver_only<2>, build},
    {"growth", "first build, 8 channels listed", "canio_build_channel_list", 0, driver_only<8>, build},
    {"growth", "first build, 32 channels listed", "canio_build_channel_list", 0, driver_only<32>, build},
    {"growth", "first build, 64 channels listed", "canio_build_channel_list", 0, driver_only<64>, build},
    {"growth", "first build, 96 channels listed", "canio_build_channel_list", 0, driver_only<96>, build},
    {"growth", "first build, 128 channels listed", "canio_build_channel_list", 0, driver_only<128>, build},
    {"growth", "discovery, 2 channels listed", "canioBuildChannelListEx", 0, driver_only<2>, discover},
    {"growth", "discovery, 8 channels listed", "canioBuildChannelListEx", 0, driver_only<8>, discover},
    {"growth", "discovery, 32 channels listed", "canioBuildChannelListEx", 0, driver_only<32>, discover},
    {"growth", "discovery, 64 channels listed", "canioBuildChannelListEx", 0, driver_only<64>, discover},
    {"growth", "discovery, 96 channels listed", "canioBuildChannelListEx", 0, driver_only<96>, discover},
    {"growth", "discovery, 128 channels listed", "canioBuildChannelListEx", 0, driver_only<128>, discover},
};

}  // namespace

// The table is filled while the program starts, so this must not be called from another unit's
// static initialiser, where the vector may not have been constructed yet.
const std::vector<bench_case>& cases() { return all; }

// Picks rows by their full label, including additions such as ": 2 requests". A row whose label is
// changed in the table drops out of this selection without any message unless the list here is
// changed with it.
bool traced(const bench_case& c) {
    static const char* const labels[] = {"canio_set_bitrate",
                                         "canio_get_chip_param",
                                         "canio_read_clock",
                                         "canio_get_card_info_2",
                                         "canio_set_app_name",
                                         "canio_set_acceptance: 2 requests",
                                         "canio_open_channel + canio_close_channel",
                                         "canio_script_set_envvar, 8 bytes of a 4108-byte request"};
    // Compares the characters, since equal string literals in two places need not share one
    // address.
    for (const char* label : labels)
        if (std::strcmp(label, c.label) == 0) return true;
    return false;
}

// Takes a copy of what the buffers hold now, joined in a fixed order: 256 bytes of block, 32 of
// words and 64 of text, 352 in all. The first byte of text is thus at 288. Copies taken after two
// calls can be compared whole, provided set_arguments refilled the buffers before each call.
// debug_copy is not part of it.
std::vector<std::uint8_t> data_buffers() {
    std::vector<std::uint8_t> all_bytes;
    for (const auto& [data, size] : {std::pair<const void*, std::size_t>{block, sizeof block},
                                     {words, sizeof words}, {text, sizeof text}}) {
        // Words are taken as raw bytes too, so each appears in the machine's own byte order.
        const auto* b = static_cast<const std::uint8_t*>(data);
        all_bytes.insert(all_bytes.end(), b, b + size);
    }
    return all_bytes;
}

}  // namespace canio::bench
