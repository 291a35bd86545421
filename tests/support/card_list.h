// The card name list as discovery leaves it, scripted by the tests.
#pragma once

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/device.h"
#include "discovery/discovery.h"
#include "support/channel_test.h"

namespace canio::test {

// Replaces the card name list with these names, in order.
inline void set_cards(std::initializer_list<const char*> names) {
    free_name_lists();
    for (const char* name : names) {
        auto* node = static_cast<canio_card_node*>(platform::allocate(sizeof(canio_card_node)));
        std::memset(node, 0, sizeof *node);
        std::strncpy(node->name, name, sizeof node->name - 1);
        auto& l = lists();
        (l.cards_tail ? l.cards_tail->next : l.cards) = node;
        l.cards_tail = node;
    }
}

inline std::string info_path(const std::string& card) { return "\\\\.\\" + card + ".info"; }

}  // namespace canio::test
