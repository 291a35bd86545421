/*
 * Answers lookups from the channel table and the name lists without opening a device. The name
 * walk follows the linked channel nodes through a cursor kept in the shared table state:
 * canio_get_first_valid_ch_name sets it to the head, and each successful call moves it on by one
 * node. canio_deallocate frees those nodes and so ends a walk in progress.
 */
#include "core/export_impl.h"
#include "core/text.h"
#include "discovery/channel_table.h"
#include "discovery/discovery.h"

namespace {

// Copies the cursor's name into the caller's buffer and moves the cursor on.
canio_status take_name(char* buffer, std::size_t size) {
    canio::channel_table_state& t = canio::channel_table();
    // Null when the list is empty or used up, or no walk has begun; the buffer is then left as it
    // was.
    if (!t.name_cursor) return CANIO_FAIL;
    canio::copy_text(buffer, size, t.name_cursor->name, sizeof t.name_cursor->name);
    t.name_cursor = t.name_cursor->next;
    return CANIO_OK;
}

}  // namespace

extern "C" canio_channel_entry* CANIO_CALL CANIO_EXPORT_IMPL(canio_get_channel)(std::int32_t index) noexcept {
    canio::channel_table_state& t = canio::channel_table();
    if (index < 0 || index >= t.count) return nullptr;
    // This is the table's own record, so a later refresh shows through the pointer.
    return &t.records[index];
}

extern "C" std::int32_t CANIO_CALL CANIO_EXPORT_IMPL(canio_find_channel_by_name)(const canio_channel_entry* records,
                                                                                 std::int32_t count,
                                                                                 const char* name) noexcept {
    return canio::find_record(records, count, name);
}

extern "C" std::int32_t CANIO_CALL CANIO_EXPORT_IMPL(canio_find_first_channel_by_hw_type)(const canio_channel_entry* records,
                                                                                          std::int32_t value) noexcept {
    if (!records) return -1;
    // The length comes from the process-wide table, so the caller's array must hold at least that
    // many records.
    std::int32_t count = canio::channel_table().count;
    for (std::int32_t i = 0; i < count; ++i)
        if (records[i].card_pair_96 != 0 && records[i].is_open == static_cast<std::uint32_t>(value)) return i;
    return -1;
}

extern "C" canio_status CANIO_CALL CANIO_EXPORT_IMPL(canio_get_first_valid_ch_name)(char* buffer, std::size_t size) noexcept {
    // A size of 0 must stop here, since copy_text takes size - 1 and the unsigned value would
    // wrap.
    if (!buffer || size == 0) return CANIO_FAIL;
    canio::channel_table().name_cursor = canio::lists().channels;
    return take_name(buffer, size);
}

extern "C" canio_status CANIO_CALL CANIO_EXPORT_IMPL(canio_get_next_valid_ch_name)(char* buffer, std::size_t size) noexcept {
    if (!buffer || size == 0) return CANIO_FAIL;
    return take_name(buffer, size);
}

extern "C" std::int32_t CANIO_CALL CANIO_EXPORT_IMPL(canio_is_channel_list_built)(void) noexcept {
    // Judged by the card list alone, so a card that reported no channels still counts.
    return canio::lists().cards ? 1 : 0;
}

extern "C" void CANIO_CALL CANIO_EXPORT_IMPL(canio_deallocate)(void) noexcept {
    canio::free_name_lists();
    canio::channel_table_state& t = canio::channel_table();
    // The cursor may point at a node just freed.
    t.name_cursor = nullptr;
    // Makes the next canio_build_channel_list run discovery again; the records and their count
    // stay.
    t.discovery_done = 0;
}
