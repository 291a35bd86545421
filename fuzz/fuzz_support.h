// Shared parts of the fuzz targets: a reader over the fuzzer's input, a
// driver behind every device path that answers opens and requests as the
// input says, caller buffers with guard bytes, and the checks every target
// makes after each call. A failed check prints what broke and aborts, which
// libFuzzer reports as a crash and keeps the input.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "canio.h"
#include "discovery/channel_table.h"
#include "discovery/discovery.h"
#include "info/debug_strings.h"
#include "platform/platform.h"
#include "platform/standin.h"

namespace canio::fuzz {

[[noreturn]] inline void fail(const char* what, const char* where) {
    std::fprintf(stderr, "fuzz check failed: %s (%s)\n", what, where);
    std::abort();
}

#define FUZZ_CHECK(cond, where) \
    do {                        \
        if (!(cond)) ::canio::fuzz::fail(#cond, where); \
    } while (0)

// The input, read from the front. Past its end every read gives zeros, and
// zero is chosen so that it ends things: opens fail, requests fail, loops
// stop.
class input {
public:
    input(const std::uint8_t* data, std::size_t size) : p_(data), end_(data + size) {}

    bool empty() const { return p_ == end_; }
    std::uint8_t byte() { return p_ == end_ ? 0 : *p_++; }
    std::uint16_t u16() { return static_cast<std::uint16_t>(byte() | byte() << 8); }
    std::uint32_t u32() { return static_cast<std::uint32_t>(u16()) | static_cast<std::uint32_t>(u16()) << 16; }
    // 0 to n - 1 (n at most 256).
    std::uint32_t below(std::uint32_t n) { return byte() % n; }
    template <class T>
    T pick(std::initializer_list<T> choices) {
        return choices.begin()[below(static_cast<std::uint32_t>(choices.size()))];
    }
    std::vector<std::uint8_t> take(std::size_t n) {
        std::vector<std::uint8_t> out;
        while (n-- > 0 && !empty()) out.push_back(byte());
        return out;
    }

private:
    const std::uint8_t* p_;
    const std::uint8_t* end_;
};

// Numbers that sit on the edges of the fields and tables the library reads.
inline std::uint32_t edge_word(input& in) {
    switch (in.below(4)) {
    case 0:
        return in.pick<std::uint32_t>({0, 1, 2, 3, 4, 10, 15, 20, 21, 22, 23, 24, 25, 31, 32, 64, 65, 68, 127,
                                       128, 255, 256, 1000, 4096, 4097, 0xFFFF, 0x10000, 0x7FFFFFFF, 0x80000000,
                                       0xFFFFFFFF, 0xFFFFFFFE, 0xFFFFFFF0, 0xFFFFFFEF, 0xFFFFFFF7, 0xFFFFFFF5});
    case 1: return in.byte();
    default: return in.u32();
    }
}

// System errors a failed open or request leaves.
inline std::uint32_t error_number(input& in) {
    switch (in.below(3)) {
    case 0: return in.u32() | 1;  // never 0: 0 is success
    default:
        return in.pick<std::uint32_t>({1, 2, 5, 6, 8, 21, 31, 87, 120, 121, 170, 234, 259, 317, 995, 1058, 1117});
    }
}

// The kernel device driver as the input scripts it: it sits behind every
// path that no test scripted. Like the system's buffered transfer, it writes
// no further than the output length it was given.
class scripted_driver : public standin::provider {
public:
    explicit scripted_driver(input& in) : in_(in) {}

    // Every open succeeds without reading the input (for the targets that
    // open their handles themselves).
    bool open_all = false;

    std::uint32_t open(const char*, std::uint64_t* token) override {
        std::uint32_t error = 0;
        if (open_run_ > 0) {
            --open_run_;
        } else if (!open_all) {
            // Zero, and so the end of the input, is "no such device".
            switch (in_.below(5)) {
            case 0: error = platform::error_file_not_found; break;
            case 1: error = 0; break;
            case 2: error = platform::error_access_denied; break;
            case 3: error = error_number(in_); break;
            default: open_run_ = in_.byte(); break;  // this open and as many more succeed
            }
        }
        if (error == 0) *token = ++tokens_;
        return error;
    }

    std::uint32_t control(std::uint64_t, std::uint32_t, const std::uint8_t*, std::uint32_t, std::uint8_t* out,
                          std::uint32_t out_len, std::uint32_t* returned) override {
        *returned = 0;
        if (request_run_ > 0) {
            --request_run_;
            return 0;
        }
        const std::uint8_t how = in_.byte();
        // This request and as many more succeed and write nothing: the
        // requests a refresh makes, cheaply.
        if (how == 0xFF) {
            request_run_ = in_.byte();
            return 0;
        }
        // Even: the request fails (the end of the input fails every request).
        const std::uint32_t error = (how & 1) ? 0 : error_number(in_);
        // A failed request may still have written bytes, as a driver's
        // warning status does.
        if (out && out_len && (how & 2)) write_reply(out, out_len, returned);
        return error;
    }

    void close(std::uint64_t) override {}

private:
    void write_reply(std::uint8_t* out, std::uint32_t out_len, std::uint32_t* returned) {
        const std::uint8_t shape = in_.byte();
        // How much of the room the reply fills: all of it, or a prefix.
        std::uint32_t n = out_len;
        if (shape & 1) n = in_.u16() % (out_len + 1);
        // Start from the bytes as sent, or from a fill: zeros, all bits set,
        // letters (a text that never ends) or a byte of the input.
        if (shape & 2) {
            const std::uint8_t fill = in_.pick<std::uint8_t>({0x00, 0xFF, 'A', 0x80, in_.byte()});
            std::memset(out, fill, n);
        }
        // Then words at offsets the input names.
        for (std::uint32_t patches = (shape >> 2) % 8; patches > 0 && n > 0; --patches) {
            const std::uint32_t offset = in_.u16() % n;
            const std::uint32_t word = edge_word(in_);
            const std::uint32_t width = in_.pick<std::uint32_t>({4, 2, 1});
            for (std::uint32_t i = 0; i < width && offset + i < n; ++i)
                out[offset + i] = static_cast<std::uint8_t>(word >> (8 * i));
        }
        *returned = n;
    }

    input& in_;
    std::uint64_t tokens_ = 0;
    std::uint32_t open_run_ = 0;
    std::uint32_t request_run_ = 0;
};

// A caller's buffer of `size` bytes with guard bytes on both sides, in a
// heap block of its own so that AddressSanitizer sees past the guards too.
class guarded {
public:
    static constexpr std::size_t guard = 16;
    static constexpr std::uint8_t guard_byte = 0xA5;

    explicit guarded(std::size_t size, std::uint8_t fill = 0xEE)
        : size_(size), block_(static_cast<std::uint8_t*>(std::malloc(size + 2 * guard))) {
        if (!block_) std::abort();
        std::memset(block_, guard_byte, guard);
        std::memset(block_ + guard, fill, size);
        std::memset(block_ + guard + size, guard_byte, guard);
    }
    guarded(const guarded&) = delete;
    guarded& operator=(const guarded&) = delete;
    ~guarded() { std::free(block_); }

    std::uint8_t* data() { return block_ + guard; }
    char* text() { return reinterpret_cast<char*>(data()); }
    std::size_t size() const { return size_; }
    template <class T>
    T* as() {
        return reinterpret_cast<T*>(data());
    }

    void check(const char* where) const {
        for (std::size_t i = 0; i < guard; ++i) {
            if (block_[i] != guard_byte) fail("guard byte before the caller's buffer changed", where);
            if (block_[guard + size_ + i] != guard_byte) fail("guard byte after the caller's buffer changed", where);
        }
    }
    // The text in the buffer ends within it.
    bool terminated() const { return size_ > 0 && std::memchr(block_ + guard, 0, size_) != nullptr; }

private:
    std::size_t size_;
    std::uint8_t* block_;
};

// Every status an export that returns one may give.
inline bool known_status(canio_status s) {
    for (canio_status k : {CANIO_OK, CANIO_FAIL, CANIO_ERR_RANGE, CANIO_ERR_MORE_DATA, CANIO_ERR_NOT_IMPLEMENTED,
                           CANIO_ERR_PARAM, CANIO_ERR_ACCESS_DENIED, CANIO_ERR_NOT_READY, CANIO_ERR_BUSY,
                           CANIO_ERR_TIMEOUT, CANIO_ERR_NO_DEVICE, CANIO_ERR_NO_MEMORY, CANIO_ERR_HARDWARE,
                           CANIO_ERR_SCRIPT_FAIL, CANIO_ERR_SCRIPT_GENERIC, CANIO_ERR_SCRIPT_REFUSED,
                           CANIO_ERR_IO_FAULT, CANIO_ERR_IO_FAIL, CANIO_ERR_IO_INVALID, CANIO_ERR_IO_REFUSED,
                           CANIO_ERR_INTERNAL})
        if (s == k) return true;
    return false;
}

inline bool plain_status(canio_status s) { return s == CANIO_OK || s == CANIO_FAIL; }

// A text field that ends within its `size` bytes.
inline bool field_terminated(const char* field, std::size_t size) { return std::memchr(field, 0, size) != nullptr; }

// Nodes in the two name lists, each name checked to end within its field.
inline std::int64_t name_nodes(const char* where) {
    std::int64_t n = 0;
    for (const canio_card_node* c = lists().cards; c; c = c->next, ++n)
        FUZZ_CHECK(field_terminated(c->name, sizeof c->name), where);
    for (const canio_channel_node* c = lists().channels; c; c = c->next, ++n)
        FUZZ_CHECK(field_terminated(c->name, sizeof c->name), where);
    return n;
}

// Everything process-wide back to the state at load, with `driver` behind
// every device path. Returns the stand-in heap's live count to compare with.
inline std::int64_t fresh_state(scripted_driver& driver) {
    free_name_lists();
    reset_channel_table();
    reset_debug_string();
    standin::reset();
    standin::set_recording(false);  // a transcript would only grow
    standin::set_provider(&driver);
    return standin::live_allocations();
}

// Sets the registry from the input: no key, a key that cannot be opened,
// or a key with a few driver registrations whose values are present,
// absent, too long or of odd sizes. Card counts stay small, so that a run
// probes at most a few hundred card numbers.
inline void script_registry(input& in) {
    const std::string drivers = driver_registry_path;
    switch (in.below(4)) {
    case 0: return;  // no key: the built-in names are probed
    case 1: standin::reg_deny_open(drivers, platform::error_access_denied); return;
    default: break;
    }
    standin::reg_add_key(drivers);
    for (std::uint32_t subkeys = in.below(4); subkeys > 0; --subkeys) {
        std::string name = in.pick<const char*>({"pdeva", "pdevb", "x", "0", "longer-registration-name"});
        if (in.byte() & 1) name += static_cast<char>('a' + in.below(26));
        const std::string key = drivers + "\\" + name;
        standin::reg_add_key(key);
        switch (in.below(4)) {
        case 0: break;  // no DriverName: the subkey's name
        case 1: standin::reg_set_string(key, "DriverName", in.pick<const char*>({"pdeva", "pdevb", "", "9x"})); break;
        case 2: {
            // Any bytes, terminated or not, up to past the buffer's 100.
            auto raw = in.take(in.pick<std::size_t>({0, 1, 5, 26, 27, 28, 30, 31, 99, 100, 101, 120}));
            standin::reg_set_value(key, "DriverName", raw);
            break;
        }
        default: standin::reg_set_value(key, "DriverName", {'p', 'd', 'e', 'v', 'c'}); break;  // no terminator
        }
        auto word_value = [&](const char* value, std::initializer_list<std::uint32_t> choices) {
            switch (in.below(4)) {
            case 0: break;  // absent
            // Raw bytes: none, one (read as a small number) or more than 4
            // (longer than the buffer: absent).
            case 1: standin::reg_set_value(key, value, in.take(in.pick<std::size_t>({0, 1, 5, 8}))); break;
            default: standin::reg_set_dword(key, value, in.pick<std::uint32_t>(choices)); break;
            }
        };
        word_value("MaxCards", {0, 1, 2, 3, 4, 8, 64, 0xFFFFFFFF, 0x80000000});
        word_value("ChannelsPerCard", {0, 2, 1000});
        word_value("TimerEligibility", {0, 1, 0xFFFFFFFF, 0x7FFFFFFF});
        word_value("ignore", {0, 1, 0x80000000});
        if (in.below(8) == 0) standin::reg_deny_open(key, platform::error_access_denied);
    }
    // A subkey name that cannot be read: too long for the buffer, or the
    // key gone while it is walked.
    if (in.below(4) == 0)
        standin::reg_fail_enum(drivers, in.below(4), in.pick<std::uint32_t>({platform::error_more_data, 1018, 6}));
}

}  // namespace canio::fuzz
