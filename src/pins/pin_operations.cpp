// The pin exports: each one pin request in one of its three forms. The
// library gives the pin values no type and keeps no pin state.
#include <bit>
#include <cstdint>

#include "core/export_impl.h"
#include "pins/pin_transaction.h"

namespace pins = canio::pins;
namespace command = canio::pins::command;

// The caller names no pin, so the pin word goes out as 0. The reply's first 4 payload bytes land
// in `out`, which must have room for them; a null `out` gives CANIO_ERR_PARAM before anything is
// sent.
extern "C" canio_status CANIO_CALL CANIO_EXPORT_IMPL(canio_get_number_of_pins)(canio_handle h, void* out) noexcept {
    return pins::read_pin_word(h, 0, command::number_of_pins, out);
}

// Pin information takes the item word before the buffer.
extern "C" canio_status CANIO_CALL CANIO_EXPORT_IMPL(canio_get_pin_info)(canio_handle h, std::uint32_t pin, std::uint32_t item,
                                                                 void* out, std::uint32_t size) noexcept {
    // The buffer may be larger than the payload: with a size of 32, the first 20 bytes come from
    // the reply and the last 12 are zero. A size of 8 takes just the first 8 payload bytes.
    return pins::read_pins(h, pin, command::get_pin_info, item, out, size);
}

extern "C" canio_status CANIO_CALL CANIO_EXPORT_IMPL(canio_set_pin_info)(canio_handle h, std::uint32_t pin, std::uint32_t item,
                                                                 const void* data, std::uint32_t length) noexcept {
    // The item travels in its own request word, so all 20 payload bytes stay free for `data`. A
    // length of 21 is refused unsent, not cut.
    return pins::write_pins(h, pin, command::set_pin_info, item, data, length);
}

extern "C" canio_status CANIO_CALL CANIO_EXPORT_IMPL(canio_pin_get_digital)(canio_handle h, std::uint32_t pin,
                                                                    void* out) noexcept {
    // A 0 in `out` is a reading only when the call returns CANIO_OK: device status -2, for one,
    // also leaves 0 there and returns CANIO_ERR_IO_REFUSED.
    return pins::read_pin_word(h, pin, command::get_digital, out);
}

extern "C" canio_status CANIO_CALL CANIO_EXPORT_IMPL(canio_pin_set_digital)(canio_handle h, std::uint32_t pin,
                                                                    std::uint32_t value) noexcept {
    // The whole 32-bit value is sent; it is not reduced to 0 or 1 here, so a 2 goes out as 2.
    return pins::send_pin_value(h, pin, command::set_digital, value);
}

extern "C" canio_status CANIO_CALL CANIO_EXPORT_IMPL(canio_pin_get_analog)(canio_handle h, std::uint32_t pin,
                                                                   void* out) noexcept {
    return pins::read_pin_word(h, pin, command::get_analog, out);
}

// The float's four bytes go out as they are: no conversion, no range check.
extern "C" canio_status CANIO_CALL CANIO_EXPORT_IMPL(canio_pin_set_analog)(canio_handle h, std::uint32_t pin,
                                                                   float value) noexcept {
    static_assert(sizeof(float) == 4);
    // Passing the float itself would convert it by value, 1.0f becoming the integer 1; the bit
    // cast keeps the pattern, so 1.0f is sent as 0x3f800000.
    return pins::send_pin_value(h, pin, command::set_analog, std::bit_cast<std::uint32_t>(value));
}

extern "C" canio_status CANIO_CALL CANIO_EXPORT_IMPL(canio_pin_set_relay)(canio_handle h, std::uint32_t pin,
                                                                  std::uint32_t value) noexcept {
    return pins::send_pin_value(h, pin, command::set_relay, value);
}

extern "C" canio_status CANIO_CALL CANIO_EXPORT_IMPL(canio_confirm_config)(canio_handle h) noexcept {
    // Neither a pin nor a value goes with this sub-command, so after the sub-command word all the
    // request's bytes are 0.
    return pins::send_pin_value(h, 0, command::confirm_config, 0);
}

extern "C" canio_status CANIO_CALL CANIO_EXPORT_IMPL(canio_pin_get_output_relay)(canio_handle h, std::uint32_t pin,
                                                                         void* out) noexcept {
    return pins::read_pin_word(h, pin, command::get_output_relay, out);
}

extern "C" canio_status CANIO_CALL CANIO_EXPORT_IMPL(canio_pin_get_output_analog)(canio_handle h, std::uint32_t pin,
                                                                          void* out) noexcept {
    return pins::read_pin_word(h, pin, command::get_output_analog, out);
}

extern "C" canio_status CANIO_CALL CANIO_EXPORT_IMPL(canio_pin_get_output_digital)(canio_handle h, std::uint32_t pin,
                                                                           void* out) noexcept {
    return pins::read_pin_word(h, pin, command::get_output_digital, out);
}

// Module ports take the item word last.
extern "C" canio_status CANIO_CALL CANIO_EXPORT_IMPL(canio_pin_get_module_ports)(canio_handle h, std::uint32_t pin, void* out,
                                                                         std::uint32_t size,
                                                                         std::uint32_t item) noexcept {
    // Item and size are both std::uint32_t and change places between this export and read_pins, so
    // swapping them by mistake would still compile.
    return pins::read_pins(h, pin, command::get_module_ports, item, out, size);
}

extern "C" canio_status CANIO_CALL CANIO_EXPORT_IMPL(canio_pin_set_module_ports)(canio_handle h, std::uint32_t pin,
                                                                         const void* data, std::uint32_t length,
                                                                         std::uint32_t item) noexcept {
    return pins::write_pins(h, pin, command::set_module_ports, item, data, length);
}
