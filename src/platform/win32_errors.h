// The Win32 error numbers that the library, the stand-in, the virtual cards
// and the tools use, each named once with the system's name for it. The
// values are the system's own.
#pragma once

#include <cstdint>

// X(constant, value, system name)
#define CANIO_WIN32_ERRORS(X)                                    \
    X(error_success, 0, "ERROR_SUCCESS")                         \
    X(error_invalid_function, 1, "ERROR_INVALID_FUNCTION")       \
    X(error_file_not_found, 2, "ERROR_FILE_NOT_FOUND")           \
    X(error_access_denied, 5, "ERROR_ACCESS_DENIED")             \
    X(error_invalid_handle, 6, "ERROR_INVALID_HANDLE")           \
    X(error_not_enough_memory, 8, "ERROR_NOT_ENOUGH_MEMORY")     \
    X(error_not_ready, 21, "ERROR_NOT_READY")                    \
    X(error_gen_failure, 31, "ERROR_GEN_FAILURE")                \
    X(error_invalid_parameter, 87, "ERROR_INVALID_PARAMETER")    \
    X(error_call_not_implemented, 120, "ERROR_CALL_NOT_IMPLEMENTED") \
    X(error_sem_timeout, 121, "ERROR_SEM_TIMEOUT")               \
    X(error_insufficient_buffer, 122, "ERROR_INSUFFICIENT_BUFFER") \
    X(error_busy, 170, "ERROR_BUSY")                             \
    X(error_more_data, 234, "ERROR_MORE_DATA")                   \
    X(error_no_more_items, 259, "ERROR_NO_MORE_ITEMS")           \
    X(error_mr_mid_not_found, 317, "ERROR_MR_MID_NOT_FOUND")     \
    X(error_service_disabled, 1058, "ERROR_SERVICE_DISABLED")    \
    X(error_io_device, 1117, "ERROR_IO_DEVICE")

namespace canio::platform {

#define CANIO_WIN32_ERROR_CONSTANT(constant, value, name) inline constexpr std::uint32_t constant = value;
CANIO_WIN32_ERRORS(CANIO_WIN32_ERROR_CONSTANT)
#undef CANIO_WIN32_ERROR_CONSTANT

// The system's name of `error` ("ERROR_GEN_FAILURE"), null for a number not
// named here.
constexpr const char* error_name(std::uint32_t error) noexcept {
#define CANIO_WIN32_ERROR_CASE(constant, value, name) \
    case value: return name;
    switch (error) { CANIO_WIN32_ERRORS(CANIO_WIN32_ERROR_CASE) }
#undef CANIO_WIN32_ERROR_CASE
    return nullptr;
}

}  // namespace canio::platform
