// The virtual cards as a device provider of the stand-in: the card model
// behind every path no test scripted, its results as Win32 error numbers,
// its clock the stand-in's tick, and its driver registration.
#include "shared_library/virtual_cards.h"

#include <string>
#include <type_traits>

#include "discovery/discovery.h"
#include "platform/backend.h"
#include "platform/platform.h"
#include "platform/standin.h"
#include "virtual/model.h"

namespace canio::standin {
namespace {

std::uint32_t win32_error(vcard::result r) {
    using namespace platform;
    switch (r) {
    case vcard::result::ok: return error_success;
    case vcard::result::invalid_function: return error_invalid_function;
    case vcard::result::not_found: return error_file_not_found;
    case vcard::result::access_denied: return error_access_denied;
    case vcard::result::invalid_handle: return error_invalid_handle;
    case vcard::result::no_memory: return error_not_enough_memory;
    case vcard::result::not_ready: return error_not_ready;
    case vcard::result::invalid_parameter: return error_invalid_parameter;
    case vcard::result::buffer_too_small: return error_insufficient_buffer;
    case vcard::result::no_more_items: return error_no_more_items;
    }
    return error_gen_failure;
}

// The system's own tick: the cards are behind the seam, so their clock reads
// are not the library's and neither traced nor replayed.
std::uint32_t tick_now(void*) noexcept { return platform::native::tick(); }

vcard::model cards;

struct virtual_cards final : provider {
    std::uint32_t open(const char* path, std::uint64_t* token) override {
        return win32_error(cards.open(path, token));
    }
    std::uint32_t control(std::uint64_t token, std::uint32_t code, const std::uint8_t* in, std::uint32_t in_len,
                          std::uint8_t* out, std::uint32_t out_len, std::uint32_t* returned) override {
        return win32_error(cards.control(token, code, in, in_len, out, out_len, returned));
    }
    void close(std::uint64_t token) override { cards.close(token); }
};

virtual_cards the_provider;

// Neither has a destructor that exit() would run while a host's threads are
// still in the cards.
static_assert(std::is_trivially_destructible_v<vcard::model>);
static_assert(std::is_trivially_destructible_v<virtual_cards>);

}  // namespace

void install_virtual_cards() {
    cards.reset(&tick_now, nullptr);
    set_provider(&the_provider);
    const std::string key = std::string(driver_registry_path) + "\\Virtual cards";
    reg_set_string(key, "DriverName", vcard::base_name);
    reg_set_dword(key, "MaxCards", vcard::card_count);
    reg_set_dword(key, "ChannelsPerCard", vcard::channels_per_card);
    reg_set_dword(key, "TimerEligibility", 1);
}

}  // namespace canio::standin
