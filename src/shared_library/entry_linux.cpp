// The shared library on Linux runs on the in-process stand-in. When the
// library loads, the stand-in's tick starts to follow the system's clock and
// it gets the virtual cards and their driver registration, so that a host
// finds two cards to work with. CANIO_STANDIN_EMPTY=1 makes an empty
// machine instead: no driver registration, no device that answers, so that
// a host can try its path without hardware.
#include <cstdlib>
#include <cstring>

#include "platform/standin.h"
#include "shared_library/virtual_cards.h"

namespace {

bool empty_machine() {
    const char* value = std::getenv("CANIO_STANDIN_EMPTY");
    return value && *value && std::strcmp(value, "0") != 0;
}

__attribute__((constructor)) void set_up_standin_at_load() {
    canio::standin::follow_system_clock();
    if (!empty_machine()) canio::standin::install_virtual_cards();
}

}  // namespace
