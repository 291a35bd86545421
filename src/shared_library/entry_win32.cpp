// The DLL's entry point: every attach and detach is accepted; all state is
// built on demand by the exports. As the process attaches, the seam is
// served from a recorded trace when CANIO_REPLAY names one (read at the
// first call that needs it, not under the loader lock), fault rules go in
// front of it when CANIO_FAULTS holds some (read at the first call as
// well), and a trace opens when CANIO_TRACE names a file ("-": the standard
// error). With none set, detaching does nothing. FreeLibrary ends them and
// gives their memory back; at process exit (the reserved argument set)
// other threads have ended wherever they were, so only what takes no lock
// runs: the count of lost trace lines, the rules that answered no call and
// replay's summary.
#include <windows.h>

#include "faults/faults.h"
#include "platform/backend.h"
#include "platform/os.h"
#include "platform/private_heap.h"
#include "platform/thread_slot.h"
#include "replay/replay.h"
#include "tracer/trace.h"

namespace {

using canio::platform::os::setting;

bool started = false;

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH) {
        if (const char* path = setting("CANIO_REPLAY")) {
            canio::platform::use_backend(canio::replay::start(path));
            started = true;
        }
        if (const char* rules = setting("CANIO_FAULTS")) {
            canio::faults::start(rules);
            started = true;
        }
        if (const char* path = setting("CANIO_TRACE")) started = canio::trace::start(path) || started;
    } else if (reason == DLL_PROCESS_DETACH && started) {
        if (reserved) {
            if (canio::trace::active()) canio::trace::stop_at_exit(false);
            if (canio::faults::active()) canio::faults::finish_at_exit();
            if (canio::replay::active()) canio::replay::finish_at_exit();
        } else {
            canio::trace::stop();
            canio::faults::stop();
            canio::replay::finish();
            canio::platform::use_backend(nullptr);
            canio::platform::close_thread_value();
            canio::platform::private_heap::destroy();
        }
    }
    return TRUE;
}
