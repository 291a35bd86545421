// canio_endurance: the shipped library kept busy as a host keeps it for
// hours, with its resident memory and open descriptors measured around each
// stretch of work: 100,000 open and close cycles, 100,000 record refreshes
// and table builds, and a million requests on one handle. Nothing the
// library keeps may grow with the number of calls.
//
//   canio_endurance [SCALE]   SCALE divides the counts (default 1)
//
// Exit status 0 when memory and descriptors stayed flat and every call
// succeeded, 1 otherwise.
#include <dirent.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "canio.h"

namespace {

// Growth of resident memory a stretch may show: the allocator's and the
// loader's noise, far below what one byte kept per call would add.
constexpr long long allowed_growth = 1 << 20;

long long resident_bytes() {
    long long pages = 0, resident = 0;
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return -1;
    const int n = std::fscanf(f, "%lld %lld", &pages, &resident);
    std::fclose(f);
    return n == 2 ? resident * sysconf(_SC_PAGESIZE) : -1;
}

int open_descriptors() {
    DIR* d = opendir("/proc/self/fd");
    if (!d) return -1;
    int n = 0;
    while (readdir(d)) ++n;
    closedir(d);
    return n;
}

bool failed = false;

// Runs `step` `count` times, twice first to settle what first calls set up
// (and to touch the code of both kinds of step), and reports the growth of
// memory and descriptors over the rest.
void stretch(const char* what, long count, const std::function<bool(long)>& step) {
    constexpr long settling = 2;
    for (long i = 0; i < settling; ++i)
        if (!step(i)) {
            std::printf("%s: call %ld failed\n", what, i);
            failed = true;
            return;
        }
    const long long memory = resident_bytes();
    const int descriptors = open_descriptors();
    for (long i = settling; i < count; ++i)
        if (!step(i)) {
            std::printf("%s: call %ld failed\n", what, i);
            failed = true;
            return;
        }
    const long long grown = resident_bytes() - memory;
    const int more = open_descriptors() - descriptors;
    const bool flat = grown <= allowed_growth && more == 0;
    std::printf("%s: %ld times, resident memory %+lld KiB, descriptors %+d: %s\n", what, count, grown / 1024, more,
                flat ? "flat" : "GREW");
    failed = failed || !flat;
}

}  // namespace

int main(int argc, char** argv) {
    const long scale = argc > 1 ? std::atol(argv[1]) : 1;
    if (scale < 1) {
        std::fputs("usage: canio_endurance [SCALE]\n", stderr);
        return 2;
    }
    if (canio_build_channel_list() != CANIO_OK || !canio_get_channel(0)) {
        std::puts("no channel table");
        return 1;
    }
    std::int32_t count = 0;
    while (canio_get_channel(count)) ++count;

    canio_channel_entry record = *canio_get_channel(0);
    stretch("open and close", 100000 / scale, [&](long i) {
        const bool opened = canio_open_channel(&record, static_cast<std::int32_t>(i & 1)) == CANIO_OK;
        const bool asked = opened && canio_get_rx_queue_level(record.handle) >= 0;
        canio_close_channel(&record);
        return asked;
    });
    stretch("record refresh and table build", 100000 / scale, [&](long i) {
        return canio_update_channel_entry(static_cast<std::uint32_t>(i % count)) == CANIO_OK &&
               canio_build_channel_list() == CANIO_OK;
    });
    if (canio_open_channel(&record, 0) != CANIO_OK) {
        std::puts("canio_open_channel failed");
        return 1;
    }
    stretch("requests", 1000000 / scale, [&](long) { return canio_get_rx_queue_level(record.handle) >= 0; });
    canio_close_channel(&record);
    return failed ? 1 : 0;
}
