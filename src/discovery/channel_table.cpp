#include "discovery/channel_table.h"

#include <cstring>

#include "core/device.h"
#include "core/text.h"
#include "discovery/requests.h"
#include "platform/platform.h"

namespace canio {
namespace {

channel_table_state the_table;

constexpr std::uint32_t refresh_interval_ms = 1000;
constexpr int first_numbered_instance = 2;
constexpr int last_numbered_instance = 127;

std::uint32_t bit(std::uint32_t word, int n) { return (word >> n) & 1u; }

// A reply text into a record's text field: cut to the field and terminated,
// the rest of the field zero.
template <std::size_t D, std::size_t S>
void store_text(char (&field)[D], const char (&text)[S]) {
    std::memset(field, 0, D);
    copy_text(field, text);
}

// What both updates store from the channel status and card-info replies.
void store_status(canio_channel_entry& r, const channel_status_reply& status, const card_info_reply& card) {
    store_text(r.status_text, status.text);
    r.status_word_36 = status.word_36;
    r.status_word_32 = status.word_32;
    r.info_valid = 1;
    r.status_bit0 = bit(status.flags, 0);
    r.status_bit1 = bit(status.flags, 1);
    r.status_bit2 = bit(status.flags, 2);
    r.status_bit3 = bit(status.flags, 3);
    r.card_word_104 = card.word_104;
    r.card_word_120 = card.word_120;
    r.card_word_116 = card.word_116;
}

void create_record(canio_channel_entry& r, const canio_channel_node& node) {
    clear(r);
    r.handle = invalid_handle;
    copy_text(r.channel_name, sizeof r.channel_name, node.name, sizeof node.name);
    r.listed = 1;
    r.timer_eligibility = node.timer_eligibility;
}

// A name's length within its field and its first eight bytes, zero behind
// the name. Equal names have equal keys, so a refresh, which looks up every
// listed channel among all records, passes over most records after one
// comparison of keys taken once per record.
struct name_key {
    std::uint64_t head;
    std::size_t length;
    bool operator==(const name_key&) const = default;
};

template <std::size_t N>
name_key key_of(const char (&field)[N]) {
    static_assert(N >= sizeof(std::uint64_t));
    name_key key{0, bounded_length(field, N)};
    std::memcpy(&key.head, field, sizeof key.head);
    // Little-endian: the name's first bytes are the word's low ones.
    if (key.length < sizeof key.head) key.head &= (std::uint64_t{1} << (8 * key.length)) - 1;
    return key;
}

// The keys of the records 0 to count - 1, taken at the start of a refresh:
// nothing in a refresh changes a record's name.
using table_keys = name_key[channel_table_capacity];

// The lowest index whose record holds the node's name, as find_record finds
// it; -1 when none.
std::int32_t find_listed(const channel_table_state& t, const table_keys& keys, const canio_channel_node& node,
                         const name_key& key) {
    for (std::int32_t i = 0; i < t.count; ++i) {
        if (!(keys[i] == key)) continue;
        if (key.length <= sizeof key.head ||
            std::memcmp(t.records[i].channel_name + sizeof key.head, node.name + sizeof key.head,
                        key.length - sizeof key.head) == 0)
            return i;
    }
    return -1;
}

// Merges one node of the channel name list into the table.
void merge(const canio_channel_node& node, table_keys& keys) {
    channel_table_state& t = the_table;
    const name_key key = key_of(node.name);
    std::int32_t index = find_listed(t, keys, node, key);
    if (index >= 0) {
        canio_channel_entry& r = t.records[index];
        if (refresh_record(r, clearing::table_build)) r.timer_eligibility = node.timer_eligibility;
        return;
    }
    // A full table takes no new channel; its node stays listed.
    if (t.count >= channel_table_capacity) return;
    // The slot at count joins the table only once an instance opened.
    canio_channel_entry& r = t.records[t.count];
    create_record(r, node);
    if (!open_numbered_instance(r)) return;
    (void)canio_update_channel_info(&r);
    close_instance(r);
    keys[t.count] = key_of(r.channel_name);
    ++t.count;
}

}  // namespace

channel_table_state& channel_table() noexcept { return the_table; }

void reset_channel_table() noexcept { std::memset(&the_table, 0, sizeof the_table); }

bool write_instance_path(canio_channel_entry& record, const char* instance) noexcept {
    return write_instance_path(record, instance, std::strlen(instance));
}

bool write_instance_path(canio_channel_entry& record, const char* instance, std::size_t instance_length) noexcept {
    const std::size_t name_length = bounded_length(record.channel_name, sizeof record.channel_name);
    const std::size_t length = device_prefix_length + name_length + 1 + instance_length;
    // A cut path would name another device.
    if (length >= sizeof record.device_path) return false;
    char* path = record.device_path;
    std::memcpy(path, device_prefix, device_prefix_length);
    std::memcpy(path + device_prefix_length, record.channel_name, name_length);
    path[device_prefix_length + name_length] = '.';
    std::memcpy(path + device_prefix_length + name_length + 1, instance, instance_length);
    std::memset(path + length, 0, sizeof record.device_path - length);
    return true;
}

bool open_numbered_instance(canio_channel_entry& record) noexcept {
    for (int n = first_numbered_instance; n <= last_numbered_instance; ++n) {
        char number[3];
        if (!write_instance_path(record, number, put_decimal(number, static_cast<std::uint32_t>(n)))) break;
        handle h = platform::open_device(record.device_path);
        if (h != invalid_handle) {
            record.handle = h;
            record.is_open = 1;
            record.is_init = 0;
            return true;
        }
        if (platform::last_error() != platform::error_access_denied) break;
    }
    record.handle = invalid_handle;
    return false;
}

void close_instance(canio_channel_entry& record) noexcept {
    if (record.handle == invalid_handle) return;
    platform::close_device(record.handle);
    record.handle = invalid_handle;
    record.is_open = 0;
}

bool refresh_record(canio_channel_entry& record, clearing kind) noexcept {
    if (!open_numbered_instance(record)) {
        clear_record(record, kind);
        return false;
    }
    (void)canio_update_channel_info(&record);
    close_instance(record);
    return true;
}

void clear_record(canio_channel_entry& r, clearing kind) noexcept {
    r.handle = invalid_handle;
    r.status_word_36 = 0;
    r.info_valid = 0;
    r.status_bit0 = r.status_bit1 = r.status_bit2 = r.status_bit3 = 0;
    r.card_word_104 = 0;
    r.card_word_116 = 0;
    r.card_version = 0;
    r.card_pair_96 = 0;
    r.card_pair_72 = 0;
    r.card_word_120 = 0;
    r.status_word_52 = 0;
    if (kind == clearing::table_build) r.timer_eligibility = 0;
}

std::int32_t find_record(const canio_channel_entry* records, std::int32_t n, const char* name) noexcept {
    if (!records || !name) return -1;
    constexpr std::size_t field = sizeof records[0].channel_name;
    for (std::int32_t i = 0; i < n; ++i) {
        const char* own = records[i].channel_name;
        // strncmp stops at the first difference or terminator of either
        // text, so it reads neither past the field nor past the name.
        if (std::strncmp(own, name, field) != 0) continue;
        // Equal over the whole field: a field without a terminator matches
        // only a name that ends right behind it (name[field] exists then).
        if (bounded_length(own, field) < field || name[field] == 0) return i;
    }
    return -1;
}

}  // namespace canio

using namespace canio;

extern "C" CANIO_API canio_status CANIO_CALL canio_build_channel_list(void) noexcept {
    channel_table_state& t = channel_table();
    if (!t.discovery_done) {
        if (discover_drivers() != CANIO_OK) return CANIO_FAIL;
        t.discovery_done = 1;
    }
    // Unsigned difference: correct across the tick's wrap past zero. The
    // first refresh always runs, whatever the tick reads.
    if (t.refreshed && platform::tick() - t.last_refresh < refresh_interval_ms) return CANIO_OK;
    t.last_refresh = platform::tick();
    t.refreshed = true;
    table_keys keys;
    for (std::int32_t i = 0; i < t.count; ++i) keys[i] = key_of(t.records[i].channel_name);
    for (const canio_channel_node* node = lists().channels; node; node = node->next) merge(*node, keys);
    return CANIO_OK;
}

extern "C" CANIO_API canio_status CANIO_CALL canio_update_channel_entry(std::uint32_t index) noexcept {
    channel_table_state& t = channel_table();
    if (index >= static_cast<std::uint32_t>(t.count)) return CANIO_FAIL;
    (void)refresh_record(t.records[index], clearing::single_entry);
    return CANIO_OK;
}

extern "C" CANIO_API canio_status CANIO_CALL canio_update_channel_info(canio_channel_entry* record) noexcept {
    if (!record || record->is_open == 0 || record->handle == invalid_handle) return CANIO_FAIL;
    canio_channel_entry& r = *record;
    card_info_reply card;
    clear(card);
    if (!exchange(r.handle, IOCTL_CANIO_GET_CARD_INFO, card)) return CANIO_FAIL;
    channel_status_reply status;
    clear(status);
    if (!exchange(r.handle, IOCTL_CANIO_GET_CHANNEL_STATUS, status)) return CANIO_FAIL;
    chip_param_block chip{};
    if (!exchange(r.handle, IOCTL_CANIO_GET_CHIP_PARAM, chip)) return CANIO_FAIL;

    store_status(r, status, card);
    store_text(r.card_text, card.text);
    r.card_word_112 = card.word_112;
    r.card_word_64 = card.word_64;
    r.status_word_52 = status.word_52;
    r.card_word_200 = card.word_200;
    r.card_version = pack_card_version(card.version_major, card.version_minor, card.version_build);
    r.card_pair_96 = pack_pair_96(card.word_96, card.word_100);
    r.card_pair_72 = pack_pair_72(card.word_72, card.word_76);
    r.chip_p1 = chip.p1;
    r.chip_p4 = chip.p4;
    r.chip_p2 = chip.p2;
    r.chip_p3 = chip.p3;
    r.chip_p5 = chip.p5;

    chip_param_2_reply chip2{};
    if (!exchange(r.handle, IOCTL_CANIO_GET_CHIP_PARAM_2, chip2)) return CANIO_FAIL;
    r.chip2_w0 = chip2.w0;
    r.chip2_w12 = chip2.w12;
    r.chip2_w4 = chip2.w4;
    r.chip2_w8 = chip2.w8;
    return CANIO_OK;
}

extern "C" CANIO_API canio_status CANIO_CALL canio_update_channel_status(canio_channel_entry* record) noexcept {
    if (!record || record->is_open == 0 || record->handle == invalid_handle) return CANIO_FAIL;
    channel_status_reply status;
    clear(status);
    if (!exchange(record->handle, IOCTL_CANIO_GET_CHANNEL_STATUS, status)) return CANIO_FAIL;
    card_info_reply card;
    clear(card);
    if (!exchange(record->handle, IOCTL_CANIO_GET_CARD_INFO, card)) return CANIO_FAIL;
    store_status(*record, status, card);
    return CANIO_OK;
}
