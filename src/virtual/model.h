// The virtual card model: two CAN interface cards with two channels each,
// answering the card driver's device-control requests the way a device does.
//
// Freestanding: no heap, exceptions, RTTI or hosted library, and nothing
// initialised at run time. The shell that hosts the model (the in-process
// stand-in, or a kernel-mode driver) owns its storage, supplies the time and
// maps each result to its own error numbers.
//
// Objects, named as the driver names its device objects (the "\\.\" prefix
// is optional, letter case does not matter):
//   vcan<k>.info           the info device of card k (0 or 1); any number of
//                          openers
//   vcan<k><c>.init        the ".init" instance of channel c ('a' or 'b')
//   vcan<k><c>.<n>         numbered instance n, 2 to 127
// Every channel instance is held by one opener at a time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace canio::vcard {

enum class result : std::uint8_t {
    ok,
    invalid_function,   // a request the object does not know
    not_found,          // no object of that name
    access_denied,      // the instance is held by another opener
    invalid_handle,     // a token that names no open object
    invalid_parameter,  // input too short, or a value the card cannot take
    buffer_too_small,   // output too short for the reply
    no_memory,          // no free object buffer
    not_ready,          // sending while the channel is off the bus
    no_more_items,      // past the last application report
};

// The shell's clock: milliseconds, 32 bits, wrapping.
using time_source = std::uint32_t (*)(void* context) noexcept;

inline constexpr char base_name[] = "vcan";
inline constexpr std::uint32_t card_count = 2;
inline constexpr std::uint32_t channels_per_card = 2;
inline constexpr std::uint32_t first_instance = 2;    // numbered instances 2 to 127
inline constexpr std::uint32_t last_instance = 127;
inline constexpr std::uint32_t instance_slots = last_instance;  // ".init" and 2 to 127
inline constexpr std::uint32_t objects_per_card = 1 + channels_per_card * instance_slots;
inline constexpr std::uint32_t object_count = card_count * objects_per_card;

inline constexpr std::uint32_t objbufs_per_channel = 8;
inline constexpr std::uint32_t envvar_slots = 4;        // per card
inline constexpr std::uint32_t envvar_capacity = 4096;  // bytes per variable
inline constexpr std::uint32_t app_name_max = 64;       // characters
inline constexpr std::uint32_t debug_log_size = 1024;

// Writes the name of object `index` (0 to object_count - 1, in the order
// above: each card's info device, then its channels' ".init" and numbered
// instances) into `out`, terminated, without the "\\.\" prefix. False when
// the index is out of range or the name does not fit `size` bytes.
bool object_name(std::uint32_t index, char* out, std::uint32_t size) noexcept;

namespace detail {

struct instance {
    bool held;
    std::uint32_t generation;   // counts opens; a token names the holder by it
    std::uint32_t opened_at;    // ms
    char app_name[app_name_max + 1];
    std::uint32_t clock_base;   // ms at which the clock read 0
    std::uint32_t timer_rate;   // microseconds per clock tick
    std::uint32_t queue_size;
    std::uint32_t queue_level;
    std::uint16_t queue_of;     // object whose receive queue this instance reads
    bool queue_overrun;
    bool queue_locked;
    std::uint32_t tx_interval;
    std::uint32_t open_mode;
    std::uint32_t channel_index;
    std::uint32_t notification_selector;
    std::uint32_t subscription[2];
};

struct objbuf {
    bool allocated;
    bool enabled;
    std::uint16_t owner;  // object that allocated it
    std::uint32_t kind;
    std::uint32_t filter[2];
    std::uint32_t flags;
    std::uint32_t period;
    std::uint32_t msg_count;
    std::uint32_t words[3];
    std::uint8_t data[64];
};

struct channel {
    bool on_bus;
    std::uint32_t params[5];   // bit rate, tseg1, tseg2, sjw, samples
    std::uint32_t btr[2];      // the bus timing registers they come from
    std::uint32_t output_mode;
    std::uint32_t channel_mode[2];
    std::uint32_t receive_mode[2];
    std::uint32_t txecho;
    std::uint32_t transceiver[2];
    std::uint8_t acceptance_kind[2];  // per kind: 0 open, 1 code and mask, 2 range
    std::uint32_t acceptance[2][2];
    std::uint32_t sent;
    std::uint32_t received;
    objbuf objbufs[objbufs_per_channel];
    instance instances[instance_slots];  // [0] ".init", [n - 1] instance n
};

struct envvar {
    bool used;
    std::uint32_t id;
    std::uint32_t length;
    std::uint8_t data[envvar_capacity];
};

struct card {
    channel channels[channels_per_card];
    std::uint32_t digital_out;
    std::uint32_t relay;
    std::uint32_t analog_out;  // IEEE single-precision bits, volts
    std::uint8_t pin_user_info[5][20];
    std::uint8_t module_ports[2][20];
    bool pins_confirmed;
    envvar envvars[envvar_slots];
    std::uint8_t script_setting[4];
    std::uint32_t usb_throttle;
    std::uint32_t leds[2];
    std::uint32_t ping_sequence;
};

struct state {
    card cards[card_count];
    std::uint32_t reset_at;
    std::uint32_t log_length;
    char log[debug_log_size];
};

}  // namespace detail

class model {
public:
    // Every card to its state at power-on: nothing held, off the bus,
    // 500 kbit/s, empty queues, no buffers, variables or application names.
    void reset(time_source now, void* context) noexcept;

    // Opens an object by name. ok and a token (never 0) on success; not_found
    // for an unknown name, access_denied for an instance that is held.
    result open(const char* path, std::uint64_t* token) noexcept;

    // One request on an open object. `in` holds in_len bytes of input, `out`
    // takes up to out_len bytes of reply; either may be null with length 0,
    // and they may be the same buffer. Every length is checked before a byte
    // is read or written; a request that fails writes nothing. *returned is
    // the count of reply bytes written to `out` (0 on failure).
    result control(std::uint64_t token, std::uint32_t code, const void* in, std::uint32_t in_len,
                   void* out, std::uint32_t out_len, std::uint32_t* returned) noexcept;

    // Releases an instance; an unknown or stale token is ignored.
    void close(std::uint64_t token) noexcept;

private:
    detail::state s_;
    time_source now_;
    void* context_;
};

}  // namespace canio::vcard
