// canio-trace --follow's wait between reads, with the system's own sleep
// (std::this_thread would bring the threads library along).
#include <windows.h>

#include "canio_trace.h"

namespace canio_trace {

void pause_ms(unsigned ms) { Sleep(ms); }

}  // namespace canio_trace
