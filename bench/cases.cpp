#include "bench/cases.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/device.h"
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
constexpr const char* channel_path = "\\\\.\\bench0a.2";
constexpr const char* second_path = "\\\\.\\bench0a.3";

template <class T>
void keep(T value) {
    benchmark::DoNotOptimize(value);
}

// Zeroes a buffer the fastest way there is: initialisers of more than 64
// bytes compile to `rep stos`, which a careful caller avoids as the library
// does.
template <class T>
void zero(T& buffer) {
    canio::clear(buffer);
}

// A device that completes every request at once and leaves the buffer as
// sent.
reply at_once(const request&) { return {}; }

void fresh() {
    standin::reset();
    reset_channel_table();
    free_name_lists();
    reset_debug_string();
}

void quiet() { standin::set_recording(false); }

void channel() {
    fresh();
    standin::add_device(channel_path).otherwise(at_once);
    standin::add_device(second_path).otherwise(at_once);
    h = platform::open_device(channel_path);
    h2 = platform::open_device(second_path);
    quiet();
}

canio_channel_entry named(const char* name) {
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
    open_record.handle = h;
    open_record.is_open = 1;
}

// The minimum caller's request: one buffer in place, the plain result.
template <class T>
bool in_place(std::uint32_t code, T& buffer, canio_handle on = h) {
    return platform::device_control(on, code, &buffer, sizeof buffer, &buffer, sizeof buffer);
}
canio_status plain(bool ok) { return ok ? CANIO_OK : CANIO_FAIL; }

// 32 cards of two channels each: bench0a, bench0b, ... bench31b.
constexpr int table_channels = 64;
char instance_paths[table_channels][24];
std::uint32_t now = 0;

void table_of_64() {
    fresh();
    const std::string key = std::string(driver_registry_path) + "\\bench";
    standin::reg_set_string(key, "DriverName", "bench");
    standin::reg_set_dword(key, "MaxCards", table_channels / 2);
    standin::bytes card_info(376);
    card_info[68] = 2;
    for (int card = 0; card < table_channels / 2; ++card) {
        standin::add_device("\\\\.\\bench" + std::to_string(card) + ".info")
            .on(0x8000209c, reply{0, card_info});
        for (int c = 0; c < 2; ++c) {
            char* path = instance_paths[2 * card + c];
            std::snprintf(path, sizeof instance_paths[0], "\\\\.\\bench%d%c.2", card, 'a' + c);
            standin::add_device(path).otherwise(at_once);
        }
    }
    now = 0;
    standin::set_tick(now);
    canio_build_channel_list();  // discovery and the first refresh
    quiet();
}

// What an information update asks for, in zeroed buffers of the requests'
// sizes: card information, channel status and the two parameter sets.
bool bare_update(canio_handle on) {
    std::uint8_t card[376], status[320];
    zero(card);
    zero(status);
    std::uint32_t chip[6] = {}, chip2[6] = {};
    return in_place(0x8000209c, card, on) && in_place(0x800020a0, status, on) && in_place(0x80002014, chip, on) &&
           in_place(0x800020e8, chip2, on);
}

void bare_refresh() {
    standin::set_tick(now += 1000);
    keep(platform::tick());
    keep(platform::tick());
    for (const char* path : instance_paths) {
        canio_handle i = platform::open_device(path);
        keep(bare_update(i));
        platform::close_device(i);
    }
}

// The 640 info devices of the built-in names, none of which answers.
char builtin_paths[640][24];
void no_card() {
    fresh();
    const char* bases[] = {"pdeva", "pdevb", "pdevc", "pdevd", "pdeve", "pdevf", "pdevbr", "pdevcr", "pdevg", "pdevh"};
    for (int b = 0; b < 10; ++b)
        for (int k = 0; k < 64; ++k)
            std::snprintf(builtin_paths[64 * b + k], sizeof builtin_paths[0], "\\\\.\\%s%d.info", bases[b], k);
    quiet();
}

void bare_no_card() {
    platform::reg_key key;
    keep(platform::reg_open(platform::reg_root, driver_registry_path, &key));
    for (const char* path : builtin_paths) keep(platform::open_device(path));
}

// 64 records for the search by name, the one looked for last.
canio_channel_entry records[table_channels];
void records_of_64() {
    fresh();
    for (int i = 0; i < table_channels; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "bench%d%c", i / 2, 'a' + i % 2);
        records[i] = named(name);
    }
    quiet();
}
constexpr const char* last_name = "bench31b";

void bare_find_by_name() {
    std::int32_t found = -1;
    for (std::int32_t i = 0; i < table_channels; ++i)
        if (std::strcmp(records[i].channel_name, last_name) == 0) {
            found = i;
            break;
        }
    keep(found);
}

// One listed card whose info device answers at once.
void one_card() {
    channel();
    auto* card = static_cast<canio_card_node*>(platform::allocate(sizeof(canio_card_node)));
    std::memset(card, 0, sizeof *card);
    std::memcpy(card->name, "bench0", 7);
    lists().cards = lists().cards_tail = card;
    standin::add_device("\\\\.\\bench0.info").otherwise(at_once);
    // The card reports one application, then fails the next index.
    standin::add_device("\\\\.\\bench0.info").on(0x80002098, [](const request& q) {
        reply r;
        if (q.in[0] != 0) {
            r.error = 259;
            return r;
        }
        r.data = q.in;
        std::memcpy(r.data.data() + 4, "app", 4);
        return r;
    });
    quiet();
}

char debug_copy[81];
char app_name[] = "bench application";  // not a constant: no caller's name is
char text[64];
std::uint32_t words[8];
std::uint8_t block[256];

struct pair_words {
    std::uint32_t first, second;
};

const std::vector<bench_case> all = {
    // Discovery and the channel table.
    {"discovery", "canioBuildChannelListEx, no card: 640 failed opens", "canioBuildChannelListEx", 1.05, no_card,
     [] { keep(canioBuildChannelListEx()); }, bare_no_card},
    {"channel table", "canio_build_channel_list, refresh of 64 channels", "canio_build_channel_list", 1.05,
     table_of_64,
     [] {
         standin::set_tick(now += 1000);
         keep(canio_build_channel_list());
     },
     bare_refresh},
    {"channel table", "canio_update_channel_info: 4 requests", "canio_update_channel_info", 1.10, channel_record,
     [] { keep(canio_update_channel_info(&open_record)); },
     [] { keep(plain(bare_update(h))); }},
    {"channel handles", "canio_open_channel + canio_close_channel", "canio_open_channel canio_close_channel", 1.10,
     channel_record,
     [] {
         canio_open_channel(&open_record, 0);
         canio_close_channel(&open_record);
     },
     [] { platform::close_device(platform::open_device(channel_path)); }},
    {"lookup", "canio_find_channel_by_name over 64 records", "canio_find_channel_by_name", 1.10, records_of_64,
     [] { keep(canio_find_channel_by_name(records, table_channels, last_name)); }, bare_find_by_name},

    // Channel control.
    {"bus", "canio_set_bitrate", "canio_set_bitrate", 1.10, channel,
     [] { keep(canio_set_bitrate(h, 0x11, 0x22)); },
     [] {
         pair_words r{0x11, 0x22};
         keep(plain(in_place(0x8000200c, r)));
     }},
    {"bus", "canio_get_chip_param", "canio_get_chip_param", 1.10, channel,
     [] { keep(canio_get_chip_param(h, &words[0], &words[1], &words[2], &words[3], &words[4])); },
     [] {
         std::uint32_t r[6] = {};
         if (!in_place(0x80002014, r)) return keep(CANIO_FAIL);
         std::memcpy(words, r, 20);
         keep(CANIO_OK);
     }},
    {"bus", "canio_set_open_mode", "canio_set_open_mode", 1.10, channel_record,
     [] { keep(canio_set_open_mode(&open_record, 7)); },
     [] {
         std::uint32_t r[12] = {7, 1};
         keep(in_place(0x80002914, r, open_record.handle) && r[3] != 0 ? CANIO_FAIL : CANIO_OK);
     }},
    {"filters", "canio_set_acceptance_range", "canio_set_acceptance_range", 1.10, channel,
     [] { keep(canio_set_acceptance_range(h, 0x100, 0x1FF, 1)); },
     [] {
         pair_words r{0x100, 0x1FF};
         keep(plain(in_place(0x800020d4, r)));
     }},
    {"filters", "canio_set_acceptance: 2 requests", "canio_set_acceptance", 1.10, channel,
     [] { keep(canio_set_acceptance(h, 0x7FF, 0)); },
     [] {
         platform::device_control(h, 0x8000201c, nullptr, 0, nullptr, 0);
         pair_words r{0, 0x7FF};
         keep(plain(in_place(0x80002018, r)));
     }},
    {"queues", "canio_get_rx_queue_level", "canio_get_rx_queue_level", 1.10, channel,
     [] { keep(canio_get_rx_queue_level(h)); },
     [] {
         std::uint32_t r = 0;
         keep(in_place(0x8000207c, r) ? static_cast<std::int32_t>(r) : -1);
     }},
    {"queues", "canio_reuse_rx_queue: 2 requests", "canio_reuse_rx_queue", 1.10, channel,
     [] { keep(canio_reuse_rx_queue(h, h2)); },
     [] {
         std::uint64_t r = 0;
         if (!in_place(0x80002068, r, h2)) {
             r = 0;
             if (!in_place(0x80002068, r, h2)) return keep(CANIO_FAIL);
         }
         keep(plain(in_place(0x8000206c, r)));
     }},
    {"clock", "canio_read_clock", "canio_read_clock", 1.10, channel,
     [] { keep(canio_read_clock(h, &words[0])); },
     [] {
         std::uint32_t r[11] = {};
         if (!in_place(0x800020d8, r)) return keep(CANIO_FAIL);
         words[0] = r[0];
         keep(CANIO_OK);
     }},
    {"clock", "canio_read_treflist", "canio_read_treflist", 1.10, channel,
     [] { keep(canio_read_treflist(h, block, sizeof block)); },
     [] {
         std::uint8_t r[256];
         zero(r);
         if (!platform::device_control(h, 0x8000290c, nullptr, 0, r, sizeof r)) return keep(CANIO_FAIL);
         std::memcpy(block, r, sizeof r);
         keep(CANIO_OK);
     }},
    {"clock", "canio_set_clock_offset: 2 requests", "canio_set_clock_offset", 1.10, channel,
     [] { keep(canio_set_clock_offset(h, h2)); },
     [] {
         std::uint64_t r = 0;
         if (!in_place(0x80002040, r, h2)) return keep(CANIO_FAIL);
         keep(plain(in_place(0x80002044, r)));
     }},
    {"events", "canio_set_ext_notification", "canio_set_ext_notification", 1.10, channel,
     [] { keep(canio_set_ext_notification(h, 1, 2, 3, 4, 5, 6)); },
     [] {
         std::uint64_t r[6] = {2, 1, 3, 4, 5, 6};
         keep(plain(in_place(0x80002804, r)));
     }},
    {"utilities", "canio_beep", "canio_beep", 1.10, channel, [] { keep(canio_beep(h, 440, 100)); },
     [] {
         std::uint32_t r[10] = {440, 100};
         keep(plain(in_place(0x8000286c, r)));
     }},
    {"utilities", "canio_set_app_name", "canio_set_app_name", 1.10, channel,
     [] { keep(canio_set_app_name(h, app_name)); },
     [] {
         char r[65];
         zero(r);
         std::strncpy(r, app_name, 63);
         keep(plain(in_place(0x80002094, r)));
     }},

    // Information.
    {"card info", "canio_get_card_info_2", "canio_get_card_info_2", 1.10, channel,
     [] { keep(canio_get_card_info_2(h, reinterpret_cast<canio_card_info_2*>(block))); },
     [] {
         auto* info = reinterpret_cast<canio_card_info_2*>(block);
         zero(*info);
         std::uint8_t r[128];
         zero(r);
         if (!in_place(0x80002810, r)) return keep(CANIO_FAIL);
         std::uint32_t w[22];
         std::memcpy(w, r, 88);
         info->word_16 = w[4];
         info->word_20 = w[5];
         if (w[5]) {
             info->word_24 = w[6];
             info->word_28 = w[7];
             info->word_32 = w[8];
         }
         info->word_80 = w[20];
         info->word_36 = w[9];
         info->word_40 = w[10];
         std::memcpy(info->text, r + 44, 31);
         info->word_76 = w[19];
         info->word_84 = w[21];
         std::memcpy(&info->value_0, r, 8);
         keep(CANIO_OK);
     }},
    {"card info", "canio_get_channel_quality", "canio_get_channel_quality", 1.10, channel,
     [] { keep(canio_get_channel_quality(h, &words[0], &words[1], &words[2], &words[3], &words[4])); },
     [] {
         std::uint32_t r[8] = {0, ~0u, ~0u, ~0u, ~0u, 0, 0, 0};
         if (!in_place(0x800028ec, r)) return keep(CANIO_ERR_INTERNAL);
         canio_status s = CANIO_OK;
         const int at[5] = {1, 4, 2, 5, 6};
         const std::uint32_t flag[5] = {0x02, 0x10, 0x04, 0x20, 0x40};
         for (int i = 0; i < 5; ++i) {
             if (r[7] & flag[i])
                 words[i] = r[at[i]];
             else
                 s = CANIO_ERR_NOT_IMPLEMENTED;
         }
         keep(s);
     }},
    {"card info", "canio_get_card_devdescr", "canio_get_card_devdescr", 1.10, channel,
     [] { keep(canio_get_card_devdescr(h, text, sizeof text)); },
     [] {
         char16_t r[sizeof text];
         zero(r);
         if (!platform::device_control(h, 0x80002850, nullptr, 0, r, sizeof r))
             return keep(canio_get_last_error());
         r[sizeof text / 2 - 1] = 0;
         platform::utf16_to_ansi(r, -1, text, sizeof text);
         text[sizeof text - 1] = 0;
         keep(CANIO_OK);
     }},
    {"debug strings", "canio_get_debug_string, one card", "canio_get_debug_string", 1.10, one_card,
     [] { keep(canio_get_debug_string()); },
     [] {
         canio_handle i = platform::open_device("\\\\.\\bench0.info");
         char r[81];
         zero(r);
         bool ok = platform::device_control(i, 0x800020b8, nullptr, 0, r, sizeof r);
         platform::close_device(i);
         if (ok) std::memcpy(debug_copy, r, sizeof r);
         keep(ok ? debug_copy : nullptr);
     }},
    {"app list", "canio_build_app_info_list + delete, one card, one report",
     "canio_build_app_info_list canio_delete_app_info_list", 0, one_card,
     [] { canio_delete_app_info_list(canio_build_app_info_list()); },
     [] {
         canio_handle i = platform::open_device("\\\\.\\bench0.info");
         std::uint32_t r[23];
         zero(r);
         for (std::uint32_t index = 0;; ++index) {
             r[0] = index;
             r[1] = 0;
             if (!in_place(0x80002098, r, i)) break;
         }
         platform::close_device(i);
     }},
    {"extended info", "canio_get_remote_info", "canio_get_remote_info", 1.10, channel,
     [] { keep(canio_get_remote_info(h, 1, &words[0], 4)); },
     [] {
         std::uint32_t r[32];
         zero(r);
         r[0] = 20;
         r[2] = 32;
         if (!in_place(0x800028a8, r)) return keep(canio_get_last_error());
         if (r[1] != 0) return keep(CANIO_ERR_INTERNAL);
         words[0] = r[3] ? r[4] : 1;
         keep(CANIO_OK);
     }},
    {"extended info", "canio_get_extinfo_str, one piece", "canio_get_extinfo_str", 1.10, channel,
     [] { keep(canio_get_extinfo_str(h, 1, text, sizeof text)); },
     [] {
         std::uint32_t r[32];
         zero(r);
         r[0] = 22;
         r[2] = 32;
         r[11] = 32;
         r[13] = 1;  // type 1 at offset 52
         if (!in_place(0x800028a8, r)) return keep(canio_get_last_error());
         std::uint16_t n;
         std::memcpy(&n, reinterpret_cast<std::uint8_t*>(r) + 14, 2);
         if (n > 22) n = 22;
         std::memcpy(text, reinterpret_cast<std::uint8_t*>(r) + 18, n);
         text[n] = 0;
         keep(r[1] == 15 ? CANIO_ERR_NOT_IMPLEMENTED : CANIO_OK);
     }},

    // Object buffers, pins, scripts.
    {"object buffers", "canio_objbuf_set_filter", "canio_objbuf_set_filter", 1.10, channel,
     [] { keep(canio_objbuf_set_filter(h, 3, 0x100, 0x7FF)); },
     [] {
         std::uint32_t r[22];
         zero(r);
         r[0] = 3;
         r[1] = 0x100;
         r[2] = 0x7FF;
         keep(plain(in_place(0x80002828, r)));
     }},
    {"object buffers", "canio_objbuf_write", "canio_objbuf_write", 1.10, channel,
     [] { keep(canio_objbuf_write(h, 3, 1, block, 2, 3)); },
     [] {
         std::uint32_t r[64];
         zero(r);
         r[0] = 3;
         r[1] = 1;
         r[2] = 2;
         r[3] = 3;
         std::memcpy(r + 4, block, 64);
         keep(plain(in_place(0x80002920, r)));
     }},
    {"pins", "canio_pin_get_digital", "canio_pin_get_digital", 1.10, channel,
     [] { keep(canio_pin_get_digital(h, 5, &words[0])); },
     [] {
         std::int32_t r[9] = {10, 0, 5};
         if (!in_place(0x8000294c, r)) return keep(canio_get_last_error());
         words[0] = 0;
         if (r[1] == 0) std::memcpy(&words[0], &r[4], 4);
         keep(r[1] == 0 ? CANIO_OK : CANIO_ERR_INTERNAL);
     }},
    {"pins", "canio_pin_set_analog", "canio_pin_set_analog", 1.10, channel,
     [] { keep(canio_pin_set_analog(h, 5, 1.5f)); },
     [] {
         std::int32_t r[9] = {13, 0, 5};
         const float value = 1.5f;
         std::memcpy(&r[4], &value, 4);
         if (!in_place(0x8000294c, r)) return keep(canio_get_last_error());
         keep(r[1] == 0 ? CANIO_OK : CANIO_ERR_INTERNAL);
     }},
    {"scripts", "canio_script_control", "canio_script_control", 1.10, channel,
     [] { keep(canio_script_control(h, 1, 4, 2, 0xE1, 0xE2, block, 4, 0)); },
     [] {
         std::uint32_t r[7] = {1, 4, 2, 0, 0xE1, 0xE2};
         std::memcpy(&r[6], block, 4);
         if (!in_place(0x800028bc, r)) return keep(canio_get_last_error());
         keep(r[3] == 0 ? CANIO_OK : CANIO_ERR_SCRIPT_GENERIC);
     }},
    {"environment variables", "canio_script_set_envvar, 8 bytes of a 4108-byte request", "canio_script_set_envvar",
     1.10, channel, [] { keep(canio_script_set_envvar(h, 9, block, 8)); },
     [] {
         std::uint32_t r[1027];  // the word, 4096 data bytes, the length, the status
         zero(r);
         r[0] = 9;
         std::memcpy(&r[1], block, 8);
         r[1025] = 8;
         if (!in_place(0x800028c4, r)) return keep(canio_get_last_error());
         keep(r[1026] == 0 ? CANIO_OK : CANIO_ERR_SCRIPT_GENERIC);
     }},
    {"environment variables", "canio_envvar_get_info", "canio_envvar_get_info", 1.10, channel,
     [] { keep(canio_envvar_get_info(h, 3, 1, 2, block, 8)); },
     [] {
         std::int32_t r[11] = {1, 2, 3};
         std::memcpy(&r[3], block, 8);
         r[9] = 8;
         if (!in_place(0x800028c0, r)) return keep(canio_get_last_error());
         if (r[10] != 0) return keep(CANIO_ERR_SCRIPT_GENERIC);
         const std::int32_t n = r[9] < 8 ? r[9] : 8;
         if (n > 0) std::memcpy(block, &r[3], static_cast<std::size_t>(n));
         keep(CANIO_OK);
     }},

    // Counted only: every other export, one call each.
    {"status", "canio_get_last_error", "canio_get_last_error", 0, channel, [] { keep(canio_get_last_error()); }},
    {"channel table", "canio_update_channel_entry", "canio_update_channel_entry", 0, table_of_64,
     [] { keep(canio_update_channel_entry(0)); }},
    {"channel table", "canio_update_channel_status: 2 requests", "canio_update_channel_status", 0, channel_record,
     [] { keep(canio_update_channel_status(&open_record)); }},
    {"lookup", "canio_get_channel", "canio_get_channel", 0, table_of_64, [] { keep(canio_get_channel(63)); }},
    {"lookup", "canio_find_first_channel_by_hw_type over 64 records", "canio_find_first_channel_by_hw_type", 0,
     table_of_64, [] { keep(canio_find_first_channel_by_hw_type(canio_get_channel(0), 1)); }},
    {"lookup", "canio_get_first_valid_ch_name", "canio_get_first_valid_ch_name", 0, table_of_64,
     [] { keep(canio_get_first_valid_ch_name(text, sizeof text)); }},
    {"lookup", "canio_get_next_valid_ch_name", "canio_get_next_valid_ch_name", 0, table_of_64,
     [] { keep(canio_get_next_valid_ch_name(text, sizeof text)); }},
    {"lookup", "canio_is_channel_list_built", "canio_is_channel_list_built", 0, table_of_64,
     [] { keep(canio_is_channel_list_built()); }},
    {"lookup", "canio_deallocate, 32 card and 64 channel nodes", "canio_deallocate", 0, table_of_64,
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
};

}  // namespace

const std::vector<bench_case>& cases() { return all; }

}  // namespace canio::bench
