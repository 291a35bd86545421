// The installed table and the system's table built from the native functions.
#include "platform/backend.h"

namespace canio::platform {

const backend* installed_backend = nullptr;

const backend& system_backend() noexcept {
    static constexpr backend table{
        native::open_device, native::device_control,  native::close_device,    native::last_error,
        native::reg_open,    native::reg_enum_key,    native::reg_query_value, native::reg_close,
        native::tick,        native::allocate,        native::release,
    };
    return table;
}

void use_backend(const backend* b) noexcept { installed_backend = b; }

const backend& current_backend() noexcept { return installed_backend ? *installed_backend : system_backend(); }

}  // namespace canio::platform
