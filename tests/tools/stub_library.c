/* A stand-in for the canio library with one channel of awkward texts and
 * only the exports canio-info always needs: it shows how the tool decodes
 * and escapes a record, and how it names an export that is missing. Its
 * card claims the virtual cards' hardware type, so that its timing words
 * are decoded; with CANIO_STUB_FOREIGN_CARD set it claims another, whose
 * words have no known meaning; with CANIO_STUB_NO_CARD set its table is
 * empty; with CANIO_STUB_TSEG=T1,T2 its tseg1 and tseg2 are T1 and T2. */
#define CANIO_BUILDING
#include <stdlib.h>
#include <string.h>

#include "canio.h"

static canio_channel_entry channel;

CANIO_API canio_status CANIO_CALL canio_build_channel_list(void) {
    channel.handle = CANIO_INVALID_HANDLE;
    strcpy(channel.channel_name, "stub \"0\"");
    strcpy(channel.card_text, "back\\slash \xe9\x01\t");
    strcpy(channel.status_text, "line\nbreak");
    channel.card_version = 0x299999; /* 2.99.999 */
    channel.status_bit1 = 1;
    channel.status_bit3 = 1;
    channel.timer_eligibility = -1;
    channel.is_open = 1; /* shows as "open": true */
    channel.info_valid = 1;
    channel.card_pair_96 = getenv("CANIO_STUB_FOREIGN_CARD") ? 0x0102 : 0x6301;
    channel.card_word_64 = 64; /* serial, card and channel number */
    channel.card_word_112 = 112;
    channel.card_word_104 = 104;
    /* 250 kbit/s, tseg1 5, tseg2 2: the sample point at 75 %; the other
     * words tell their fields apart. */
    channel.chip_p1 = 250000;
    channel.chip_p2 = 5;
    channel.chip_p3 = 2;
    /* CANIO_STUB_TSEG=T1,T2 sets tseg1 and tseg2 instead. */
    if (getenv("CANIO_STUB_TSEG")) {
        const char* t = getenv("CANIO_STUB_TSEG");
        channel.chip_p2 = (uint32_t)strtoul(t, NULL, 10);
        channel.chip_p3 = strchr(t, ',') ? (uint32_t)strtoul(strchr(t, ',') + 1, NULL, 10) : 0;
    }
    channel.chip_p4 = 4;
    channel.chip_p5 = 3;
    channel.chip2_w0 = 10;
    channel.chip2_w4 = 14;
    channel.chip2_w8 = 18;
    channel.chip2_w12 = 22;
    return CANIO_OK;
}

/* With CANIO_STUB_NO_CARD set, the table is empty. */
CANIO_API canio_channel_entry* CANIO_CALL canio_get_channel(int32_t index) {
    return index == 0 && !getenv("CANIO_STUB_NO_CARD") ? &channel : NULL;
}

CANIO_API canio_status CANIO_CALL canio_get_last_error(void) { return CANIO_OK; }

CANIO_API void CANIO_CALL canio_deallocate(void) {}
