// The requests that discovery and the channel table send to a card and to a
// channel instance. Other units that send the same requests use these.
#pragma once

#include <cstdint>

#include "core/device.h"

namespace canio {

CANIO_LAYOUT_BEGIN

// IOCTL_CANIO_GET_CARD_INFO reply, 376 bytes.
#define CANIO_FIELDS_card_info_reply(F) \
    F(not_read_0, bytes, 0, 32)         \
    F(text, text, 32, 32)               \
    F(word_64, u32, 64, 4)              \
    F(channel_count, i32, 68, 4)        \
    F(word_72, u32, 72, 4)              \
    F(word_76, u32, 76, 4)              \
    F(not_read_80, u32, 80, 4)          \
    F(version_major, u32, 84, 4)        \
    F(version_minor, u32, 88, 4)        \
    F(version_build, u32, 92, 4)        \
    F(word_96, u32, 96, 4)              \
    F(word_100, u32, 100, 4)            \
    F(word_104, u32, 104, 4)            \
    F(not_read_108, u32, 108, 4)        \
    F(word_112, u32, 112, 4)            \
    F(word_116, u32, 116, 4)            \
    F(word_120, u32, 120, 4)            \
    F(not_read_124, bytes, 124, 76)     \
    F(word_200, u32, 200, 4)            \
    F(not_read_204, bytes, 204, 172)
CANIO_LAYOUT(card_info_reply, 376);

// IOCTL_CANIO_GET_CHANNEL_STATUS reply, 320 bytes, sent with nothing set.
#define CANIO_FIELDS_channel_status_reply(F)                    \
    F(text, text, 0, 32)                                        \
    F(word_32, u32, 32, 4)                                      \
    F(word_36, u32, 36, 4)                                      \
    F(not_read_40, bytes, 40, 12)                               \
    F(word_52, u32, 52, 4)                                      \
    F(flags, u32, 56, 4)  /* bits 0 to 3 are the status bits */ \
    F(not_read_60, bytes, 60, 260)
CANIO_LAYOUT(channel_status_reply, 320);

// IOCTL_CANIO_GET_CHIP_PARAM (and IOCTL_CANIO_SET_CHIP_PARAM), 24 bytes: the
// five controller parameter words; offset 20 carries nothing.
#define CANIO_FIELDS_chip_param_block(F) \
    F(p1, u32, 0, 4)                     \
    F(p2, u32, 4, 4)                     \
    F(p3, u32, 8, 4)                     \
    F(p4, u32, 12, 4)                    \
    F(p5, u32, 16, 4)                    \
    F(unused, u32, 20, 4)
CANIO_LAYOUT(chip_param_block, 24);

// IOCTL_CANIO_GET_CHIP_PARAM_2 reply, 24 bytes; offsets 16 to 23 not read.
#define CANIO_FIELDS_chip_param_2_reply(F) \
    F(w0, u32, 0, 4)                       \
    F(w4, u32, 4, 4)                       \
    F(w8, u32, 8, 4)                       \
    F(w12, u32, 12, 4)                     \
    F(not_read_16, bytes, 16, 8)
CANIO_LAYOUT(chip_param_2_reply, 24);

CANIO_LAYOUT_END

CANIO_REQUEST(IOCTL_CANIO_GET_CARD_INFO, 0x827, 0x8000209c, card_info_reply, card_info_reply);
CANIO_REQUEST(IOCTL_CANIO_GET_CHANNEL_STATUS, 0x828, 0x800020a0, channel_status_reply, channel_status_reply);
CANIO_REQUEST(IOCTL_CANIO_GET_CHIP_PARAM, 0x805, 0x80002014, chip_param_block, chip_param_block);
CANIO_REQUEST(IOCTL_CANIO_GET_CHIP_PARAM_2, 0x83a, 0x800020e8, chip_param_2_reply, chip_param_2_reply);

}  // namespace canio
