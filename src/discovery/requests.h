// The requests that discovery and the channel table send to a card and to a
// channel instance. Other units that send the same requests use these.
#pragma once

#include <cstdint>

#include "core/device.h"

namespace canio {

CANIO_REQUEST(IOCTL_CANIO_GET_CARD_INFO, 0x827, 0x8000209c);
CANIO_REQUEST(IOCTL_CANIO_GET_CHANNEL_STATUS, 0x828, 0x800020a0);
CANIO_REQUEST(IOCTL_CANIO_GET_CHIP_PARAM, 0x805, 0x80002014);
CANIO_REQUEST(IOCTL_CANIO_GET_CHIP_PARAM_2, 0x83a, 0x800020e8);

CANIO_LAYOUT_BEGIN

// IOCTL_CANIO_GET_CARD_INFO reply, 376 bytes.
struct card_info_reply {
    std::uint8_t not_read_0[32];   //   0
    char text[32];                 //  32
    std::uint32_t word_64;         //  64
    std::int32_t channel_count;    //  68
    std::uint32_t word_72;         //  72
    std::uint32_t word_76;         //  76
    std::uint32_t not_read_80;     //  80
    std::uint32_t version_major;   //  84
    std::uint32_t version_minor;   //  88
    std::uint32_t version_build;   //  92
    std::uint32_t word_96;         //  96
    std::uint32_t word_100;        // 100
    std::uint32_t word_104;        // 104
    std::uint32_t not_read_108;    // 108
    std::uint32_t word_112;        // 112
    std::uint32_t word_116;        // 116
    std::uint32_t word_120;        // 120
    std::uint8_t not_read_124[76]; // 124
    std::uint32_t word_200;        // 200
    std::uint8_t not_read_204[172];// 204
};
CANIO_SIZE(card_info_reply, 376);
CANIO_AT(card_info_reply, text, 32);
CANIO_AT(card_info_reply, word_64, 64);
CANIO_AT(card_info_reply, channel_count, 68);
CANIO_AT(card_info_reply, word_72, 72);
CANIO_AT(card_info_reply, word_76, 76);
CANIO_AT(card_info_reply, version_major, 84);
CANIO_AT(card_info_reply, version_minor, 88);
CANIO_AT(card_info_reply, version_build, 92);
CANIO_AT(card_info_reply, word_96, 96);
CANIO_AT(card_info_reply, word_100, 100);
CANIO_AT(card_info_reply, word_104, 104);
CANIO_AT(card_info_reply, word_112, 112);
CANIO_AT(card_info_reply, word_116, 116);
CANIO_AT(card_info_reply, word_120, 120);
CANIO_AT(card_info_reply, word_200, 200);

// IOCTL_CANIO_GET_CHANNEL_STATUS reply, 320 bytes, sent with nothing set.
struct channel_status_reply {
    char text[32];                  //  0
    std::uint32_t word_32;          // 32
    std::uint32_t word_36;          // 36
    std::uint8_t not_read_40[12];   // 40
    std::uint32_t word_52;          // 52
    std::uint32_t flags;            // 56: bits 0 to 3 are the status bits
    std::uint8_t not_read_60[260];  // 60
};
CANIO_SIZE(channel_status_reply, 320);
CANIO_AT(channel_status_reply, word_32, 32);
CANIO_AT(channel_status_reply, word_36, 36);
CANIO_AT(channel_status_reply, word_52, 52);
CANIO_AT(channel_status_reply, flags, 56);

// IOCTL_CANIO_GET_CHIP_PARAM (and IOCTL_CANIO_SET_CHIP_PARAM), 24 bytes: the
// five controller parameter words; offset 20 carries nothing.
struct chip_param_block {
    std::uint32_t p1;      //  0
    std::uint32_t p2;      //  4
    std::uint32_t p3;      //  8
    std::uint32_t p4;      // 12
    std::uint32_t p5;      // 16
    std::uint32_t unused;  // 20
};
CANIO_SIZE(chip_param_block, 24);
CANIO_AT(chip_param_block, p1, 0);
CANIO_AT(chip_param_block, p2, 4);
CANIO_AT(chip_param_block, p3, 8);
CANIO_AT(chip_param_block, p4, 12);
CANIO_AT(chip_param_block, p5, 16);

// IOCTL_CANIO_GET_CHIP_PARAM_2 reply, 24 bytes; offsets 16 to 23 not read.
struct chip_param_2_reply {
    std::uint32_t w0;            //  0
    std::uint32_t w4;            //  4
    std::uint32_t w8;            //  8
    std::uint32_t w12;           // 12
    std::uint8_t not_read_16[8]; // 16
};
CANIO_SIZE(chip_param_2_reply, 24);
CANIO_AT(chip_param_2_reply, w0, 0);
CANIO_AT(chip_param_2_reply, w4, 4);
CANIO_AT(chip_param_2_reply, w8, 8);
CANIO_AT(chip_param_2_reply, w12, 12);

CANIO_LAYOUT_END

}  // namespace canio
