#include "core/status.h"

#include "platform/platform.h"

extern "C" CANIO_API canio_status CANIO_CALL canio_get_last_error(void) noexcept {
    return canio::translate_error(canio::platform::last_error());
}
