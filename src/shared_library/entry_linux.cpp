// The shared library on Linux runs on the in-process stand-in. When the
// library loads, the stand-in's tick starts to follow the system's clock and
// it gets the virtual cards and their driver registration, so that a host
// finds two cards to work with; CANIO_STANDIN_EMPTY=1 makes an empty machine
// instead: no driver registration, no device that answers, so that a host
// can try its path without hardware. Then replay starts when CANIO_REPLAY
// names a trace (read at the first call that needs it), fault injection when
// CANIO_FAULTS holds rules (read at the first call as well), and tracing when
// CANIO_TRACE names a file ("-": the standard error), each in front of the
// one before. Unloading gives back what loading took unless a call may
// still be inside (finish_at_unload). The library file carries its version
// in an ELF note.
#include <cstdint>
#include <cstring>

#include "canio.h"
#include "faults/faults.h"
#include "platform/backend.h"
#include "platform/os.h"
#include "platform/private_heap.h"
#include "platform/thread_slot.h"
#include "platform/standin.h"
#include "replay/replay.h"
#include "shared_library/virtual_cards.h"
#include "tracer/trace.h"

namespace {

using canio::platform::os::setting;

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

bool empty_machine() {
    const char* value = setting("CANIO_STANDIN_EMPTY");
    return value && std::strcmp(value, "0") != 0;
}

// A setuid or setgid host reads none of the variables (setting() gives null
// for each: any user could set them), and says so once when one is set.
void say_if_ignored() {
    for (const char* name : {"CANIO_TRACE", "CANIO_REPLAY", "CANIO_FAULTS", "CANIO_STANDIN_EMPTY"})
        if (canio::platform::os::ignored_setting(name)) {
            static constexpr char text[] =
                "canio: the process runs setuid or setgid: CANIO_TRACE, CANIO_REPLAY, CANIO_FAULTS and "
                "CANIO_STANDIN_EMPTY are ignored\n";
            canio::platform::os::write_all(canio::platform::os::standard_error(), text, sizeof text - 1);
            return;
        }
}

__attribute__((constructor)) void set_up_at_load() {
    say_if_ignored();
    canio::standin::follow_system_clock();
    if (!empty_machine()) canio::standin::install_virtual_cards();
    if (const char* path = setting("CANIO_REPLAY")) canio::platform::use_backend(canio::replay::start(path));
    if (const char* rules = setting("CANIO_FAULTS")) canio::faults::start(rules);
    if (const char* path = setting("CANIO_TRACE")) canio::trace::start(path);
}

// Unloading and exit() look the same from here, and at exit() other threads
// may still be inside calls. So the seam is closed first: an export call
// that starts from now on fails as after a replay mismatch (replay or
// faults on) or goes to the system (a trace alone). With no call inside the
// seam's tables then, nothing uses them again: the trace, the faults and
// replay end and give back their file and memory, as FreeLibrary does on
// Windows. With one inside, it is the process ending: the trace writes what
// it must, the faults name the rules that answered nothing and replay gives
// its summary, and none frees what a running call may use. Then the
// stand-in, the system here, gives back its cards' registration, its
// registry and its open instances when no call is inside it (its lock is
// free; a later call finds an empty machine), and keeps them when one is,
// or when a call is still inside the observers' tables.
__attribute__((destructor)) void finish_at_unload() {
    if (canio::platform::installed_backend.load(std::memory_order_relaxed)) {
        if (!canio::trace::close_calls(canio::replay::active() || canio::faults::active())) {
            if (canio::trace::active()) canio::trace::stop_at_exit(true);
            if (canio::faults::active()) canio::faults::finish_at_exit();
            if (canio::replay::active()) canio::replay::finish_at_exit();
            return;
        }
        canio::trace::stop();
        canio::faults::stop();
        canio::replay::finish();
        canio::platform::close_thread_value();
        canio::platform::private_heap::destroy();
    }
    canio::standin::release_if_idle();
}

}  // namespace
