// The process-wide channel table: 64 records the host reads in place, and
// the operations that fill them from the channel name list. The lookups and
// the channel handles build on the search and the close kept here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "canio.h"
#include "discovery/discovery.h"

namespace canio {

inline constexpr std::int32_t channel_table_capacity = 64;

// Everything the table and the name walk keep between calls.
struct channel_table_state {
    canio_channel_entry records[channel_table_capacity];
    std::int32_t count;              // records 0 to count - 1 are the table
    std::int32_t discovery_done;     // canio_build_channel_list ran discovery
    std::uint32_t last_refresh;      // tick at the start of the last refresh
    bool refreshed;                  // a refresh has run since load
    canio_channel_node* name_cursor; // node the name walk returns next
};

channel_table_state& channel_table() noexcept;

// Back to the state at load: records zeroed, count 0, flag clear, last
// refresh 0, cursor null. For tests.
void reset_channel_table() noexcept;

// What a refresh that opens no instance clears besides the information: the
// table build also clears timer_eligibility, a single-entry update keeps it.
enum class clearing { table_build, single_entry };

// Opens the first free numbered instance, 2 to 127, of the record's channel:
// an instance in use (access denied) moves on to the next number, any other
// failure ends the search. Sets handle, is_open 1 and is_init 0 on success;
// handle invalid otherwise, with the reason in the last error.
bool open_numbered_instance(canio_channel_entry& record) noexcept;  // channel_handles.cpp

// Closes the instance the record holds, if any: handle invalid, is_open 0.
void close_instance(canio_channel_entry& record) noexcept;

// The four requests of an information update on the record's open
// instance, storing what each reply gives; false at the first that fails.
// canio_update_channel_info is this after its checks of the record.
bool read_channel_info(canio_channel_entry& record) noexcept;

// Opens a numbered instance, re-reads the information and closes it again;
// without an instance clears the record as `kind` says. True when an
// instance opened.
bool refresh_record(canio_channel_entry& record, clearing kind) noexcept;
void clear_record(canio_channel_entry& record, clearing kind) noexcept;

// Index of the first of n records whose channel_name is `name`, byte for
// byte; -1 when none. Reads no name past its field.
std::int32_t find_record(const canio_channel_entry* records, std::int32_t n, const char* name) noexcept;

// Packed values of the card-info reply, in wrapping unsigned arithmetic.
constexpr std::uint32_t pack_card_version(std::uint32_t major, std::uint32_t minor, std::uint32_t build) {
    return major * (1u << 20) + (minor + 6 * (minor / 10)) * (1u << 12) + (build / 100) * (1u << 8) +
           ((build % 100) / 10) * (1u << 4) + build % 10;
}
constexpr std::uint32_t pack_pair_96(std::uint32_t word_96, std::uint32_t word_100) {
    return word_96 * 256 + word_100;
}
constexpr std::uint32_t pack_pair_72(std::uint32_t word_72, std::uint32_t word_76) {
    return (word_72 * 256 + word_76) * 256;
}

}  // namespace canio
