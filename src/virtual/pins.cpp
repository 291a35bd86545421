// The I/O pins of a card.
#include "virtual/handlers.h"

#include "virtual/layouts.h"

namespace canio::vcard::detail {

using bytes::get32;
using bytes::put32;

// ---- I/O pins: a digital input wired to a digital output, an analog input
// wired to an analog output (0 to 10 V), and a relay

namespace {

// These values are the pin numbers that requests carry, and they index both pin_descriptions and
// the card's pin_user_info. A new pin therefore goes before pin_count, with its table row at the
// same position.
enum : std::uint32_t { pin_digital_in, pin_digital_out, pin_analog_in, pin_analog_out, pin_relay, pin_count };

struct pin_description {
    std::uint32_t kind;       // 1 digital, 2 analog, 3 relay
    std::uint32_t direction;  // 0 input, 1 output
    std::uint32_t bits;
    std::uint32_t range_min, range_max;  // millivolts for analog pins
};
constexpr pin_description pin_descriptions[pin_count] = {
    {1, 0, 1, 0, 1}, {1, 1, 1, 0, 1}, {2, 0, 12, 0, 10000}, {2, 1, 12, 0, 10000}, {3, 1, 1, 0, 1},
};
constexpr std::uint32_t module_count = 1, module_ports = 2;

// 0 to 10 V as IEEE single precision: non-negative values order like their
// bits; negative zero counts as zero. Keeps floating point out of the model.
bool volts_in_range(std::uint32_t bits) { return bits <= 0x41200000u || bits == 0x80000000u; }

// Carries out one subcommand and returns the status that io_pin puts in the reply. The answer
// arrives zeroed, so a path that writes nothing there, such as a refusal or a set, reports zeros
// as its payload.
std::int32_t pin_request(card& k, std::uint32_t sub, std::uint32_t pin, std::uint32_t item,
                         const std::uint8_t* payload, std::uint8_t* answer) {
    namespace L = layout::io_pin;
    std::uint32_t value = get32(payload, 0);
    bool known_pin = pin < pin_count;
    // Reads one output back, and only through its own pin. With the relay wanted, pin 4 gets the
    // value, pins 0 to 3 get wrong_pin_kind, and 5 or more gets bad_argument.
    auto output_of = [&](std::uint32_t wanted, std::uint32_t v) {
        if (pin != wanted) return known_pin ? L::wrong_pin_kind : L::bad_argument;
        put32(answer, 0, v);
        return L::ok;
    };
    switch (sub) {
    case L::count:
        put32(answer, 0, pin_count);
        return L::ok;
    case L::get_info:
    case L::set_info:
        // Item 0 is the fixed description and item 1 the block the user may store. This check must
        // stay ahead of the lines below, which index arrays by pin.
        if (!known_pin || item > 1) return L::bad_argument;
        if (sub == L::set_info) {
            if (item == 0) return L::refused;  // the description is fixed
            bytes::move(k.pin_user_info[pin], payload, L::payload_size);
        } else if (item == 0) {
            const pin_description& d = pin_descriptions[pin];
            const std::uint32_t words[5] = {d.kind, d.direction, d.bits, d.range_min, d.range_max};
            for (std::uint32_t n = 0; n < 5; ++n) put32(answer, 4 * n, words[n]);
        } else {
            bytes::move(answer, k.pin_user_info[pin], L::payload_size);
        }
        return L::ok;
    case L::get_digital:
        if (pin != pin_digital_in && pin != pin_digital_out) return known_pin ? L::wrong_pin_kind : L::bad_argument;
        // Input and output share one stored value because they are wired together: after
        // set_digital writes 1 to pin 1, reading pin 0 also gives 1.
        put32(answer, 0, k.digital_out);
        return L::ok;
    case L::get_analog:
        if (pin != pin_analog_in && pin != pin_analog_out) return known_pin ? L::wrong_pin_kind : L::bad_argument;
        put32(answer, 0, k.analog_out);
        return L::ok;
    case L::set_digital:
    case L::set_relay: {
        std::uint32_t wanted = sub == L::set_digital ? pin_digital_out : pin_relay;
        // An unknown pin is a bad argument, the digital input is refused, and other existing pins
        // are of the wrong kind. The checks come before the store, so a refusal leaves the card as
        // it was.
        if (pin != wanted) {
            if (!known_pin) return L::bad_argument;
            return pin == pin_digital_in ? L::refused : L::wrong_pin_kind;
        }
        if (value > 1) return L::bad_argument;
        (sub == L::set_digital ? k.digital_out : k.relay) = value;
        return L::ok;
    }
    case L::set_analog:
        if (pin != pin_analog_out) {
            if (!known_pin) return L::bad_argument;
            return pin == pin_analog_in ? L::refused : L::wrong_pin_kind;
        }
        // The value stays a bit pattern throughout. 5 V (0x40A00000) passes and 10 V (0x41200000)
        // is the last accepted, while -1 V (0xBF800000) fails because its sign bit makes it a
        // larger unsigned number.
        if (!volts_in_range(value)) return L::bad_argument;
        k.analog_out = value;
        return L::ok;
    case L::confirm:
        if (pin != 0 || item != 0) return L::bad_argument;
        k.pins_confirmed = true;
        return L::ok;
    case L::get_output_relay: return output_of(pin_relay, k.relay);
    case L::get_output_analog: return output_of(pin_analog_out, k.analog_out);
    case L::get_output_digital: return output_of(pin_digital_out, k.digital_out);
    case L::get_module_ports:
    case L::set_module_ports:
        // For these two subcommands pin carries the module number and item the port, so only pin 0
        // with item 0 or 1 gets through to index module_ports.
        if (pin >= module_count || item >= module_ports) return L::bad_argument;
        if (sub == L::set_module_ports)
            bytes::move(k.module_ports[item], payload, L::payload_size);
        else
            bytes::move(answer, k.module_ports[item], L::payload_size);
        return L::ok;
    default:
        return L::unknown;
    }
}

}  // namespace

// Unpacks the request, lets pin_request act on the card and packs the reply. A pin error travels
// in the reply's status word, while the call itself returns ok. The payload is copied out before
// the reply is written, so the order holds even if both lie in one buffer.
result io_pin(call& c) {
    namespace L = layout::io_pin;
    std::uint32_t sub = get32(c.req(), L::subcommand), pin = get32(c.req(), L::pin), item = get32(c.req(), L::item);
    std::uint8_t payload[L::payload_size], answer[L::payload_size] = {};
    bytes::move(payload, c.req() + L::payload, L::payload_size);
    std::int32_t status = pin_request(c.k, sub, pin, item, payload, answer);
    std::uint8_t* r = c.reply();
    put32(r, L::status, static_cast<std::uint32_t>(status));
    bytes::move(r + L::payload, answer, L::payload_size);
    return result::ok;
}

}  // namespace canio::vcard::detail
