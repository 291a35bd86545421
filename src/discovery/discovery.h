// Discovery: driver registrations in the registry, card probing, and the two
// process-wide name lists it fills.
#pragma once

#include <cstdint>

#include "canio.h"

namespace canio {

inline constexpr const char* driver_registry_path = "SOFTWARE\\ZELKOR AB\\CANDriver 1.0\\Drivers";
// Without the registry key, cards 0 to builtin_card_count - 1 of each of
// these driver names are probed (canio-info names them when none answers).
inline constexpr const char* builtin_base_names[] = {"pdeva", "pdevb", "pdevc", "pdevd", "pdeve",
                                                     "pdevf", "pdevbr", "pdevcr", "pdevg", "pdevh"};
inline constexpr std::int32_t builtin_card_count = 64;
inline constexpr int name_field_size = 32;  // card and channel names: 31 characters and the terminator

struct canio_card_node {
    char name[name_field_size];  // base name and card number, "%s%d"
    canio_card_node* next;
};

struct canio_channel_node {
    char name[name_field_size];  // base name, card number and channel letter, "%s%d%c"
    std::int32_t timer_eligibility;
    canio_channel_node* next;
};

// Singly linked, appended at the tail, in order of discovery.
struct name_lists {
    canio_card_node* cards = nullptr;
    canio_card_node* cards_tail = nullptr;
    canio_channel_node* channels = nullptr;
    canio_channel_node* channels_tail = nullptr;
};

name_lists& lists() noexcept;

// Reads the registrations, or probes the built-in names without the key.
canio_status discover_drivers() noexcept;
// 0 when the key opened (and its registrations were probed), -1 when not.
int read_driver_registry(const char* path) noexcept;
// Probes card numbers 0 to count - 1 of one base name; true when one answered.
bool probe_driver_cards(const char* base, std::int32_t count, std::int32_t timer_eligibility) noexcept;
// Frees every node of both lists and empties them.
void free_name_lists() noexcept;

}  // namespace canio
