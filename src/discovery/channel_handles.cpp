#include "core/device.h"
#include "discovery/channel_table.h"
#include "platform/platform.h"

extern "C" CANIO_API canio_status CANIO_CALL canio_open_channel(canio_channel_entry* record,
                                                                std::int32_t init) noexcept {
    if (!record) return CANIO_FAIL;
    if (init == 0) return canio::open_numbered_instance(*record) ? CANIO_OK : CANIO_FAIL;

    if (!canio::write_instance_path(*record, ".init", sizeof ".init" - 1)) {
        record->handle = canio::invalid_handle;
        return CANIO_FAIL;
    }
    canio::handle h = canio::platform::open_device(record->device_path);
    record->handle = h;
    if (h == canio::invalid_handle) return CANIO_FAIL;
    record->is_open = 1;
    record->is_init = 1;
    return CANIO_OK;
}

extern "C" CANIO_API canio_status CANIO_CALL canio_close_channel(canio_channel_entry* record) noexcept {
    if (record) canio::close_instance(*record);
    return CANIO_OK;
}
