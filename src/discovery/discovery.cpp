#include "discovery/discovery.h"

#include <cstring>

#include "core/device.h"
#include "core/export_impl.h"
#include "core/text.h"
#include "discovery/requests.h"
#include "platform/platform.h"

namespace canio {
namespace {

name_lists the_lists;

constexpr std::uint32_t base_name_size = 100;  // DriverName and subkey names
constexpr std::size_t info_path_size = 128;
constexpr std::int32_t max_channels = 256 - 97;  // letters 'a' (97) to code 255

template <class Node>
void append(Node*& head, Node*& tail, Node* node) {
    node->next = nullptr;
    if (tail)
        tail->next = node;
    else
        head = node;
    tail = node;
}

template <class Node>
void free_list(Node*& head, Node*& tail) {
    while (head) {
        Node* next = head->next;
        platform::release(head);
        head = next;
    }
    tail = nullptr;
}

// A 32-bit registry value read into 4 bytes; absent, unreadable or longer
// values take the default.
std::int32_t read_word(platform::reg_key key, const char* name, std::int32_t fallback) {
    std::uint8_t data[4] = {};
    std::uint32_t size = sizeof data;
    if (platform::reg_query_value(key, name, data, &size) != platform::error_success) return fallback;
    std::int32_t value;
    std::memcpy(&value, data, sizeof value);
    return value;
}

}  // namespace

name_lists& lists() noexcept { return the_lists; }

canio_status discover_drivers() noexcept {
    if (read_driver_registry(driver_registry_path) == 0) return CANIO_OK;
    bool found = false;
    for (const char* base : builtin_base_names)
        found = probe_driver_cards(base, builtin_card_count, 1) || found;
    return found ? CANIO_OK : CANIO_FAIL;
}

int read_driver_registry(const char* path) noexcept {
    platform::reg_key drivers;
    if (platform::reg_open(platform::reg_root, path, &drivers) != platform::error_success) return -1;
    char subkey_name[base_name_size];
    for (std::uint32_t index = 0;; ++index) {
        std::uint32_t rc = platform::reg_enum_key(drivers, index, subkey_name, sizeof subkey_name);
        if (rc == platform::error_no_more_items) break;
        // A name longer than the buffer skips its index. Any other error
        // says the key itself can no longer be read (deleted while open,
        // say): every later index would fail alike, so the walk ends there
        // instead of spinning through all 2^32 indices.
        if (rc == platform::error_more_data) continue;
        if (rc != platform::error_success) break;
        platform::reg_key registration;
        if (platform::reg_open(drivers, subkey_name, &registration) != platform::error_success) continue;

        // One byte more than the value may take, so that a value without a
        // terminator still ends inside the buffer.
        char base[base_name_size + 1] = {};
        std::uint32_t size = base_name_size;
        if (platform::reg_query_value(registration, "DriverName", base, &size) == platform::error_success)
            base[size] = 0;
        else
            std::memcpy(base, subkey_name, sizeof subkey_name);
        std::int32_t max_cards = read_word(registration, "MaxCards", 1);
        (void)read_word(registration, "ChannelsPerCard", 2);  // read; nothing depends on it
        std::int32_t timer_eligibility = read_word(registration, "TimerEligibility", 1);
        std::int32_t ignore = read_word(registration, "ignore", 0);
        platform::reg_close(registration);

        if (ignore == 0) probe_driver_cards(base, max_cards, timer_eligibility);
    }
    platform::reg_close(drivers);
    return 0;
}

bool probe_driver_cards(const char* base, std::int32_t count, std::int32_t timer_eligibility) noexcept {
    // A card whose names would not fit their fields is skipped, never cut:
    // a cut name would name another card's device. A channel name is one
    // letter longer than its card's name, and names only grow with the card
    // number, so the first that does not fit ends the scan.
    const std::size_t base_length = std::strlen(base);
    if (base_length + 2 >= name_field_size) return false;

    // "\\.\<base><k>.info": the prefix and the base are written once, the
    // number and the suffix for each card; the card name lies inside.
    char path[info_path_size];
    std::memcpy(path, device_prefix, device_prefix_length);
    char* const card_name = path + device_prefix_length;
    std::memcpy(card_name, base, base_length);
    bool answered = false;
    for (std::int32_t k = 0; k < count; ++k) {
        const std::size_t length = base_length + put_decimal(card_name + base_length, static_cast<std::uint32_t>(k));
        if (length + 1 >= name_field_size) break;
        std::memcpy(card_name + length, ".info", sizeof ".info");

        handle device = platform::open_device(path);
        if (device == invalid_handle) continue;
        // Zeroed, so that a reply shorter than the buffer reads as zeros
        // (no channels) rather than as whatever the stack held.
        card_info_reply reply{};
        bool ok = receive(device, IOCTL_CANIO_GET_CARD_INFO, reply);
        platform::close_device(device);
        if (!ok) continue;
        answered = true;

        if (auto* card = static_cast<canio_card_node*>(platform::allocate(sizeof(canio_card_node)))) {
            std::memset(card->name, 0, sizeof card->name);
            std::memcpy(card->name, card_name, length);
            append(the_lists.cards, the_lists.cards_tail, card);
        }
        // The channel letter is one byte: a count beyond the last letter
        // (code 255) is the driver's error, and its excess is not listed.
        std::int32_t channels = reply.channel_count < max_channels ? reply.channel_count : max_channels;
        for (std::int32_t c = 0; c < channels; ++c) {
            auto* channel = static_cast<canio_channel_node*>(platform::allocate(sizeof(canio_channel_node)));
            if (!channel) break;
            std::memset(channel->name, 0, sizeof channel->name);
            std::memcpy(channel->name, card_name, length);
            channel->name[length] = static_cast<char>(97 + c);
            channel->timer_eligibility = timer_eligibility;
            append(the_lists.channels, the_lists.channels_tail, channel);
        }
    }
    return answered;
}

void free_name_lists() noexcept {
    free_list(the_lists.cards, the_lists.cards_tail);
    free_list(the_lists.channels, the_lists.channels_tail);
}

}  // namespace canio

extern "C" canio_status CANIO_CALL CANIO_EXPORT_IMPL(canioBuildChannelListEx)(void) noexcept {
    return canio::discover_drivers();
}
