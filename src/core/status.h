// Translation of the system's error numbers into canio_status values.
#pragma once

#include <cstdint>

#include "canio.h"
#include "platform/win32_errors.h"

namespace canio {

// Maps one Win32 error number by the library's table.
constexpr canio_status translate_error(std::uint32_t error) {
    using namespace platform;
    switch (error) {
    case error_success: return CANIO_OK;
    // Several numbers share one status here and in the groups below, so a status cannot be turned
    // back into the error number it came from.
    case error_invalid_function:
    case error_call_not_implemented:
        return CANIO_ERR_NOT_IMPLEMENTED;
    case error_file_not_found:
    case error_invalid_handle:
    case error_mr_mid_not_found:
    case error_service_disabled:
        return CANIO_ERR_NO_DEVICE;
    case error_access_denied: return CANIO_ERR_ACCESS_DENIED;
    case error_not_enough_memory: return CANIO_ERR_NO_MEMORY;
    case error_not_ready: return CANIO_ERR_NOT_READY;
    case error_gen_failure:
    case error_io_device:
        return CANIO_ERR_HARDWARE;
    case error_invalid_parameter: return CANIO_ERR_PARAM;
    case error_sem_timeout: return CANIO_ERR_TIMEOUT;
    case error_busy: return CANIO_ERR_BUSY;
    case error_more_data: return CANIO_ERR_MORE_DATA;
    // A number without its own case ends here, error_no_more_items for one, so each input has a
    // result and an unlisted error cannot read as CANIO_OK.
    default: return CANIO_ERR_INTERNAL;
    }
}

}  // namespace canio
