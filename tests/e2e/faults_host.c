/* faults_host: a host that CANIO_FAULTS is tried on.
 *
 *   canio_faults_host CHANNEL COUNT
 *
 * Builds the channel table and prints its channels, opens a copy of the
 * record of CHANNEL (the first free numbered instance), sends COUNT
 * set_bitrate requests and closes it, printing each result with the status
 * canio_get_last_error() gives after a failure. Exits with 0 when it got
 * that far, else 1. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "canio.h"

/* Called right after the call, before anything else can change the
 * thread's last error. */
static void said(const char* what, canio_status result) {
    canio_status reason = result == CANIO_OK ? CANIO_OK : canio_get_last_error();
    printf("%s: %s", what, canio_status_name(result));
    if (result != CANIO_OK) printf(", canio_get_last_error %s", canio_status_name(reason));
    printf("\n");
}

int main(int argc, char** argv) {
    canio_status status;
    canio_channel_entry channel;
    int32_t count = 0, index;
    int i, requests;
    char what[64];

    if (argc != 3) {
        fprintf(stderr, "usage: canio_faults_host CHANNEL COUNT\n");
        return 2;
    }
    requests = atoi(argv[2]);
    status = canio_build_channel_list();
    if (status != CANIO_OK) {
        said("canio_build_channel_list", status);
        return 1;
    }
    printf("channels:");
    while (canio_get_channel(count)) printf(" %s", canio_get_channel(count++)->channel_name);
    printf("\n");
    index = canio_find_channel_by_name(canio_get_channel(0), count, argv[1]);
    if (index < 0) {
        printf("%s: not in the table\n", argv[1]);
        return 1;
    }
    channel = *canio_get_channel(index);
    snprintf(what, sizeof what, "open %s", argv[1]);
    status = canio_open_channel(&channel, 0);
    said(what, status);
    if (status != CANIO_OK) return 0;
    for (i = 1; i <= requests; ++i) {
        snprintf(what, sizeof what, "set_bitrate %d", i);
        said(what, canio_set_bitrate(channel.handle, 0x00, 0x1c));
    }
    canio_close_channel(&channel);
    return 0;
}
