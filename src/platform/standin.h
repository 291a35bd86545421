// Control of the in-process stand-in for the operating system: a device
// namespace whose devices tests script byte by byte, a registry tree, a
// tick that tests set or that follows the system's monotonic clock, a
// per-thread last error, a heap that can be told to fail, and a transcript
// of the device calls for the tests that turn it on. One lock keeps the
// device calls, the registry calls, the models behind them and the shared
// state to one thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/win32_errors.h"

namespace canio::standin {

using bytes = std::vector<std::uint8_t>;

// What a device answers to one request: error_success completes it, any
// other Win32 error fails it with that error. `data` is copied to the output
// buffer (cut to its length) in either case, as a driver's warning status does.
struct reply {
    std::uint32_t error = platform::error_success;
    bytes data;
};

// One request as the device sees it.
struct request {
    std::string path;
    std::uint32_t code = 0;
    bytes in;  // the input bytes, empty without an input buffer
    bool has_in = false;
    bool has_out = false;
    std::uint32_t in_len = 0;
    std::uint32_t out_len = 0;
};

using handler = std::function<reply(const request&)>;

// A scripted device. Opens succeed unless open_fails() or exclusive() says
// otherwise; a request without a script fails with error_invalid_function.
class device {
public:
    device& open_fails(std::uint32_t error);
    device& exclusive(bool on = true);         // a second open while held: error_access_denied
    device& on(std::uint32_t code, reply r);   // the same reply every time
    device& on(std::uint32_t code, handler h);
    device& otherwise(handler h);              // every request without a script

    // Internal to the stand-in.
    std::uint32_t open_error = platform::error_success;
    bool is_exclusive = false;
    int holders = 0;
    std::vector<std::pair<std::uint32_t, handler>> scripts;
    handler fallback;
};

// A device model behind paths that no test scripted (the virtual cards). Not
// destroyed through this class, and without a destructor of its own, so that
// a provider in static storage stays whole while the process exits.
struct provider {
    // error_success and a token, else a Win32 error.
    virtual std::uint32_t open(const char* path, std::uint64_t* token) = 0;
    // error_success or a Win32 error; *returned bytes were written to out.
    virtual std::uint32_t control(std::uint64_t token, std::uint32_t code, const std::uint8_t* in,
                                  std::uint32_t in_len, std::uint8_t* out, std::uint32_t out_len,
                                  std::uint32_t* returned) = 0;
    virtual void close(std::uint64_t token) = 0;

protected:
    ~provider() = default;
};

struct call {
    enum kind_t { open, request, close } kind = open;
    std::string path;          // open, request: the device's path
    std::uint64_t handle = 0;  // request, close; open: the handle returned
    std::uint32_t code = 0;
    bool has_in = false, has_out = false;
    std::uint32_t in_len = 0, out_len = 0;
    bytes sent;                // request: the input bytes
    bool ok = false;
    std::uint32_t error = platform::error_success;  // the last error the call left
};

// Empties the namespace, the registry, the transcript and the heap's failure
// setting; the tick stands at 0 and the calling thread's last error becomes
// error_success. Recording stays as it was set.
void reset();

// As the shared library unloads: when no call is inside the stand-in (its
// lock is free), gives back all it holds, as reset() does, and answers from
// then on as an empty machine (no device, no registry key), so that a call
// a thread of an ending process makes after it touches nothing given back.
// False, with everything left as it was, when a call is inside.
bool release_if_idle();

// The device at `path` ("\\.\name"), created on first use.
device& add_device(const std::string& path);
void remove_device(const std::string& path);
void set_provider(provider* p);

// Registry under HKEY_LOCAL_MACHINE; paths use backslashes. Subkeys are
// enumerated in the order they were added.
void reg_add_key(const std::string& path);
void reg_set_value(const std::string& key, const std::string& name, const bytes& data);
void reg_set_dword(const std::string& key, const std::string& name, std::uint32_t value);
void reg_set_string(const std::string& key, const std::string& name, const std::string& value);  // with terminator
void reg_remove_key(const std::string& path);
void reg_deny_open(const std::string& path, std::uint32_t error);  // opening this key fails
// Reading the name of the subkey at `index` of this key fails with `error`.
void reg_fail_enum(const std::string& path, std::uint32_t index, std::uint32_t error);

// The tick stands at `ms` until set again.
void set_tick(std::uint32_t ms);
// The tick follows the system's monotonic clock in milliseconds, as the
// system's tick count does (the shared library on Linux).
void follow_system_clock();
void set_last_error(std::uint32_t error);

// The transcript of device calls since the last reset or clear, made only
// while recording is on: a test's choice, off until one turns it on, and so
// off in the shared library.
const std::vector<call>& transcript();
void clear_transcript();
void set_recording(bool on);
// Handles returned by open_device and not yet closed.
std::size_t open_handles();

// Heap: the n-th allocation from now fails (1 = the next); 0 turns it off.
void fail_allocation(std::uint64_t n);
std::uint64_t allocations();   // made since reset
std::int64_t live_allocations();

}  // namespace canio::standin
