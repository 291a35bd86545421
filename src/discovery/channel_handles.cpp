/*
 * Opens and closes device instances for a channel record. The path is built inside the record from
 * its channel name and a suffix, the platform opens it, and the handle stays in the record until
 * close_instance gives it up. The table refresh calls the numbered open and the close directly and
 * reads the card's information between them, while the exported calls work on a record the host
 * passes in.
 */
#include <cstring>

#include "core/device.h"
#include "core/export_impl.h"
#include "core/text.h"
#include "discovery/channel_table.h"
#include "platform/platform.h"

namespace canio {
namespace {

constexpr int first_numbered_instance = 2;
constexpr int last_numbered_instance = 127;

// The terminator is taken off, which leaves 5; the longest numbered suffix, ".127", needs 4.
constexpr std::size_t longest_suffix = sizeof ".init" - 1;

// Writes "\\.\<channel_name><suffix>" (suffix ".init" or ".<n>") into
// device_path, zero behind the path. False, and the record untouched, when
// the path would not fit the field. Fixed-size moves only: the field is
// cleared whole, then the prefix, the name and the suffix are put over it.
bool write_instance_path(canio_channel_entry& record, const char* suffix, std::size_t suffix_length) noexcept {
    const std::size_t name_length = field_length(record.channel_name);
    // Equality is refused too, because the path needs one more byte for the terminator that the
    // clear below leaves behind it.
    if (device_prefix_length + name_length + suffix_length >= sizeof record.device_path) return false;
    char* path = record.device_path;
    clear(record.device_path);
    std::memcpy(path, device_prefix, device_prefix_length);
    copy_bytes<sizeof record.channel_name>(path + device_prefix_length, record.channel_name, name_length);
    copy_bytes<longest_suffix>(path + device_prefix_length + name_length, suffix, suffix_length);
    return true;
}

}  // namespace

bool open_numbered_instance(canio_channel_entry& record) noexcept {
    for (int n = first_numbered_instance; n <= last_numbered_instance; ++n) {
        // Room for the dot and three digits without a terminator: 127 gives ".127" and fills the
        // array, so a last instance above 999 would need a larger one.
        char suffix[4] = {'.'};
        if (!write_instance_path(record, suffix, 1 + put_decimal(suffix + 1, static_cast<std::uint32_t>(n)))) break;
        handle h = platform::open_device(record.device_path);
        if (h != invalid_handle) {
            record.handle = h;
            record.is_open = 1;
            record.is_init = 0;
            return true;
        }
        // With 2 and 3 denied and 4 free, the loop ends on 4. The error is read straight after the
        // failed open, before another platform call can replace it.
        if (platform::last_error() != platform::error_access_denied) break;
    }
    record.handle = invalid_handle;
    return false;
}

void close_instance(canio_channel_entry& record) noexcept {
    // The invalid handle marks a record with nothing to close, so closing twice is harmless.
    if (record.handle == invalid_handle) return;
    platform::close_device(record.handle);
    record.handle = invalid_handle;
    record.is_open = 0;
}

}  // namespace canio

extern "C" canio_status CANIO_CALL CANIO_EXPORT_IMPL(canio_open_channel)(canio_channel_entry* record,
                                                                         std::int32_t init) noexcept {
    if (!record) return CANIO_FAIL;
    if (init == 0) return canio::open_numbered_instance(*record) ? CANIO_OK : CANIO_FAIL;

    if (!canio::write_instance_path(*record, ".init", sizeof ".init" - 1)) {
        // write_instance_path leaves the record untouched when it refuses, so the handle is
        // invalidated here.
        record->handle = canio::invalid_handle;
        return CANIO_FAIL;
    }
    canio::handle h = canio::platform::open_device(record->device_path);
    // Stored before the check, so a failed open also leaves the invalid handle that close_instance
    // looks for.
    record->handle = h;
    if (h == canio::invalid_handle) return CANIO_FAIL;
    record->is_open = 1;
    record->is_init = 1;
    return CANIO_OK;
}

extern "C" canio_status CANIO_CALL CANIO_EXPORT_IMPL(canio_close_channel)(canio_channel_entry* record) noexcept {
    if (record) canio::close_instance(*record);
    return CANIO_OK;
}
