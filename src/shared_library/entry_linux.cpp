// The shared library on Linux runs on the in-process stand-in. When the
// library loads, the stand-in gets the virtual cards and their driver
// registration, so that a host finds two cards to work with.
#include "shared_library/virtual_cards.h"

namespace {

__attribute__((constructor)) void install_virtual_cards_at_load() { canio::standin::install_virtual_cards(); }

}  // namespace
