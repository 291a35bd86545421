// The Win32 error numbers that the library, the stand-in, the virtual cards
// and the tools use, each named once with the system's name for it. The
// values are the system's own.
#pragma once

#include <cstdint>

// X(constant, value, system name): the name as a token, which the Win32
// build checks against the system's headers (win32.cpp).
#define CANIO_WIN32_ERRORS(X)                                       \
    X(error_success, 0, ERROR_SUCCESS)                              \
    X(error_invalid_function, 1, ERROR_INVALID_FUNCTION)            \
    X(error_file_not_found, 2, ERROR_FILE_NOT_FOUND)                \
    X(error_path_not_found, 3, ERROR_PATH_NOT_FOUND)                \
    X(error_too_many_open_files, 4, ERROR_TOO_MANY_OPEN_FILES)      \
    X(error_access_denied, 5, ERROR_ACCESS_DENIED)                  \
    X(error_invalid_handle, 6, ERROR_INVALID_HANDLE)                \
    X(error_not_enough_memory, 8, ERROR_NOT_ENOUGH_MEMORY)          \
    X(error_outofmemory, 14, ERROR_OUTOFMEMORY)                     \
    X(error_bad_unit, 20, ERROR_BAD_UNIT)                           \
    X(error_not_ready, 21, ERROR_NOT_READY)                         \
    X(error_bad_command, 22, ERROR_BAD_COMMAND)                     \
    X(error_crc, 23, ERROR_CRC)                                     \
    X(error_bad_length, 24, ERROR_BAD_LENGTH)                       \
    X(error_write_fault, 29, ERROR_WRITE_FAULT)                     \
    X(error_read_fault, 30, ERROR_READ_FAULT)                       \
    X(error_gen_failure, 31, ERROR_GEN_FAILURE)                     \
    X(error_sharing_violation, 32, ERROR_SHARING_VIOLATION)         \
    X(error_not_supported, 50, ERROR_NOT_SUPPORTED)                 \
    X(error_dev_not_exist, 55, ERROR_DEV_NOT_EXIST)                 \
    X(error_invalid_parameter, 87, ERROR_INVALID_PARAMETER)         \
    X(error_call_not_implemented, 120, ERROR_CALL_NOT_IMPLEMENTED)  \
    X(error_sem_timeout, 121, ERROR_SEM_TIMEOUT)                    \
    X(error_insufficient_buffer, 122, ERROR_INSUFFICIENT_BUFFER)    \
    X(error_busy, 170, ERROR_BUSY)                                  \
    X(error_more_data, 234, ERROR_MORE_DATA)                        \
    X(error_no_more_items, 259, ERROR_NO_MORE_ITEMS)                \
    X(error_mr_mid_not_found, 317, ERROR_MR_MID_NOT_FOUND)          \
    X(error_operation_aborted, 995, ERROR_OPERATION_ABORTED)        \
    X(error_service_disabled, 1058, ERROR_SERVICE_DISABLED)         \
    X(error_io_device, 1117, ERROR_IO_DEVICE)                       \
    X(error_device_not_connected, 1167, ERROR_DEVICE_NOT_CONNECTED) \
    X(error_not_found, 1168, ERROR_NOT_FOUND)                       \
    X(error_no_system_resources, 1450, ERROR_NO_SYSTEM_RESOURCES)   \
    X(error_timeout, 1460, ERROR_TIMEOUT)                           \
    X(error_device_removed, 1617, ERROR_DEVICE_REMOVED)             \
    X(error_invalid_user_buffer, 1784, ERROR_INVALID_USER_BUFFER)

namespace canio::platform {

#define CANIO_WIN32_ERROR_CONSTANT(constant, value, name) inline constexpr std::uint32_t constant = value;
CANIO_WIN32_ERRORS(CANIO_WIN32_ERROR_CONSTANT)
#undef CANIO_WIN32_ERROR_CONSTANT

// The system's name of `error` ("ERROR_GEN_FAILURE"), null for a number not
// named here.
constexpr const char* error_name(std::uint32_t error) noexcept {
#define CANIO_WIN32_ERROR_CASE(constant, value, name) \
    case value: return #name;
    switch (error) { CANIO_WIN32_ERRORS(CANIO_WIN32_ERROR_CASE) }
#undef CANIO_WIN32_ERROR_CASE
    return nullptr;
}

}  // namespace canio::platform
