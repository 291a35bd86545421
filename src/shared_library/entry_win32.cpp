// The DLL's entry point: every attach and detach is accepted; all state is
// built on demand by the exports. As the process attaches, the seam is
// served from a recorded trace when CANIO_REPLAY names one, and a trace
// opens when CANIO_TRACE names a file ("-": the standard error); both end as
// the process detaches, replay with its summary on the standard error.
#include <windows.h>

#include "platform/backend.h"
#include "platform/os.h"
#include "replay/replay.h"
#include "trace/trace.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        if (const char* path = canio::platform::os::environment("CANIO_REPLAY"))
            if (const canio::platform::backend* recorded = canio::replay::start(path))
                canio::platform::use_backend(recorded);
        if (const char* path = canio::platform::os::environment("CANIO_TRACE")) canio::trace::start(path);
    } else if (reason == DLL_PROCESS_DETACH) {
        canio::trace::stop();
        canio::replay::finish();
    }
    return TRUE;
}
