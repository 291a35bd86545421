// The shared library on Linux runs on the in-process stand-in. When the
// library loads, the stand-in gets the virtual cards and their driver
// registration, so that a host finds two cards to work with. When
// CANIO_REPLAY names a trace, the seam is served from it instead; then a
// trace opens when CANIO_TRACE names a file ("-": the standard error).
#include "platform/backend.h"
#include "platform/os.h"
#include "platform/standin.h"
#include "replay/replay.h"
#include "trace/trace.h"

namespace {

__attribute__((constructor)) void install_virtual_cards_at_load() {
    canio::standin::install_virtual_cards();
    if (const char* path = canio::platform::os::environment("CANIO_REPLAY"))
        if (const canio::platform::backend* recorded = canio::replay::start(path))
            canio::platform::use_backend(recorded);
    if (const char* path = canio::platform::os::environment("CANIO_TRACE")) canio::trace::start(path);
}

__attribute__((destructor)) void finish_at_unload() {
    canio::trace::stop();
    canio::replay::finish();
}

}  // namespace
