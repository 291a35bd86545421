// Internal to the stand-in: its one lock, its registry tree, which
// standin.cpp empties on reset() and release_if_idle(), and how its calls
// meet a heap that ran out.
#pragma once

#include <mutex>
#include <new>

namespace canio::standin {

// The lock every call of the stand-in holds (standin.cpp).
std::recursive_mutex& state_lock();
using guard = std::lock_guard<std::recursive_mutex>;

// Empties the registry and its open keys and gives back their memory. Under
// the lock.
void release_registry();

// Runs `f`; false when the C heap ran out under it (the stand-in's maps and
// strings throw then). The stand-in's own build has exceptions; a build
// without them, such as a static checker's, runs `f` alone.
template <class F>
bool with_memory(F&& f) noexcept {
#if defined(__cpp_exceptions)
    try {
        f();
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
#else
    f();
    return true;
#endif
}

}  // namespace canio::standin
