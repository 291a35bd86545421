// The shared library on Linux runs on the in-process stand-in. When the
// library loads, the stand-in's tick starts to follow the system's clock and
// it gets the virtual cards and their driver registration, so that a host
// finds two cards to work with; CANIO_STANDIN_EMPTY=1 makes an empty machine
// instead: no driver registration, no device that answers, so that a host
// can try its path without hardware. Then replay starts when CANIO_REPLAY
// names a trace, and tracing when CANIO_TRACE names a file ("-": the
// standard error). The library file carries its version in an ELF note.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "canio.h"
#include "platform/backend.h"
#include "platform/os.h"
#include "platform/standin.h"
#include "replay/replay.h"
#include "shared_library/virtual_cards.h"
#include "trace/trace.h"

namespace {

// The version as an ELF note of owner "canio", type 1, its text the
// description: the loader maps it with the library (a PT_NOTE segment), so
// that canio-info reads the version of the library it loaded, whatever the
// file is called. It is the header's version, which the build checks is the
// project's.
#define CANIO_TEXT(x) #x
#define CANIO_VERSION_TEXT(major, minor, patch) CANIO_TEXT(major) "." CANIO_TEXT(minor) "." CANIO_TEXT(patch)
#define CANIO_LIBRARY_VERSION_TEXT CANIO_VERSION_TEXT(CANIO_VERSION_MAJOR, CANIO_VERSION_MINOR, CANIO_VERSION_PATCH)
constexpr char library_version[] = CANIO_LIBRARY_VERSION_TEXT;
struct version_note {
    std::uint32_t name_size, description_size, type;
    char name[8];
    char description[(sizeof library_version + 3) / 4 * 4];
};
__attribute__((section(".note.canio.version"), used, aligned(4)))
const version_note library_version_note = {sizeof "canio", sizeof library_version, 1, "canio",
                                           CANIO_LIBRARY_VERSION_TEXT};

void finish_at_unload() {
    canio::trace::stop();
    canio::replay::finish();
}

bool empty_machine() {
    const char* value = canio::platform::os::environment("CANIO_STANDIN_EMPTY");
    return value && *value && std::strcmp(value, "0") != 0;
}

__attribute__((constructor)) void set_up_at_load() {
    canio::standin::follow_system_clock();
    if (!empty_machine()) canio::standin::install_virtual_cards();
    if (const char* path = canio::platform::os::environment("CANIO_REPLAY"))
        if (const canio::platform::backend* recorded = canio::replay::start(path))
            canio::platform::use_backend(recorded);
    if (const char* path = canio::platform::os::environment("CANIO_TRACE")) canio::trace::start(path);
    // Registered after the statics that replay and tracing made, so that it
    // runs before they are destroyed.
    (void)std::atexit(finish_at_unload);
}

}  // namespace
