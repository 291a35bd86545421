// Translation of the system's error numbers into canio_status values.
#pragma once

#include <cstdint>

#include "canio.h"

namespace canio {

// Maps one Win32 error number by the library's table.
constexpr canio_status translate_error(std::uint32_t error) {
    switch (error) {
    case 0: return CANIO_OK;
    case 1:     // ERROR_INVALID_FUNCTION
    case 120:   // ERROR_CALL_NOT_IMPLEMENTED
        return CANIO_ERR_NOT_IMPLEMENTED;
    case 2:     // ERROR_FILE_NOT_FOUND
    case 6:     // ERROR_INVALID_HANDLE
    case 317:   // ERROR_MR_MID_NOT_FOUND
    case 1058:  // ERROR_SERVICE_DISABLED
        return CANIO_ERR_NO_DEVICE;
    case 5: return CANIO_ERR_ACCESS_DENIED;       // ERROR_ACCESS_DENIED
    case 8: return CANIO_ERR_NO_MEMORY;           // ERROR_NOT_ENOUGH_MEMORY
    case 21: return CANIO_ERR_NOT_READY;          // ERROR_NOT_READY
    case 31:    // ERROR_GEN_FAILURE
    case 1117:  // ERROR_IO_DEVICE
        return CANIO_ERR_HARDWARE;
    case 87: return CANIO_ERR_PARAM;              // ERROR_INVALID_PARAMETER
    case 121: return CANIO_ERR_TIMEOUT;           // ERROR_SEM_TIMEOUT
    case 170: return CANIO_ERR_BUSY;              // ERROR_BUSY
    case 234: return CANIO_ERR_MORE_DATA;         // ERROR_MORE_DATA
    default: return CANIO_ERR_INTERNAL;
    }
}

}  // namespace canio
