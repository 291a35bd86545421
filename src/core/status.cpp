/*
 * Translates the platform's last error afresh on each call, storing nothing.
 */
#include "core/status.h"

#include "core/export_impl.h"
#include "platform/platform.h"

extern "C" canio_status CANIO_CALL CANIO_EXPORT_IMPL(canio_get_last_error)(void) noexcept {
    return canio::translate_error(canio::platform::last_error());
}
