/* basic: the first steps of a host program with canio.
 *
 * Builds the channel table, opens a copy of channel 0's record, sets it to
 * 500 kbit/s, takes it onto the bus, reads its clock and receive queue
 * level, takes it off the bus and closes it. Every failure is reported with the status of
 * canio_get_last_error(), which must be asked right after the failed call,
 * by its name and text.
 * Exits with 0 when every step worked, else 1. */
#include <stdio.h>

#include "canio.h"

/* Reports a failed step and returns 1, the program's exit status. */
static int failed(const char* step, canio_status result) {
    canio_status reason = canio_get_last_error();
    fprintf(stderr, "basic: %s failed: result %d, canio_get_last_error %s (%d): %s\n", step, (int)result,
            canio_status_name(reason), (int)reason, canio_status_text(reason));
    return 1;
}

/* The steps on an open channel; returns 0 or the result of failed(). */
static int use_channel(canio_handle handle) {
    canio_status status;
    uint32_t clock = 0;
    int32_t level;

    /* Bus timing registers 0x00, 0x1c: 500 kbit/s on the card's 8 MHz clock. */
    status = canio_set_bitrate(handle, 0x00, 0x1c);
    if (status != CANIO_OK) return failed("canio_set_bitrate", status);
    /* The same timing as controller parameters: bit rate, tseg1, tseg2, sjw
     * and the number of samples. */
    status = canio_set_chip_param(handle, 500000, 13, 2, 1, 1);
    if (status != CANIO_OK) return failed("canio_set_chip_param", status);

    status = canio_activate_channel(handle);
    if (status != CANIO_OK) return failed("canio_activate_channel", status);
    printf("on the bus at 500 kbit/s\n");

    status = canio_read_clock(handle, &clock);
    if (status != CANIO_OK) return failed("canio_read_clock", status);
    level = canio_get_rx_queue_level(handle); /* a value: -1 on failure */
    if (level < 0) return failed("canio_get_rx_queue_level", level);
    printf("clock %lu, receive queue level %ld\n", (unsigned long)clock, (long)level);

    status = canio_deactivate_channel(handle);
    if (status != CANIO_OK) return failed("canio_deactivate_channel", status);
    printf("off the bus\n");
    return 0;
}

int main(void) {
    canio_channel_entry channel;
    canio_status status;
    int result;

    status = canio_build_channel_list();
    if (status != CANIO_OK) {
        failed("canio_build_channel_list", status);
        fprintf(stderr, "basic: no card answered\n");
        return 1;
    }
    if (canio_get_channel(0) == NULL) {
        fprintf(stderr, "basic: no card answered: the channel table is empty\n");
        return 1;
    }
    /* A copy of the table's record: a later refresh of the table overwrites
     * the handle in the library's record without closing it, but never
     * touches this one. The copy holds the open instance until it is closed. */
    channel = *canio_get_channel(0);
    printf("channel 0: %s on \"%s\"\n", channel.channel_name, channel.card_text);

    /* 0: the first free numbered instance (2 to 127), not ".init". */
    status = canio_open_channel(&channel, 0);
    if (status != CANIO_OK) return failed("canio_open_channel", status);
    printf("opened %s\n", channel.device_path);

    result = use_channel(channel.handle);
    canio_close_channel(&channel); /* always CANIO_OK */
    if (result == 0) printf("closed\n");
    return result;
}
