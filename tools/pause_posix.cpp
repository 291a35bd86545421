// canio-trace --follow's wait between reads, with the system's own sleep.
#include <time.h>

#include "canio_trace.h"

namespace canio_trace {

void pause_ms(unsigned ms) {
    timespec t{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&t, &t) != 0) {
    }
}

}  // namespace canio_trace
