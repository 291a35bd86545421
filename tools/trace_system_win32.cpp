// What canio-trace asks of the system beyond the library's own platform
// layer: --follow's wait between reads (the system's sleep: std::this_thread
// would bring the threads library along), and a file put in another's place.
#include <windows.h>

#include "canio_trace.h"

namespace canio_trace {

void pause_ms(unsigned ms) { Sleep(ms); }

bool replace_file(const char* from, const char* to) {
    return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

}  // namespace canio_trace
