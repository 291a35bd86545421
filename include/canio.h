/*
 * canio: user-mode interface to the kernel device driver of CAN bus
 * interface cards.
 *
 * Every export is a plain C function. Most return a canio_status: CANIO_OK
 * (0) on success, any other value on failure. Each export states its result
 * convention:
 *   plain       CANIO_OK, or CANIO_FAIL when the driver failed the request;
 *               canio_get_last_error() then tells why.
 *   translated  CANIO_OK, or the status canio_get_last_error() gives for the
 *               failed request.
 *   reply       a status word of the driver's reply, mapped to a status.
 *   value       a count, index, address or flag instead of a status.
 * A status the library produces itself (an argument check, a refusal in a
 * reply word) leaves the thread's last error untouched.
 *
 * The library keeps process-wide state (the channel table, the name lists,
 * the name cursor, the debug string buffer) without locks: calls that touch
 * it must not overlap. Requests on opened channels keep no state.
 */
#ifndef CANIO_H
#define CANIO_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#  define CANIO_CALL __stdcall
#  if defined(CANIO_BUILDING)
#    define CANIO_API __declspec(dllexport)
#  else
#    define CANIO_API __declspec(dllimport)
#  endif
#else
#  define CANIO_CALL
#  define CANIO_API __attribute__((visibility("default")))
#endif

#if defined(__cplusplus)
#  define CANIO_NOEXCEPT noexcept
extern "C" {
#else
#  define CANIO_NOEXCEPT
#endif

#if defined(__cplusplus)
#  define CANIO_STATIC_ASSERT(cond, msg) static_assert(cond, #msg)
#else
#  define CANIO_STATIC_ASSERT(cond, msg) typedef char canio_static_assert_##msg[(cond) ? 1 : -1]
#endif

/* ---------------------------------------------------------------------------
 * Status codes
 * ------------------------------------------------------------------------- */

typedef int32_t canio_status;

#define CANIO_OK                    0
#define CANIO_FAIL                  (-1)
#define CANIO_ERR_RANGE             (-2)  /* a mode out of its bound */
#define CANIO_ERR_MORE_DATA         11    /* more data than the buffer took */
#define CANIO_ERR_NOT_IMPLEMENTED   15    /* request or function not supported */
#define CANIO_ERR_PARAM             101   /* argument rejected */
#define CANIO_ERR_ACCESS_DENIED     112   /* the device refused access */
#define CANIO_ERR_NOT_READY         113
#define CANIO_ERR_BUSY              120
#define CANIO_ERR_TIMEOUT           121
#define CANIO_ERR_NO_DEVICE         129   /* the device or handle is gone */
#define CANIO_ERR_NO_MEMORY         167
#define CANIO_ERR_HARDWARE          203   /* general or I/O failure */
#define CANIO_ERR_SCRIPT_FAIL       204
#define CANIO_ERR_SCRIPT_GENERIC    210
#define CANIO_ERR_SCRIPT_REFUSED    211
#define CANIO_ERR_IO_FAULT          213
#define CANIO_ERR_IO_FAIL           214
#define CANIO_ERR_IO_INVALID        215
#define CANIO_ERR_IO_REFUSED        216
#define CANIO_ERR_INTERNAL          255   /* a failure no rule maps */

/* Device handle of an opened device object (64 bits on every system). */
typedef uint64_t canio_handle;
#define CANIO_INVALID_HANDLE UINT64_MAX

/* Translates the calling thread's last system error (the failure of the
 * last request or open made on this thread) into a status. Never fails;
 * an error no rule maps gives CANIO_ERR_INTERNAL, no error gives CANIO_OK. */
CANIO_API canio_status CANIO_CALL canio_get_last_error(void) CANIO_NOEXCEPT;

/* ---------------------------------------------------------------------------
 * Discovery
 * ------------------------------------------------------------------------- */

/* Runs discovery: reads the driver registrations, asks every card's info
 * device and appends each card and channel that answered to the name lists.
 * Every call appends again. CANIO_OK when the registry key opened (whatever
 * it held) or, without the key, when a card of a built-in name answered;
 * else CANIO_FAIL. */
CANIO_API canio_status CANIO_CALL canioBuildChannelListEx(void) CANIO_NOEXCEPT;

/* ---------------------------------------------------------------------------
 * Channel table
 * ------------------------------------------------------------------------- */

/* ---------------------------------------------------------------------------
 * Channel handles
 * ------------------------------------------------------------------------- */

/* ---------------------------------------------------------------------------
 * Channel lookup and name walk
 * ------------------------------------------------------------------------- */

/* ---------------------------------------------------------------------------
 * Bus activation and bit timing
 * ------------------------------------------------------------------------- */

/* ---------------------------------------------------------------------------
 * Acceptance filters
 * ------------------------------------------------------------------------- */

/* ---------------------------------------------------------------------------
 * Receive and transmit queues
 * ------------------------------------------------------------------------- */

/* ---------------------------------------------------------------------------
 * Clock and timers
 * ------------------------------------------------------------------------- */

/* ---------------------------------------------------------------------------
 * Events and notifications
 * ------------------------------------------------------------------------- */

/* ---------------------------------------------------------------------------
 * Device utilities
 * ------------------------------------------------------------------------- */

/* ---------------------------------------------------------------------------
 * Card and channel information
 * ------------------------------------------------------------------------- */

/* ---------------------------------------------------------------------------
 * Driver debug strings
 * ------------------------------------------------------------------------- */

/* ---------------------------------------------------------------------------
 * Application usage list
 * ------------------------------------------------------------------------- */

/* ---------------------------------------------------------------------------
 * Extended and remote information
 * ------------------------------------------------------------------------- */

/* ---------------------------------------------------------------------------
 * Object buffers
 * ------------------------------------------------------------------------- */

/* ---------------------------------------------------------------------------
 * I/O pins
 * ------------------------------------------------------------------------- */

/* ---------------------------------------------------------------------------
 * Scripts and device disk
 * ------------------------------------------------------------------------- */

/* ---------------------------------------------------------------------------
 * Script environment variables
 * ------------------------------------------------------------------------- */

CANIO_STATIC_ASSERT(sizeof(canio_handle) == 8, handle_is_64_bits);

#if defined(__cplusplus)
}
#endif

#endif /* CANIO_H */
