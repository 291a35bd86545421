// The sub-coded pin request that every pin export goes through, in its three
// forms, and the translation of the device's status word.
#pragma once

#include <cstdint>

#include "canio.h"

namespace canio::pins {

// Sub-commands of the pin request.
namespace command {
inline constexpr std::uint32_t number_of_pins = 1;
inline constexpr std::uint32_t get_pin_info = 2;
inline constexpr std::uint32_t set_pin_info = 3;
inline constexpr std::uint32_t get_digital = 10;
inline constexpr std::uint32_t set_digital = 11;
inline constexpr std::uint32_t get_analog = 12;
inline constexpr std::uint32_t set_analog = 13;
inline constexpr std::uint32_t set_relay = 16;
inline constexpr std::uint32_t confirm_config = 22;
inline constexpr std::uint32_t get_output_relay = 23;
inline constexpr std::uint32_t get_output_analog = 24;
inline constexpr std::uint32_t get_output_digital = 25;
inline constexpr std::uint32_t get_module_ports = 26;
inline constexpr std::uint32_t set_module_ports = 27;
}  // namespace command

// Payload bytes the request carries each way.
inline constexpr std::uint32_t payload_size = 20;

// Reads up to 20 payload bytes into `out` (`size` bytes). CANIO_ERR_PARAM
// without a request for a null `out` or a size of 0; a failed request is
// translated and leaves `out` untouched; otherwise all `size` bytes are
// cleared, the payload is copied only on device status 0, and the device
// status is translated.
canio_status read_pins(canio_handle h, std::uint32_t pin, std::uint32_t sub_command, std::uint32_t item,
                       void* out, std::uint32_t size) noexcept;

// The reading transaction of the readers of one value: 4 bytes, item word 0.
inline constexpr std::uint32_t pin_word_size = 4;
canio_status read_pin_word(canio_handle h, std::uint32_t pin, std::uint32_t sub_command, void* out) noexcept;

// Sends `length` bytes (1 to 20) of `data`; CANIO_ERR_PARAM without a
// request for a null `data` or a length out of that range.
canio_status write_pins(canio_handle h, std::uint32_t pin, std::uint32_t sub_command, std::uint32_t item,
                        const void* data, std::uint32_t length) noexcept;

// Sends one 4-byte value (0 where the sub-command carries none) with item
// word 0; rejects no argument.
canio_status send_pin_value(canio_handle h, std::uint32_t pin, std::uint32_t sub_command,
                            std::uint32_t value) noexcept;

// Maps the device status of a pin reply to a status.
canio_status translate_pin_status(std::int32_t device_status) noexcept;

}  // namespace canio::pins
