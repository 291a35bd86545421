/* A stand-in for the canio library with one channel of awkward texts and
 * only the exports canio-info always needs: it shows how the tool decodes
 * and escapes a record, and how it names an export that is missing. */
#define CANIO_BUILDING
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
    return CANIO_OK;
}

CANIO_API canio_channel_entry* CANIO_CALL canio_get_channel(int32_t index) { return index == 0 ? &channel : NULL; }

CANIO_API canio_status CANIO_CALL canio_get_last_error(void) { return CANIO_OK; }

CANIO_API void CANIO_CALL canio_deallocate(void) {}
