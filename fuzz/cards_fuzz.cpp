// The card-list walks: the input writes the card name list, answers every
// open of a card's info device and every request on it, and chooses a
// sequence of the debug string and application list exports. The walks
// must close every info device they open, keep every text inside its
// buffer, and hand out lists that keep their invariants and free to the
// last byte.
#include <algorithm>
#include <array>

#include "fuzz_support.h"

using namespace canio;
using namespace canio::fuzz;

namespace {

// Card names as discovery writes them, and some it never would: runs of one
// driver, names that start with a digit, names without one, the empty name.
void script_cards(input& in) {
    for (std::uint32_t cards = in.below(7); cards > 0; --cards) {
        std::string name;
        switch (in.below(4)) {
        case 0: {
            auto raw = in.take(in.below(name_field_size));
            name.assign(raw.begin(), raw.end());
            name = name.substr(0, name.find('\0'));
            break;
        }
        default:
            name = in.pick<const char*>({"pdeva", "pdevb", "pdevbr", "", "9", "x"});
            if (in.byte() & 3) name += std::to_string(in.below(12));
            break;
        }
        auto* node = static_cast<canio_card_node*>(platform::allocate(sizeof(canio_card_node)));
        if (!node) std::abort();
        std::memset(node, 0, sizeof *node);
        std::memcpy(node->name, name.data(), std::min(name.size(), sizeof node->name - 1));
        name_lists& l = lists();
        (l.cards_tail ? l.cards_tail->next : l.cards) = node;
        l.cards_tail = node;
    }
}

// Checks a list as the host walks it and returns how many blocks it holds.
std::int64_t check_app_list(const canio_app_info* list) {
    const char* where = "canio_build_app_info_list";
    std::int64_t blocks = 0;
    for (const canio_app_info* a = list; a; a = a->next) {
        ++blocks;
        FUZZ_CHECK(field_terminated(a->name, sizeof a->name), where);
        FUZZ_CHECK(a->name[0] != 0, where);
        for (const canio_app_info* b = list; b != a; b = b->next) FUZZ_CHECK(std::strcmp(a->name, b->name) != 0, where);
        FUZZ_CHECK(a->first != nullptr, where);
        const canio_app_entry* last = nullptr;
        for (const canio_app_entry* e = a->first; e; e = e->next) {
            ++blocks;
            for (const canio_app_entry* f = a->first; f != e; f = f->next)
                FUZZ_CHECK(f->word_80 != e->word_80 || f->word_72 != e->word_72 || f->word_76 != e->word_76, where);
            last = e;
        }
        FUZZ_CHECK(a->last == last, where);
    }
    return blocks;
}

std::int64_t card_nodes() {
    std::int64_t n = 0;
    for (const canio_card_node* c = lists().cards; c; c = c->next) ++n;
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    input in(data, size);
    scripted_driver driver(in);
    const std::int64_t baseline = fresh_state(driver);
    script_cards(in);
    const std::int64_t cards = card_nodes();

    // Lists the caller holds, with the blocks each one owns.
    std::array<std::pair<canio_app_info*, std::int64_t>, 3> held{};

    for (int step = 0; step < 24 && !in.empty(); ++step) {
        const char* where = "";
        switch (in.below(6)) {
        case 0: {
            where = "canio_get_debug_string";
            const char* text = canio_get_debug_string();
            if (text) FUZZ_CHECK(field_terminated(text, debug_string_size), where);
            break;
        }
        case 1: {
            where = "canio_get_debug_strings";
            const std::size_t room = in.pick<std::size_t>({0, 1, 2, 3, 16, 81, 200, 4096, in.byte()});
            guarded buffer(room);
            const bool null = in.below(8) == 0;
            canio_status s = canio_get_debug_strings(null ? nullptr : buffer.text(), room);
            FUZZ_CHECK(s == (room == 0 || null ? CANIO_FAIL : CANIO_OK), where);
            if (s == CANIO_OK) FUZZ_CHECK(buffer.terminated(), where);
            buffer.check(where);
            break;
        }
        case 2:
            where = "canio_clear_debug_strings";
            canio_clear_debug_strings();
            break;
        case 3: {
            where = "canio_build_app_info_list";
            auto& slot = held[in.below(3)];
            canio_delete_app_info_list(slot.first);
            slot = {canio_build_app_info_list(), 0};
            slot.second = check_app_list(slot.first);
            break;
        }
        case 4: {
            where = "canio_delete_app_info_list";
            auto& slot = held[in.below(3)];
            canio_delete_app_info_list(slot.first);
            slot = {nullptr, 0};
            canio_delete_app_info_list(nullptr);
            break;
        }
        default:
            where = "fail_allocation";
            standin::fail_allocation(in.below(12));
            break;
        }
        FUZZ_CHECK(standin::open_handles() == 0, where);
        std::int64_t owned = cards;
        for (const auto& slot : held) owned += slot.second;
        FUZZ_CHECK(standin::live_allocations() == baseline + owned, where);
    }
    standin::fail_allocation(0);
    for (auto& slot : held) canio_delete_app_info_list(slot.first);
    free_name_lists();
    FUZZ_CHECK(standin::live_allocations() == baseline, "end");
    return 0;
}
