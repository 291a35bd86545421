// The shared library on Linux runs on the in-process stand-in. When the
// library loads, the stand-in gets the virtual cards and their driver
// registration, so that a host finds two cards to work with. Then replay
// starts when CANIO_REPLAY names a trace, and tracing when CANIO_TRACE names
// a file ("-": the standard error).
#include <cstdlib>

#include "platform/backend.h"
#include "platform/os.h"
#include "replay/replay.h"
#include "shared_library/virtual_cards.h"
#include "trace/trace.h"

namespace {

void finish_at_unload() {
    canio::trace::stop();
    canio::replay::finish();
}

__attribute__((constructor)) void install_virtual_cards_at_load() {
    canio::standin::install_virtual_cards();
    if (const char* path = canio::platform::os::environment("CANIO_REPLAY"))
        if (const canio::platform::backend* recorded = canio::replay::start(path))
            canio::platform::use_backend(recorded);
    if (const char* path = canio::platform::os::environment("CANIO_TRACE")) canio::trace::start(path);
    // Registered after the statics that replay and tracing made, so that it
    // runs before they are destroyed.
    (void)std::atexit(finish_at_unload);
}

}  // namespace
