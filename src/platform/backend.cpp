// The installed table and the system's table built from the native functions.
#include "platform/backend.h"

namespace canio::platform {

std::atomic<const backend*> installed_backend{nullptr};
const backend* observed_exports = nullptr;

const backend& system_backend() noexcept {
    // Entries are matched to the fields of backend by position. last_error and tick have the same
    // type, so exchanging them would still compile. The field's type picks the seven-argument
    // device_control overload.
    static constexpr backend table{
        native::open_device, native::device_control,  native::close_device,    native::last_error,
        native::reg_open,    native::reg_enum_key,    native::reg_query_value, native::reg_close,
        native::tick,        native::allocate,        native::release,
    };
    return table;
}

void use_backend(const backend* b) noexcept {
    installed_backend.store(b, std::memory_order_relaxed);
    observed_exports = b;
}

void replace_backend(const backend* b) noexcept { installed_backend.store(b, std::memory_order_relaxed); }

const backend& current_backend() noexcept {
    // One load serves both the test and the dereference, so a concurrent replace_backend cannot
    // put a null between them.
    const backend* b = installed_backend.load(std::memory_order_relaxed);
    return b ? *b : system_backend();
}

}  // namespace canio::platform
