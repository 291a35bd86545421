// The virtual cards on the stand-in: what the Linux library runs on, and
// what unit tests install to reach the cards the way the library does.
#pragma once

namespace canio::standin {

// Makes the virtual cards the stand-in's provider, at their state at
// power-on, and writes their driver registration into its registry.
void install_virtual_cards();

}  // namespace canio::standin
