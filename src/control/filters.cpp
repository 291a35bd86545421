// Acceptance filters. Settings come in two kinds, chosen by a flag or by
// bit 31 of the acceptance words; the words themselves pass through unread.
#include "canio.h"
#include "control/word_requests.h"
#include "core/device.h"
#include "core/export_impl.h"

namespace canio {
namespace {

CANIO_REQUEST(IOCTL_CANIO_RESET_ACCEPTANCE, 0x807, 0x8000201c, none, none);
CANIO_REQUEST(IOCTL_CANIO_RESET_ACCEPTANCE_FLAGGED, 0x808, 0x80002020, none, none);
CANIO_REQUEST(IOCTL_CANIO_SET_ACCEPTANCE, 0x806, 0x80002018, word_pair_request, word_pair_request);
CANIO_REQUEST(IOCTL_CANIO_SET_ACCEPTANCE_RANGE, 0x833, 0x800020cc, word_pair_request, word_pair_request);
CANIO_REQUEST(IOCTL_CANIO_SET_ACCEPTANCE_RANGE_FLAGGED, 0x835, 0x800020d4, word_pair_request, word_pair_request);
constexpr std::uint32_t bit31 = 0x80000000u;

}  // namespace
}  // namespace canio

using namespace canio;

extern "C" canio_status CANIO_CALL CANIO_EXPORT_IMPL(canio_reset_acceptance)(canio_handle h, std::uint32_t flag) noexcept {
    return send_signal(h, flag ? IOCTL_CANIO_RESET_ACCEPTANCE_FLAGGED : IOCTL_CANIO_RESET_ACCEPTANCE);
}

// The reset goes first and its outcome is not consulted; the setting request
// carries the words in reverse order, bit 31 kept.
extern "C" canio_status CANIO_CALL CANIO_EXPORT_IMPL(canio_set_acceptance)(canio_handle h, std::uint32_t first,
                                                                 std::uint32_t second) noexcept {
    bool flagged = ((first | second) & bit31) != 0;
    send_signal(h, flagged ? IOCTL_CANIO_RESET_ACCEPTANCE_FLAGGED : IOCTL_CANIO_RESET_ACCEPTANCE);
    return send_pair(h, IOCTL_CANIO_SET_ACCEPTANCE, second, first);
}

extern "C" canio_status CANIO_CALL CANIO_EXPORT_IMPL(canio_set_acceptance_range)(canio_handle h, std::uint32_t first,
                                                                       std::uint32_t second,
                                                                       std::uint32_t flag) noexcept {
    if ((first | second) & bit31) return CANIO_FAIL;  // bounds lie in 0 to 0x7FFFFFFF
    return send_pair(h, flag ? IOCTL_CANIO_SET_ACCEPTANCE_RANGE_FLAGGED : IOCTL_CANIO_SET_ACCEPTANCE_RANGE, first,
                     second);
}
