/* canio_busy_host SECONDS: a host that keeps the library busy for SECONDS,
 * for the test of several processes tracing into one file: each round
 * builds the channel table and, where there is a channel, opens it, sets
 * its bit rate, reads its clock and closes it. It prints how many export
 * calls it made, which the trace must hold as as many export lines. */
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "canio.h"

#ifdef _WIN32
#include <windows.h>
static double now(void) { return GetTickCount64() / 1000.0; }
#else
static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + t.tv_nsec / 1e9;
}
#endif

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? atof(argv[1]) : 1;
    const double end = now() + seconds;
    long calls = 0;
    while (now() < end) {
        ++calls;
        if (canio_build_channel_list() != CANIO_OK) continue;
        ++calls;
        const canio_channel_entry* record = canio_get_channel(0);
        if (!record) continue;
        canio_channel_entry channel = *record;
        uint32_t clock = 0;
        ++calls;
        if (canio_open_channel(&channel, 0) != CANIO_OK) continue;
        calls += 3;
        canio_set_bitrate(channel.handle, 0x00, 0x1c);
        canio_read_clock(channel.handle, &clock);
        canio_close_channel(&channel);
    }
    printf("%ld export calls\n", calls);
    return 0;
}
