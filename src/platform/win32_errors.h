// The Win32 error numbers that the library, the stand-in and the virtual
// cards use, each named once. The values are the system's own.
#pragma once

#include <cstdint>

namespace canio::platform {

inline constexpr std::uint32_t error_success = 0;
inline constexpr std::uint32_t error_invalid_function = 1;
inline constexpr std::uint32_t error_file_not_found = 2;
inline constexpr std::uint32_t error_access_denied = 5;
inline constexpr std::uint32_t error_invalid_handle = 6;
inline constexpr std::uint32_t error_not_enough_memory = 8;
inline constexpr std::uint32_t error_not_ready = 21;
inline constexpr std::uint32_t error_gen_failure = 31;
inline constexpr std::uint32_t error_invalid_parameter = 87;
inline constexpr std::uint32_t error_call_not_implemented = 120;
inline constexpr std::uint32_t error_sem_timeout = 121;
inline constexpr std::uint32_t error_insufficient_buffer = 122;
inline constexpr std::uint32_t error_busy = 170;
inline constexpr std::uint32_t error_more_data = 234;
inline constexpr std::uint32_t error_no_more_items = 259;
inline constexpr std::uint32_t error_mr_mid_not_found = 317;
inline constexpr std::uint32_t error_service_disabled = 1058;
inline constexpr std::uint32_t error_io_device = 1117;

}  // namespace canio::platform
