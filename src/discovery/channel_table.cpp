#include "discovery/channel_table.h"

#include <cstring>

#include "core/device.h"
#include "core/export_impl.h"
#include "core/text.h"
#include "discovery/requests.h"
#include "platform/platform.h"

namespace canio {
namespace {

channel_table_state the_table;

constexpr std::uint32_t refresh_interval_ms = 1000;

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
    copy_text(r.channel_name, node.name);
    r.listed = 1;
    r.timer_eligibility = node.timer_eligibility;
}

// A listed name: the text of a node's 32-byte field, or of a record's field
// cut to as much, with its length (at most 32).
struct name_key {
    const char* text;  // at least 32 bytes may be read
    std::size_t length;
};

name_key key_of(const canio_channel_node& node) noexcept { return {node.name, field_length(node.name)}; }

// True when the record's name is `key`, byte for byte and ended by the
// terminator: the match of find_record, compared a word at a time within
// both fields.
bool holds_name(const canio_channel_entry& r, name_key key) noexcept {
    static_assert(name_field_size % 8 == 0 && sizeof r.channel_name > name_field_size);
    for (std::size_t i = 0; i < key.length; i += 8) {
        std::uint64_t own, wanted;
        std::memcpy(&own, r.channel_name + i, sizeof own);
        std::memcpy(&wanted, key.text + i, sizeof wanted);
        const std::uint64_t differ = own ^ wanted;
        const std::size_t left = key.length - i;
        if ((left >= 8 ? differ : differ & ((std::uint64_t{1} << (8 * left)) - 1)) != 0) return false;
    }
    return r.channel_name[key.length] == 0;
}

// The records of the table by name, for the nodes whose record is not at
// their own position in the list. Built on the stack by the refresh that
// first needs it, from the records as they are then, and kept up to date by
// that refresh as records join; so it never outlives what it was built
// from. Open addressing over four times the capacity: a probe ends at an
// empty slot after a step or two for the names drivers list, and never after
// more steps than the table has records.
class name_index {
public:
    // Indexes records 0 to count - 1.
    void build(const canio_channel_entry* records, std::int32_t count) noexcept {
        records_ = records;
        std::memset(slots_, 0, sizeof slots_);
        for (std::int32_t i = 0; i < count; ++i) {
            const canio_channel_entry& r = records[i];
            const std::size_t length = field_length(r.channel_name);
            if (length > name_field_size) continue;  // longer than any listed name: never asked for
            // A lower record of the same name keeps its slot: the lowest
            // index wins, as in find_record.
            const std::size_t s = slot_of({r.channel_name, length});
            if (record_at(s) < 0) enter(s, i);
        }
    }

    // The slot holding the record named `key`, or the empty slot where it
    // would go.
    std::size_t slot_of(name_key key) const noexcept {
        std::size_t s = hash(key);
        while (slots_[s] != 0 && !holds_name(records_[slots_[s] - 1], key)) s = (s + 1) & (slot_count - 1);
        return s;
    }

    // The index of the record in the slot, -1 when it is empty.
    std::int32_t record_at(std::size_t s) const noexcept { return slots_[s] - 1; }

    // Puts the record at `index` into the empty slot that slot_of gave for
    // its name.
    void enter(std::size_t s, std::int32_t index) noexcept { slots_[s] = static_cast<std::uint8_t>(index + 1); }

private:
    static constexpr int slot_bits = 8;
    static constexpr std::size_t slot_count = std::size_t{1} << slot_bits;
    static_assert(slot_count >= 2 * std::size_t{channel_table_capacity} && channel_table_capacity < 255);

    // Every byte of the name counts, a word at a time. A multiply carries
    // each bit of a word into the bits above it only, so the slot is taken
    // from the top bits of the last product, and the top half of each
    // product is folded down before the next word comes in.
    static std::size_t hash(name_key key) noexcept {
        constexpr std::uint64_t odd = 0x9E3779B97F4A7C15u;
        std::uint64_t h = key.length;
        for (std::size_t i = 0; i < key.length; i += 8) {
            std::uint64_t word;
            std::memcpy(&word, key.text + i, sizeof word);
            const std::size_t left = key.length - i;
            if (left < 8) word &= (std::uint64_t{1} << (8 * left)) - 1;
            h = (h ^ word) * odd;
            h ^= h >> 32;
        }
        return static_cast<std::size_t>((h * odd) >> (64 - slot_bits));
    }

    const canio_channel_entry* records_ = nullptr;
    std::uint8_t slots_[slot_count];  // record index + 1; 0 is empty
};

// One pass of the table build over the channel name list.
class merge_pass {
public:
    // Merges the node at `position` in the list into the table.
    void merge(const canio_channel_node& node, std::int32_t position) noexcept {
        channel_table_state& t = the_table;
        const std::int32_t index = record_of(key_of(node), position);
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
        (void)read_channel_info(r);
        close_instance(r);
        index_.enter(free_slot_, t.count);
        ++t.count;
    }

private:
    // The record of a listed name, -1 when the table has none, leaving the
    // index's slot for it in free_slot_. A record is made only for a name not
    // found, so the table's names are unique, and records are made in the
    // order of the list: the record at the node's own position is tried
    // first, and the index is built only for a node that is not there (a
    // first build, a list longer than the table or in another order).
    std::int32_t record_of(name_key key, std::int32_t position) noexcept {
        const channel_table_state& t = the_table;
        if (position < t.count && holds_name(t.records[position], key)) return position;
        if (!indexed_) {
            index_.build(t.records, t.count);
            indexed_ = true;
        }
        free_slot_ = index_.slot_of(key);
        return index_.record_at(free_slot_);
    }

    name_index index_;
    bool indexed_ = false;
    std::size_t free_slot_ = 0;
};

}  // namespace

channel_table_state& channel_table() noexcept { return the_table; }

void reset_channel_table() noexcept { std::memset(&the_table, 0, sizeof the_table); }

bool read_channel_info(canio_channel_entry& r) noexcept {
    card_info_reply card;
    clear(card);
    if (!exchange(r.handle, IOCTL_CANIO_GET_CARD_INFO, card)) return false;
    channel_status_reply status;
    clear(status);
    if (!exchange(r.handle, IOCTL_CANIO_GET_CHANNEL_STATUS, status)) return false;
    chip_param_block chip{};
    if (!exchange(r.handle, IOCTL_CANIO_GET_CHIP_PARAM, chip)) return false;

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
    if (!exchange(r.handle, IOCTL_CANIO_GET_CHIP_PARAM_2, chip2)) return false;
    r.chip2_w0 = chip2.w0;
    r.chip2_w12 = chip2.w12;
    r.chip2_w4 = chip2.w4;
    r.chip2_w8 = chip2.w8;
    return true;
}

bool refresh_record(canio_channel_entry& record, clearing kind) noexcept {
    if (!open_numbered_instance(record)) {
        clear_record(record, kind);
        return false;
    }
    (void)read_channel_info(record);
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
    constexpr std::size_t field = sizeof records->channel_name;
    // A name longer than the field matches no record; one as long as the
    // field matches a record whose name fills it without a terminator.
    const std::size_t length = bounded_length(name, field + 1);
    if (length > field) return -1;
    // The name's first bytes as one little-endian word: most records differ
    // there, and are passed over after one comparison.
    const std::size_t head = length < sizeof(std::uint64_t) ? length : sizeof(std::uint64_t);
    const std::uint64_t mask = head == sizeof(std::uint64_t) ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * head)) - 1;
    std::uint64_t wanted = 0;
    std::memcpy(&wanted, name, head);
    for (std::int32_t i = 0; i < n; ++i) {
        const char* own = records[i].channel_name;
        std::uint64_t first;
        std::memcpy(&first, own, sizeof first);
        if ((first & mask) != wanted) continue;
        if (std::memcmp(own + head, name + head, length - head) == 0 && (length == field || own[length] == 0))
            return i;
    }
    return -1;
}

}  // namespace canio

using namespace canio;

extern "C" canio_status CANIO_CALL CANIO_EXPORT_IMPL(canio_build_channel_list)(void) noexcept {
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
    merge_pass pass;
    std::int32_t position = 0;
    for (const canio_channel_node* node = lists().channels; node; node = node->next) pass.merge(*node, position++);
    return CANIO_OK;
}

extern "C" canio_status CANIO_CALL CANIO_EXPORT_IMPL(canio_update_channel_entry)(std::uint32_t index) noexcept {
    channel_table_state& t = channel_table();
    if (index >= static_cast<std::uint32_t>(t.count)) return CANIO_FAIL;
    (void)refresh_record(t.records[index], clearing::single_entry);
    return CANIO_OK;
}

extern "C" canio_status CANIO_CALL CANIO_EXPORT_IMPL(canio_update_channel_info)(canio_channel_entry* record) noexcept {
    if (!record || record->is_open == 0 || record->handle == invalid_handle) return CANIO_FAIL;
    return read_channel_info(*record) ? CANIO_OK : CANIO_FAIL;
}

extern "C" canio_status CANIO_CALL CANIO_EXPORT_IMPL(canio_update_channel_status)(canio_channel_entry* record) noexcept {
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
