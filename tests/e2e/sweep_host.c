/* sweep_host: a host that canio-trace sweep is tried on.
 *
 *   sweep_host slips          three slips on its error paths
 *   sweep_host careful        the same host, every status checked
 *   sweep_host counted FILE   careful, but each run makes one set_bitrate
 *                             more than the last (counted in FILE)
 *
 * It builds the channel table, prints the first channel, opens it, sets
 * its bit rate, reads its clock and closes it. The slips: the table is used
 * without a look at the build's status, so that an empty one crashes; the
 * instance is left open when set_bitrate fails; a clock that cannot be read
 * is waited for without asking again, which never ends.
 *
 * SWEEP_HOST_GATHER=FILE:N makes each careful run that CANIO_FAULTS is set
 * for wait until N such runs have started (each adds a byte to FILE), and
 * abort when they do not within 5 s: a sweep that runs N at once passes. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "canio.h"

static int slips;

static void gather(void) {
    const char* how = getenv("SWEEP_HOST_GATHER");
    const char* faults = getenv("CANIO_FAULTS");
    char file[4096];
    const char* colon;
    long wanted;
    time_t until;
    FILE* f;
    if (!how || !faults || !*faults || !(colon = strrchr(how, ':')) || (size_t)(colon - how) >= sizeof file) return;
    memcpy(file, how, (size_t)(colon - how));
    file[colon - how] = '\0';
    wanted = atol(colon + 1);
    if (!(f = fopen(file, "ab"))) abort();
    fputc('x', f);
    fclose(f);
    until = time(NULL) + 5;
    for (;;) {
        long size = 0;
        if ((f = fopen(file, "rb"))) {
            fseek(f, 0, SEEK_END);
            size = ftell(f);
            fclose(f);
        }
        if (size >= wanted) return;
        if (time(NULL) > until) abort();
    }
}

/* The number in FILE, 0 at first, and one more written back. */
static int next_count(const char* file) {
    int n = 0;
    FILE* f = fopen(file, "r");
    if (f) {
        if (fscanf(f, "%d", &n) != 1) n = 0;
        fclose(f);
    }
    if ((f = fopen(file, "w"))) {
        fprintf(f, "%d\n", n + 1);
        fclose(f);
    }
    return n;
}

int main(int argc, char** argv) {
    canio_channel_entry channel;
    canio_status status;
    uint32_t clock = 0;
    int i, tries, bitrates = 1;

    if (argc == 2 && strcmp(argv[1], "slips") == 0) {
        slips = 1;
    } else if (argc == 3 && strcmp(argv[1], "counted") == 0) {
        bitrates += next_count(argv[2]);
    } else if (argc != 2 || strcmp(argv[1], "careful") != 0) {
        fprintf(stderr, "usage: sweep_host slips|careful|counted FILE\n");
        return 2;
    }
    if (!slips) gather();

    status = canio_build_channel_list();
    if (!slips && (status != CANIO_OK || !canio_get_channel(0))) {
        printf("no channel table: %s\n", canio_status_name(status));
        return 1;
    }
    printf("first channel: %s\n", canio_get_channel(0)->channel_name);

    channel = *canio_get_channel(0);
    if (canio_open_channel(&channel, 0) != CANIO_OK) {
        printf("open: %s\n", canio_status_name(canio_get_last_error()));
        return 1;
    }
    for (i = 0; i < bitrates; ++i)
        if (canio_set_bitrate(channel.handle, 0x00, 0x1c) != CANIO_OK) {
            printf("set_bitrate: %s\n", canio_status_name(canio_get_last_error()));
            if (!slips) canio_close_channel(&channel);
            return 1;
        }

    status = canio_read_clock(channel.handle, &clock);
    if (slips) {
        /* Waits for the clock without asking again. */
        volatile canio_status waited = status;
        while (waited != CANIO_OK) {
        }
    } else {
        for (tries = 1; status != CANIO_OK && tries < 3; ++tries) status = canio_read_clock(channel.handle, &clock);
        if (status != CANIO_OK) {
            printf("read_clock: %s\n", canio_status_name(canio_get_last_error()));
            canio_close_channel(&channel);
            return 1;
        }
    }
    canio_close_channel(&channel);
    printf("done\n");
    return 0;
}
