// The DLL's entry point: every attach and detach is accepted; all state is
// built on demand by the exports. As the process attaches, a trace opens when
// CANIO_TRACE names a file ("-": the standard error); it closes as the
// process detaches.
#include <windows.h>

#include "platform/os.h"
#include "trace/trace.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        if (const char* path = canio::platform::os::environment("CANIO_TRACE")) canio::trace::start(path);
    } else if (reason == DLL_PROCESS_DETACH) {
        canio::trace::stop();
    }
    return TRUE;
}
