// State that calls may still use while the process exits: built on first use
// in static storage and never destroyed. exit() runs the destructors of
// static objects while a host's other threads may be inside the library; an
// object of lasting<T>() is still whole for them, and the system takes its
// memory back with the process.
#pragma once

#include <new>

namespace canio::platform {

template <class T>
T& lasting() {
    alignas(T) static unsigned char storage[sizeof(T)];
    static T* const object = new (storage) T();
    return *object;
}

}  // namespace canio::platform
