// What canio-trace asks of the system beyond the library's own platform
// layer: --follow's wait between reads, and a file put in another's place.
#include <stdio.h>
#include <time.h>

#include "canio_trace.h"

namespace canio_trace {

void pause_ms(unsigned ms) {
    timespec t{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&t, &t) != 0) {
    }
}

bool replace_file(const char* from, const char* to) { return rename(from, to) == 0; }

}  // namespace canio_trace
