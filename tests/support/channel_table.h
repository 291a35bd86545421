// Channels as the stand-in shows them to the channel table: a driver
// registration, a card's info device, and channel instances that answer the
// four requests of an information update with recognisable replies.
#pragma once

#include <cstring>
#include <string>

#include "canio.h"
#include "discovery/channel_table.h"
#include "discovery/requests.h"
#include "support/reset_hook.h"
#include "support/standin_test.h"

namespace canio::test {

// Every test starts from the table as it is at load.
inline reset_hook channel_table_reset{&reset_channel_table};

inline std::string instance_path(const std::string& channel, const std::string& instance) {
    return "\\\\.\\" + channel + "." + instance;
}
inline std::string instance_path(const std::string& channel, int n) { return instance_path(channel, std::to_string(n)); }

// A registration whose cards 0 to max_cards - 1 are probed.
inline void register_driver(const std::string& base, std::uint32_t max_cards, std::uint32_t timer_eligibility) {
    const std::string key = std::string(driver_registry_path) + "\\" + base;
    standin::reg_set_string(key, "DriverName", base);
    standin::reg_set_dword(key, "MaxCards", max_cards);
    standin::reg_set_dword(key, "TimerEligibility", timer_eligibility);
}

inline void add_card(const std::string& card_name, std::int32_t channels) {
    standin::add_device("\\\\.\\" + card_name + ".info")
        .on(IOCTL_CANIO_GET_CARD_INFO, standin::reply{0, buffer(376).u32(68, static_cast<std::uint32_t>(channels))});
}

// The replies an instance gives. Bytes the library must not read are 0xEE.
struct channel_replies {
    bytes card, status, chip, chip2;
};

inline buffer filled(std::size_t size, std::uint8_t value) {
    buffer b(size);
    std::memset(b.data.data(), value, size);
    return b;
}

inline channel_replies sample_replies() {
    channel_replies r;
    r.card = filled(376, 0xEE)
                 .text(32, std::string("card text", 10))
                 .u32(64, 0x64646464)
                 .u32(68, 2)
                 .u32(72, 3)
                 .u32(76, 5)
                 .u32(84, 5)
                 .u32(88, 12)
                 .u32(92, 345)
                 .u32(96, 1)
                 .u32(100, 2)
                 .u32(104, 0x10410410)
                 .u32(112, 0x11211211)
                 .u32(116, 0x11611611)
                 .u32(120, 0x12012012)
                 .u32(200, 0x20020020);
    r.status = filled(320, 0xEE)
                   .text(0, std::string("status text", 12))
                   .u32(32, 0x32323232)
                   .u32(36, 0x36363636)
                   .u32(52, 0x52525252)
                   .u32(56, 0xFFF0000A);  // bits 1 and 3 of the low four
    r.chip = filled(24, 0xEE).u32(0, 0xC1).u32(4, 0xC2).u32(8, 0xC3).u32(12, 0xC4).u32(16, 0xC5);
    r.chip2 = filled(24, 0xEE).u32(0, 0xD0).u32(4, 0xD4).u32(8, 0xD8).u32(12, 0xDC);
    return r;
}

inline standin::device& add_instance(const std::string& channel, int n,
                                     const channel_replies& r = sample_replies()) {
    return standin::add_device(instance_path(channel, n))
        .on(IOCTL_CANIO_GET_CARD_INFO, standin::reply{0, r.card})
        .on(IOCTL_CANIO_GET_CHANNEL_STATUS, standin::reply{0, r.status})
        .on(IOCTL_CANIO_GET_CHIP_PARAM, standin::reply{0, r.chip})
        .on(IOCTL_CANIO_GET_CHIP_PARAM_2, standin::reply{0, r.chip2});
}

// Instances first to first + count - 1 of a channel, held by someone else.
inline void hold_instances(const std::string& channel, int first, int count) {
    for (int n = first; n < first + count; ++n) standin::add_device(instance_path(channel, n)).open_fails(5);
}

inline bytes bytes_of(const canio_channel_entry& record) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(&record);
    return bytes(p, p + sizeof record);
}

// A record that a refresh filled from sample_replies() and closed again.
inline buffer refreshed_record(const std::string& channel, int instance, std::int32_t timer_eligibility) {
    return buffer(344)
        .u64(0, CANIO_INVALID_HANDLE)
        .text(8, instance_path(channel, instance))
        .text(72, channel)
        .text(136, "status text")
        .text(168, "card text")
        .u32(200, 0x36363636)
        .u32(204, 0x11211211)
        .u32(208, 0x32323232)
        .u32(212, 0x64646464)
        .u32(216, 1)             // listed
        .u32(232, 1)             // status bit 3
        .u32(236, 1)             // info valid
        .u32(248, 1)             // status bit 1
        .u32(264, 0x10410410)
        .u32(268, 0x11611611)
        .u32(272, 0x512345)      // version 5.12 build 345
        .u32(276, 0x102)         // words 1 and 2
        .u32(280, 0x30500)       // words 3 and 5
        .u32(284, static_cast<std::uint32_t>(timer_eligibility))
        .u32(288, 0x12012012)
        .u32(296, 0x52525252)
        .u32(300, 0x20020020)
        .u32(304, 0xC1)          // P1, P4, P2, P3, P5
        .u32(308, 0xC4)
        .u32(312, 0xC2)
        .u32(316, 0xC3)
        .u32(320, 0xC5)
        .u32(324, 0xD0)          // second set: offsets 0, 12, 4, 8
        .u32(328, 0xDC)
        .u32(332, 0xD4)
        .u32(336, 0xD8);
}

// What a clearing sets to zero; timer_eligibility (284) only in the table
// build's clearing.
inline buffer& cleared(buffer& record, bool table_build) {
    for (std::size_t offset : {200, 232, 236, 240, 248, 252, 264, 268, 272, 276, 280, 288, 296})
        record.u32(offset, 0);
    if (table_build) record.u32(284, 0);
    return record;
}

inline canio_channel_entry record_named(const std::string& channel) {
    canio_channel_entry r{};
    r.handle = CANIO_INVALID_HANDLE;
    std::memcpy(r.channel_name, channel.data(), channel.size());
    return r;
}

inline std::vector<std::string> opened_paths() {
    std::vector<std::string> paths;
    for (const auto& c : standin::transcript())
        if (c.kind == standin::call::open) paths.push_back(c.path);
    return paths;
}

using strings = std::vector<std::string>;

}  // namespace canio::test
