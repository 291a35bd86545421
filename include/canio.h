/**
 * @file canio.h
 * @brief canio: user-mode interface to the kernel device driver of CAN bus
 * interface cards.
 *
 * Every export is a plain C function with an unmangled name. Most return a
 * ::canio_status; each states its result convention (see @ref results).
 * Words that the library passes through to the driver are named by what the
 * library does with them; their meaning belongs to the driver, and where the
 * virtual cards of the Linux build and of the test driver give them one, the
 * reference's page @ref virtual_cards says so, apart from the contract.
 *
 * The header needs C99 or later (fixed-width integers, `static inline`) or
 * C++11 or later (`noexcept`).
 */

/**
 * @mainpage canio \canioversion reference
 *
 * canio discovers CAN interface cards and their channels, keeps a
 * process-wide table of 64 channel records, opens channel instances, and
 * turns every operation on an opened channel into one fixed-layout
 * device-control request to the card's kernel driver. This reference is
 * generated from `canio.h`, the contract a host reads; the modules follow
 * the header's subjects. The header needs C99 or C++11 (or later); its
 * version is in @ref version.
 *
 * @section start Getting started
 * A host links the library (`canio::canio` with CMake, `pkg-config canio`,
 * or `canio.lib` beside `canio.dll`) or loads it at run time, and then:
 * -# canio_build_channel_list() finds the cards and fills the channel table.
 * -# canio_get_channel() gives the table's records by index, 0 up to the
 *    first index that gives null: that index is the number of channels.
 * -# Copy the record into the host's own memory and open the copy with
 *    canio_open_channel(); the copy's `handle` is the first argument of
 *    every channel operation (canio_set_bitrate(), canio_activate_channel()
 *    and the rest).
 * -# canio_close_channel() on the same copy releases the instance.
 *
 * @code
 * canio_channel_entry channel;
 * if (canio_build_channel_list() != CANIO_OK || canio_get_channel(0) == NULL)
 *     return 1;                        // no card answered
 * channel = *canio_get_channel(0);     // a copy: see "Records and refreshes"
 * if (canio_open_channel(&channel, 0) != CANIO_OK)
 *     return 1;                        // canio_get_last_error() tells why
 * canio_set_bitrate(channel.handle, 0x00, 0x1c);   // virtual cards: 500 kbit/s
 * canio_activate_channel(channel.handle);
 * // ... the host's work on the bus ...
 * canio_deactivate_channel(channel.handle);
 * canio_close_channel(&channel);
 * @endcode
 *
 * `basic.c` (see Examples) is the whole program, with every failure
 * reported; the functions it uses link to it.
 *
 * @section refresh Records and refreshes
 * A table record is the library's: a refresh of the table
 * (canio_build_channel_list() a second or more after the last one, or
 * canio_update_channel_entry()) opens an instance of its own on the record
 * and overwrites its `handle`, `is_open`, `is_init` and `device_path` without
 * looking at them. A channel opened on the table's own record is then lost:
 * the record says `is_open` 0 with an invalid handle, canio_close_channel()
 * on it returns ::CANIO_OK and closes nothing, and no export closes by
 * handle, so the instance stays held until the process ends. Opening a
 * record that already holds an open instance loses the first instance in
 * the same way. So open on a copy of the record, keep the copy as long as
 * the channel is open, open each copy once, and close the same copy; a
 * refresh never touches a copy.
 *
 * @section bindings Bindings in other languages
 * The Python module `canio` (ctypes, installed with the library) declares
 * every export with its argument and result types, defines the records as
 * ctypes structures made from this header's layouts, and has the status
 * names and texts of canio_status_name() and canio_status_text();
 * `python3 -m canio` prints the channel table as canio-info does.
 *
 * @section environment Environment
 * @include{doc} environment.dox
 *
 * @section results Result conventions
 * Every export names one of these:
 * - **plain**: ::CANIO_OK, or ::CANIO_FAIL when the driver failed the
 *   request; canio_get_last_error(), asked right after on the same thread,
 *   tells why.
 * - **translated**: ::CANIO_OK, or at once the status canio_get_last_error()
 *   gives for the failed request.
 * - **reply**: a status word of the driver's reply, mapped to a status by the
 *   export's own table.
 * - **value**: a count, index, address or flag instead of a status, with a
 *   fixed value on failure.
 *
 * A status the library produces itself (an argument check, a refusal in a
 * reply word) leaves the thread's last error untouched, so
 * canio_get_last_error() says nothing about that call. canio_status_name()
 * and canio_status_text() turn any status into its constant's name and one
 * sentence.
 *
 * @section errors System errors and statuses
 * canio_get_last_error() translates the thread's last system error by this
 * table, the library's own (the number to give a fault rule of
 * `CANIO_FAULTS` or to write into a trace's `last_error`):
 * @include{doc} errors.dox
 *
 * @section pointers Pointers
 * Every pointer argument says either "required: must not be null" (the
 * library reads or writes through it without a check) or "may be null,
 * then ..." (what the library does instead). Out-arguments say when they
 * are written: only on success, whatever the outcome, or cleared first.
 *
 * @section threads Threads
 * The library starts no thread and takes no lock. The channel table, the
 * name lists and their walk, and the debug string buffer are process-wide:
 * calls that read or change them (discovery, the table and its lookups, the
 * name walk, the debug strings, the application list) must not overlap; the
 * host serialises them. Requests on opened channels keep no state in the
 * library, but the exports that send several requests are not atomic with
 * respect to other requests on the same handles.
 *
 * @section vcards The virtual cards
 * The Linux build serves two virtual cards, `vcan0` and `vcan1`, with the
 * channels `vcan0a`, `vcan0b`, `vcan1a` and `vcan1b`, in process; the
 * Windows test driver serves the same cards. Their controller runs on an
 * 8 MHz clock; their channels' clocks count ticks of the timer rate (1000
 * microseconds after open, so milliseconds); both channels of a card share
 * one simulated bus.
 */
/**
 * @example basic.c
 * The shortest host: builds the channel table, opens a copy of the first
 * record, sets 500 kbit/s, goes on the bus, reads the clock and the receive
 * queue level, goes off the bus and closes, reporting every failure with
 * canio_get_last_error().
 */
#ifndef CANIO_H
#define CANIO_H

#include <stddef.h>
#include <stdint.h>

/**
 * @defgroup version Version
 * The version of canio this header belongs to, for compile-time checks; the
 * library file carries the same version (canio-info --version shows it).
 * @{
 */
#define CANIO_VERSION_MAJOR 0 /**< Major version: a new one may change the interface. */
#define CANIO_VERSION_MINOR 1 /**< Minor version; before 1.0 a new one may change the interface too. */
#define CANIO_VERSION_PATCH 0 /**< Patch version: fixes only. */
/** The three in one number, major × 10000 + minor × 100 + patch (0.1.0 is 100), for `#if CANIO_VERSION >= ...`. */
#define CANIO_VERSION (CANIO_VERSION_MAJOR * 10000 + CANIO_VERSION_MINOR * 100 + CANIO_VERSION_PATCH)
/** @} */

/**
 * @def CANIO_CALL
 * The calling convention of every export: `__stdcall` on Windows (the x64
 * convention there), nothing elsewhere. Function pointer types taken from
 * the declarations (e.g. `decltype(&canio_open_channel)`) carry it.
 *
 * @def CANIO_API
 * Marks an export: imported from the DLL on Windows, default visibility
 * elsewhere. Defining `CANIO_BUILDING` makes it export instead; only the
 * library's own build does that.
 *
 * @def CANIO_NOEXCEPT
 * `noexcept` in C++, nothing in C: no export throws.
 */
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

/**
 * @defgroup status Status codes
 * The values an export's ::canio_status takes, the translation of the
 * thread's last system error into one, and their names and texts.
 *
 * Zero is success, every other value a failure. The first group comes from
 * the translation of a failed request's system error (canio_get_last_error());
 * ::CANIO_ERR_RANGE, the script and the I/O pin statuses come from the reply
 * tables of particular exports.
 * @{
 */

/** A status: ::CANIO_OK (0) or one of the failure values below. */
typedef int32_t canio_status;

#define CANIO_OK                    0     /**< The operation succeeded. */
#define CANIO_FAIL                  (-1)  /**< A request failed and the export reports plain failures (canio_get_last_error() tells why), or a table or list operation failed. */
#define CANIO_ERR_RANGE             (-2)  /**< A mode was out of its bound (canio_usb_throttle_ex()). */
#define CANIO_ERR_MORE_DATA         11    /**< More data was available than the buffer took. */
#define CANIO_ERR_NOT_IMPLEMENTED   15    /**< The driver does not know the request, or the device does not support the function. */
#define CANIO_ERR_PARAM             101   /**< An argument was rejected, by the library's own checks or by the driver. */
#define CANIO_ERR_ACCESS_DENIED     112   /**< The device refused access, for instance to an instance another opener holds. */
#define CANIO_ERR_NOT_READY         113   /**< The device is not ready (a virtual channel off the bus, asked to send). */
#define CANIO_ERR_BUSY              120   /**< The device is busy. */
#define CANIO_ERR_TIMEOUT           121   /**< The request or the device timed out. */
#define CANIO_ERR_NO_DEVICE         129   /**< The device or its handle does not exist (any more). */
#define CANIO_ERR_NO_MEMORY         167   /**< The library, the driver or the device ran out of memory. */
#define CANIO_ERR_HARDWARE          203   /**< The device reported a general or I/O failure. */
#define CANIO_ERR_SCRIPT_FAIL       204   /**< The device reported that a script failed (script statuses 2, 3, 5, 6, 8). */
#define CANIO_ERR_SCRIPT_GENERIC    210   /**< The device reported a script or environment-variable error no other status names. */
#define CANIO_ERR_SCRIPT_REFUSED    211   /**< The device refused the script command (script status 22). */
#define CANIO_ERR_IO_FAULT          213   /**< The device reported a fault of the I/O pin (pin status -11). */
#define CANIO_ERR_IO_FAIL           214   /**< The I/O pin operation failed on the device (pin status -1). */
#define CANIO_ERR_IO_INVALID        215   /**< The pin is not of the kind the operation needs (pin status -7). */
#define CANIO_ERR_IO_REFUSED        216   /**< The device refused the I/O pin operation, e.g. writing an input (pin status -2). */
#define CANIO_ERR_INTERNAL          255   /**< A failure that no rule maps to another status. */

/**
 * Every status constant with its sentence, as X(constant, text) in the order
 * above: canio_status_name() and canio_status_text() are made from it, and a
 * binding in another language takes its names and texts from it too.
 */
#define CANIO_STATUS_TABLE(X) \
    X(CANIO_OK, "The operation succeeded.") \
    X(CANIO_FAIL, "The request or operation failed; the last error tells why when the driver failed it.") \
    X(CANIO_ERR_RANGE, "A mode was out of its bound.") \
    X(CANIO_ERR_MORE_DATA, "More data was available than the buffer took.") \
    X(CANIO_ERR_NOT_IMPLEMENTED, "The driver or the device does not support this request.") \
    X(CANIO_ERR_PARAM, "An argument was rejected by the library or by the driver.") \
    X(CANIO_ERR_ACCESS_DENIED, "The device refused access; another opener may hold the instance.") \
    X(CANIO_ERR_NOT_READY, "The device is not ready.") \
    X(CANIO_ERR_BUSY, "The device is busy.") \
    X(CANIO_ERR_TIMEOUT, "The request timed out.") \
    X(CANIO_ERR_NO_DEVICE, "The device or its handle does not exist; no card or driver answered.") \
    X(CANIO_ERR_NO_MEMORY, "The library, the driver or the device ran out of memory.") \
    X(CANIO_ERR_HARDWARE, "The device reported a general or I/O failure.") \
    X(CANIO_ERR_SCRIPT_FAIL, "A script on the device failed.") \
    X(CANIO_ERR_SCRIPT_GENERIC, "The device reported a script or environment-variable error.") \
    X(CANIO_ERR_SCRIPT_REFUSED, "The device refused the script command.") \
    X(CANIO_ERR_IO_FAULT, "The device reported a fault of the I/O pin.") \
    X(CANIO_ERR_IO_FAIL, "The I/O pin operation failed on the device.") \
    X(CANIO_ERR_IO_INVALID, "The pin is not of the kind the operation needs.") \
    X(CANIO_ERR_IO_REFUSED, "The device refused the I/O pin operation.") \
    X(CANIO_ERR_INTERNAL, "A failure that no rule maps to another status.")

/** @cond */
#define CANIO_STATUS_NAME_CASE(constant, text) case constant: return #constant;
#define CANIO_STATUS_TEXT_CASE(constant, text) case constant: return text;
/** @endcond */

/**
 * The name of a status constant, for messages and logs.
 * @param status any value.
 * @return the constant's name ("CANIO_ERR_PARAM"), or "unknown status" for a
 *   value the header does not define; a string literal, never null.
 */
static inline const char* canio_status_name(canio_status status) CANIO_NOEXCEPT {
    switch (status) {
    CANIO_STATUS_TABLE(CANIO_STATUS_NAME_CASE)
    default: return "unknown status";
    }
}

/**
 * One sentence on what a status means, for messages to a user.
 * @param status any value.
 * @return the sentence, ending with a full stop; for a value the header does
 *   not define, a sentence saying so. A string literal, never null.
 */
static inline const char* canio_status_text(canio_status status) CANIO_NOEXCEPT {
    switch (status) {
    CANIO_STATUS_TABLE(CANIO_STATUS_TEXT_CASE)
    default: return "A status this version of canio does not define.";
    }
}

/** Device handle of an opened device object (64 bits on every system). */
typedef uint64_t canio_handle;
/** The handle value of no open instance (all bits set). */
#define CANIO_INVALID_HANDLE UINT64_MAX

/**
 * Translates the calling thread's last system error (the failure of the
 * last request or open made on this thread) into a status. A completed
 * request leaves the last error as it was, so ask right after the export
 * that failed.
 * @return ::CANIO_OK for no error, the mapped status for a known error,
 *   ::CANIO_ERR_INTERNAL for any other. Never fails.
 * @since 0.1.0
 */
CANIO_API canio_status CANIO_CALL canio_get_last_error(void) CANIO_NOEXCEPT;

/** @} */

/* ---------------------------------------------------------------------------
 * Discovery
 * ------------------------------------------------------------------------- */

/**
 * @defgroup discovery Discovery
 * Finding the cards: the driver registrations under
 * `HKEY_LOCAL_MACHINE\SOFTWARE\ZELKOR AB\CANDriver 1.0\Drivers` (one subkey
 * per driver, values `DriverName`, `MaxCards`, `ChannelsPerCard`,
 * `TimerEligibility`, `ignore`), and for each the info devices
 * `\\.\<DriverName><k>.info` of cards 0 to MaxCards - 1. Without the key,
 * cards 0 to 63 of ten built-in driver names are probed (640 devices).
 * @{
 */

/**
 * Runs discovery: reads the driver registrations, asks every card's info
 * device and appends each card and channel that answered to the name lists.
 * Every call appends again; builds no channel table.
 * @return ::CANIO_OK when the registry key opened (whatever it held) or,
 *   without the key, when a card of a built-in name answered; else
 *   ::CANIO_FAIL. The last error is that of the last failed open or request.
 * @since 0.1.0
 */
CANIO_API canio_status CANIO_CALL canioBuildChannelListEx(void) CANIO_NOEXCEPT;

/** @} */

/* ---------------------------------------------------------------------------
 * Channel table
 * ------------------------------------------------------------------------- */

/**
 * @defgroup table Channel table
 * The process-wide table of 64 channel records, filled from discovery and
 * refreshed at most once a second. No export gives the number of channels:
 * it is the first index at which canio_get_channel() returns null (records
 * are only ever added at the end).
 *
 * A refresh (canio_build_channel_list() and canio_update_channel_entry())
 * takes each record's handle, is_open, is_init and device_path for an
 * instance of its own and leaves handle invalid and is_open 0, without
 * closing what the record held. An instance opened on a table record is
 * lost at the next refresh: canio_close_channel() on the record then closes
 * nothing and no export closes by handle. Open on a copy of the record in
 * the host's own memory, keep the copy while the channel is open and close
 * that copy; a refresh never touches it (see @ref refresh).
 * @see @ref virtual_cards_table "What the virtual cards do" in this group.
 * @{
 */

/**
 * One record of the process-wide channel table (64 records, 344 bytes
 * each). The host reads records in place through the pointers
 * canio_get_channel() hands out; they stay valid for the life of the
 * process. Texts end with a zero byte within their field. Words without a
 * sign are the driver's, copied as they come, and named by their offset in
 * the card-info reply ("card_word_N") or the channel status reply
 * ("status_word_N"). Each field's comment starts with its offset.
 */
typedef struct canio_channel_entry {
    canio_handle handle;          /**<   0: open instance, ::CANIO_INVALID_HANDLE when none. */
    char device_path[64];         /**<   8: path of the instance last opened or tried, "\\.\<channel>.<n>" or ".init". */
    char channel_name[64];        /**<  72: from discovery (card name and channel letter, "vcan0a"); never changes. */
    char status_text[32];         /**< 136: channel status reply, offset 0. */
    char card_text[32];           /**< 168: card-info reply, offset 32. */
    uint32_t status_word_36;      /**< 200: channel status reply word 36. */
    uint32_t card_word_112;       /**< 204: card-info word 112. */
    uint32_t status_word_32;      /**< 208: channel status reply word 32. */
    uint32_t card_word_64;        /**< 212: card-info word 64. */
    uint32_t listed;              /**< 216: 1 in every record of the table. */
    uint32_t reserved_220[3];     /**< 220: always 0. */
    uint32_t status_bit3;         /**< 232: bit 3 of the status-flag word, 0 or 1. */
    uint32_t info_valid;          /**< 236: 1 once information was stored. */
    uint32_t status_bit2;         /**< 240: bit 2 of the status-flag word. */
    uint32_t is_open;             /**< 244: 1 while the library holds an instance. */
    uint32_t status_bit1;         /**< 248: bit 1 of the status-flag word. */
    uint32_t status_bit0;         /**< 252: bit 0 of the status-flag word. */
    uint32_t reserved_256;        /**< 256: always 0. */
    uint32_t is_init;             /**< 260: 1 when the last instance opened is ".init". */
    uint32_t card_word_104;       /**< 264: card-info word 104. */
    uint32_t card_word_116;       /**< 268: card-info word 116. */
    uint32_t card_version;        /**< 272: firmware version from card-info words 84, 88 and 92 (major, minor, build), packed: major × 2^20 + the minor number as two decimal digits in bits 19..12 + the build number as three decimal digits in bits 11..0, one digit per 4 bits (3.14.159 is 0x314159). */
    uint32_t card_pair_96;        /**< 276: card-info word 96 × 256 + word 100. */
    uint32_t card_pair_72;        /**< 280: (card-info word 72 × 256 + word 76) × 256. */
    int32_t timer_eligibility;    /**< 284: `TimerEligibility` of the driver registration (1 without one). */
    uint32_t card_word_120;       /**< 288: card-info word 120. */
    uint32_t reserved_292;        /**< 292: always 0. */
    uint32_t status_word_52;      /**< 296: channel status reply word 52. */
    uint32_t card_word_200;       /**< 300: card-info word 200. */
    uint32_t chip_p1;             /**< 304: first controller parameter word, as canio_get_chip_param() reads it. */
    uint32_t chip_p4;             /**< 308: fourth parameter word. */
    uint32_t chip_p2;             /**< 312: second parameter word. */
    uint32_t chip_p3;             /**< 316: third parameter word. */
    uint32_t chip_p5;             /**< 320: fifth parameter word. */
    uint32_t chip2_w0;            /**< 324: second parameter reply, offset 0. */
    uint32_t chip2_w12;           /**< 328: second parameter reply, offset 12. */
    uint32_t chip2_w4;            /**< 332: second parameter reply, offset 4. */
    uint32_t chip2_w8;            /**< 336: second parameter reply, offset 8. */
    uint32_t reserved_340;        /**< 340: always 0. */
} canio_channel_entry;

/* The layout of each record, written once: CANIO_FIELDS_<record>(F) lists
 * every field in order as F(record, field, offset). The header checks each
 * offset with it, in C and C++ alike, and bindings for other languages are
 * generated from it (the Python module's ctypes structures). */
/** @cond */
#define CANIO_CHECK_OFFSET(type, field, offset) \
    CANIO_STATIC_ASSERT(offsetof(type, field) == (offset), type##_##field)
#define CANIO_CHECK_FIELD(type, field, offset) CANIO_CHECK_OFFSET(type, field, offset);
/** @endcond */
CANIO_STATIC_ASSERT(sizeof(canio_channel_entry) == 344, canio_channel_entry_size);
/** @cond */
#define CANIO_FIELDS_canio_channel_entry(F) \
    F(canio_channel_entry, handle, 0) \
    F(canio_channel_entry, device_path, 8) \
    F(canio_channel_entry, channel_name, 72) \
    F(canio_channel_entry, status_text, 136) \
    F(canio_channel_entry, card_text, 168) \
    F(canio_channel_entry, status_word_36, 200) \
    F(canio_channel_entry, card_word_112, 204) \
    F(canio_channel_entry, status_word_32, 208) \
    F(canio_channel_entry, card_word_64, 212) \
    F(canio_channel_entry, listed, 216) \
    F(canio_channel_entry, reserved_220, 220) \
    F(canio_channel_entry, status_bit3, 232) \
    F(canio_channel_entry, info_valid, 236) \
    F(canio_channel_entry, status_bit2, 240) \
    F(canio_channel_entry, is_open, 244) \
    F(canio_channel_entry, status_bit1, 248) \
    F(canio_channel_entry, status_bit0, 252) \
    F(canio_channel_entry, reserved_256, 256) \
    F(canio_channel_entry, is_init, 260) \
    F(canio_channel_entry, card_word_104, 264) \
    F(canio_channel_entry, card_word_116, 268) \
    F(canio_channel_entry, card_version, 272) \
    F(canio_channel_entry, card_pair_96, 276) \
    F(canio_channel_entry, card_pair_72, 280) \
    F(canio_channel_entry, timer_eligibility, 284) \
    F(canio_channel_entry, card_word_120, 288) \
    F(canio_channel_entry, reserved_292, 292) \
    F(canio_channel_entry, status_word_52, 296) \
    F(canio_channel_entry, card_word_200, 300) \
    F(canio_channel_entry, chip_p1, 304) \
    F(canio_channel_entry, chip_p4, 308) \
    F(canio_channel_entry, chip_p2, 312) \
    F(canio_channel_entry, chip_p3, 316) \
    F(canio_channel_entry, chip_p5, 320) \
    F(canio_channel_entry, chip2_w0, 324) \
    F(canio_channel_entry, chip2_w12, 328) \
    F(canio_channel_entry, chip2_w4, 332) \
    F(canio_channel_entry, chip2_w8, 336) \
    F(canio_channel_entry, reserved_340, 340)
CANIO_FIELDS_canio_channel_entry(CANIO_CHECK_FIELD)
/** @endcond */

/**
 * Runs discovery once (again after canio_deallocate()), then merges the
 * channel names it listed into the table, at most once per 1000 ms of the
 * system tick: each listed channel is opened on a free numbered instance,
 * read and closed; a known channel without a free instance is cleared, a
 * new one is added only once an instance opens. A refresh overwrites the
 * handle of a record opened in place without closing it (see the group):
 * open on copies.
 * @return ::CANIO_OK, also when the interval skipped the refresh;
 *   ::CANIO_FAIL when discovery failed (no registry key and no card of a
 *   built-in name answered).
 * @since 0.1.0
 */
CANIO_API canio_status CANIO_CALL canio_build_channel_list(void) CANIO_NOEXCEPT;

/**
 * Refreshes one record as canio_build_channel_list() does, keeping its
 * timer_eligibility when it is cleared, at once (no one-second limit). An
 * instance opened on the record itself is lost (its handle overwritten, not
 * closed): open on a copy.
 * @param index the record's index in the table.
 * @return ::CANIO_OK, also when the record was cleared; ::CANIO_FAIL,
 *   touching nothing, when index is not below the channel count.
 * @since 0.1.0
 */
CANIO_API canio_status CANIO_CALL canio_update_channel_entry(uint32_t index) CANIO_NOEXCEPT;

/**
 * Asks the record's open instance for card information, channel status and
 * both controller parameter sets and stores them in the record.
 * @param record may be null, then ::CANIO_FAIL without a request. Its
 *   handle is used when is_open is nonzero and the handle is valid; the
 *   fields of the four replies are written in place.
 * @return plain; ::CANIO_FAIL without a request when the record is null or
 *   holds no open instance. A failure of the last request leaves what the
 *   first three stored; an earlier failure leaves the record unchanged.
 * @since 0.1.0
 */
CANIO_API canio_status CANIO_CALL canio_update_channel_info(canio_channel_entry* record) CANIO_NOEXCEPT;

/**
 * Asks the record's open instance for channel status and card information
 * and stores the status text, words and bits and card words 104, 116 and
 * 120 only.
 * @param record may be null, then ::CANIO_FAIL without a request; as for
 *   canio_update_channel_info().
 * @return plain, with the checks of canio_update_channel_info(); the record
 *   is unchanged on failure.
 * @since 0.1.0
 */
CANIO_API canio_status CANIO_CALL canio_update_channel_status(canio_channel_entry* record) CANIO_NOEXCEPT;

/** @} */

/* ---------------------------------------------------------------------------
 * Channel handles
 * ------------------------------------------------------------------------- */

/**
 * @defgroup handles Channel handles
 * Opening and closing an instance of a channel: the device object
 * "\\.\<channel>.<n>" (n from 2 to 127) or "\\.\<channel>.init". Each
 * instance has one opener at a time; its handle is the first argument of
 * every channel operation.
 * @{
 */

/**
 * Opens an instance of the record's channel: the ".init" instance, or the
 * first free numbered instance 2 to 127 (an instance in use moves on to the
 * next number).
 * @param record may be null, then ::CANIO_FAIL. Its channel_name names the
 *   channel; device_path is written (the last path tried) and handle
 *   (::CANIO_INVALID_HANDLE on failure); is_open and is_init only on
 *   success. A handle the record held before is not closed: opening a
 *   record twice loses the first instance. Pass a copy of a table record
 *   (`canio_channel_entry c = *canio_get_channel(i);`), keep it while the
 *   channel is open and close the same copy: a table refresh overwrites the
 *   handle of a table record opened in place, and the instance stays held
 *   with nothing left to close it.
 * @param init nonzero for the ".init" instance, 0 for a numbered one.
 * @return ::CANIO_OK, or ::CANIO_FAIL with the failed open's reason in the
 *   last error (::CANIO_ERR_ACCESS_DENIED when every instance is held,
 *   ::CANIO_ERR_NO_DEVICE when the channel is absent).
 * @since 0.1.0
 */
CANIO_API canio_status CANIO_CALL canio_open_channel(canio_channel_entry* record, int32_t init) CANIO_NOEXCEPT;

/**
 * Closes the record's instance, if it holds one: handle becomes
 * ::CANIO_INVALID_HANDLE and is_open 0. Pass the record the channel was
 * opened on (the host's copy); a table record that a refresh has taken
 * holds no handle any more, and closing it closes nothing.
 * @param record may be null, then nothing is done.
 * @return ::CANIO_OK always.
 * @since 0.1.0
 */
CANIO_API canio_status CANIO_CALL canio_close_channel(canio_channel_entry* record) CANIO_NOEXCEPT;

/** @} */

/* ---------------------------------------------------------------------------
 * Channel lookup and name walk
 * ------------------------------------------------------------------------- */

/**
 * @defgroup lookup Channel lookup and name walk
 * Records by index or name, and the walk over every channel name discovery
 * listed.
 * @{
 */

/**
 * The table's record at an index. The number of channels is the first
 * index that gives null: `for (n = 0; canio_get_channel(n); ++n) {}`.
 * @param index 0 to the channel count - 1.
 * @return value: the record, valid for the life of the process; null when
 *   index is negative or not below the channel count. Read it in place
 *   while no refresh runs; to open the channel, copy it first (see
 *   canio_open_channel()).
 * @since 0.1.0
 */
CANIO_API canio_channel_entry* CANIO_CALL canio_get_channel(int32_t index) CANIO_NOEXCEPT;

/**
 * Finds a record by its channel name.
 * @param records the first of count records, e.g. canio_get_channel(0); may
 *   be null, then -1.
 * @param count how many records to search; 0 or negative gives -1.
 * @param name the name, compared byte for byte (case-sensitive) with each
 *   record's channel_name; may be null, then -1. A name longer than the
 *   field (64 bytes) matches none.
 * @return value: the index of the first match, or -1.
 * @since 0.1.0
 */
CANIO_API int32_t CANIO_CALL canio_find_channel_by_name(const canio_channel_entry* records, int32_t count,
                                                        const char* name) CANIO_NOEXCEPT;

/**
 * Finds the first record, among as many as the table counts, with
 * card_pair_96 nonzero and is_open equal to a value.
 * @param records the first record, e.g. canio_get_channel(0), followed by
 *   at least the table's count of records; may be null, then -1.
 * @param value compared with is_open (1 finds an open channel, 0 a closed
 *   one).
 * @return value: the index, or -1 when none matches.
 * @since 0.1.0
 */
CANIO_API int32_t CANIO_CALL canio_find_first_channel_by_hw_type(const canio_channel_entry* records,
                                                                 int32_t value) CANIO_NOEXCEPT;

/**
 * Starts the name walk over every channel discovery listed and copies the
 * first name, cut to size - 1 characters and terminated.
 * @param[out] buffer may be null, then ::CANIO_FAIL; untouched unless a
 *   name is copied.
 * @param size the buffer's size in bytes; 0 gives ::CANIO_FAIL.
 * @return ::CANIO_OK when a name was copied; ::CANIO_FAIL on an empty list
 *   or for a null buffer or size 0.
 * @since 0.1.0
 */
CANIO_API canio_status CANIO_CALL canio_get_first_valid_ch_name(char* buffer, size_t size) CANIO_NOEXCEPT;

/**
 * Copies the next name of the walk that canio_get_first_valid_ch_name()
 * started, cut to size - 1 characters and terminated.
 * @param[out] buffer may be null, then ::CANIO_FAIL; untouched unless a
 *   name is copied.
 * @param size the buffer's size in bytes; 0 gives ::CANIO_FAIL.
 * @return ::CANIO_OK when a name was copied; ::CANIO_FAIL at the end of the
 *   list or for a null buffer or size 0.
 * @since 0.1.0
 */
CANIO_API canio_status CANIO_CALL canio_get_next_valid_ch_name(char* buffer, size_t size) CANIO_NOEXCEPT;

/**
 * Tells whether discovery has listed a card.
 * @return value: 1 when discovery has listed at least one card, else 0.
 * @since 0.1.0
 */
CANIO_API int32_t CANIO_CALL canio_is_channel_list_built(void) CANIO_NOEXCEPT;

/**
 * Frees both name lists and ends the name walk; the next
 * canio_build_channel_list() runs discovery again. The table, its records
 * and their handles stay.
 * @since 0.1.0
 */
CANIO_API void CANIO_CALL canio_deallocate(void) CANIO_NOEXCEPT;

/** @} */

/* ---------------------------------------------------------------------------
 * Bus activation and bit timing
 * ------------------------------------------------------------------------- */

/**
 * @defgroup bus Bus activation and bit timing
 * Each export sends one request on an opened channel's handle. The words
 * pass through to the driver unread, at the offsets given; their meaning is
 * the driver's. Unless a comment says otherwise the result is plain and
 * nothing is written on failure.
 * @see @ref virtual_cards_bus "What the virtual cards do" in this group.
 * @{
 */

/**
 * Takes the channel onto the bus; the request carries no buffer.
 * @param handle an opened instance (canio_channel_entry::handle).
 * @return plain.
 * @since 0.1.0
 */
CANIO_API canio_status CANIO_CALL canio_activate_channel(canio_handle handle) CANIO_NOEXCEPT;
/**
 * Takes the channel off the bus; the request carries no buffer.
 * @param handle an opened instance.
 * @return plain.
 * @since 0.1.0
 */
CANIO_API canio_status CANIO_CALL canio_deactivate_channel(canio_handle handle) CANIO_NOEXCEPT;
/**
 * Sets the bit timing as two words.
 * @param handle an opened instance.
 * @param a sent at offset 0.
 * @param b sent at offset 4.
 * @return plain.
 * @since 0.1.0
 */
CANIO_API canio_status CANIO_CALL canio_set_bitrate(canio_handle handle, uint32_t a, uint32_t b) CANIO_NOEXCEPT;
/**
 * Sets the five controller parameter words, sent at offsets 0 to 16 of a
 * 24-byte request.
 * @param handle an opened instance.
 * @param p1 offset 0.
 * @param p2 offset 4.
 * @param p3 offset 8.
 * @param p4 offset 12.
 * @param p5 offset 16.
 * @return plain.
 * @since 0.1.0
 */
CANIO_API canio_status CANIO_CALL canio_set_chip_param(canio_handle handle, uint32_t p1, uint32_t p2, uint32_t p3,
                                                      uint32_t p4, uint32_t p5) CANIO_NOEXCEPT;
/**
 * Reads the five controller parameter words, as canio_set_chip_param()
 * names them; all five are written only on success.
 * @param handle an opened instance.
 * @param[out] p1 required: must not be null. Reply offset 0.
 * @param[out] p2 required: must not be null. Reply offset 4.
 * @param[out] p3 required: must not be null. Reply offset 8.
 * @param[out] p4 required: must not be null. Reply offset 12.
 * @param[out] p5 required: must not be null. Reply offset 16.
 * @return plain.
 * @since 0.1.0
 */
CANIO_API canio_status CANIO_CALL canio_get_chip_param(canio_handle handle, uint32_t* p1, uint32_t* p2, uint32_t* p3,
                                                      uint32_t* p4, uint32_t* p5) CANIO_NOEXCEPT;
/**
 * Sets the output mode word.
 * @param handle an opened instance.
 * @param mode sent at offset 0.
 * @return plain.
 * @since 0.1.0
 */
CANIO_API canio_status CANIO_CALL canio_set_output_mode(canio_handle handle, uint32_t mode) CANIO_NOEXCEPT;
/**
 * Reads the output mode word.
 * @param handle an opened instance.
 * @param[out] mode required: must not be null. Reply offset 0, written only
 *   on success.
 * @return plain.
 * @since 0.1.0
 */
CANIO_API canio_status CANIO_CALL canio_get_output_mode(canio_handle handle, uint32_t* mode) CANIO_NOEXCEPT;
/**
 * Sets the two channel mode words.
 * @param handle an opened instance.
 * @param a sent at offset 0.
 * @param b sent at offset 4.
 * @return plain.
 * @since 0.1.0
 */
CANIO_API canio_status CANIO_CALL canio_set_channel_mode(canio_handle handle, uint32_t a, uint32_t b) CANIO_NOEXCEPT;
/**
 * Sets the two receive mode words.
 * @param handle an opened instance.
 * @param a sent at offset 0.
 * @param b sent at offset 4.
 * @return plain.
 * @since 0.1.0
 */
CANIO_API canio_status CANIO_CALL canio_set_receive_mode(canio_handle handle, uint32_t a, uint32_t b) CANIO_NOEXCEPT;
/**
 * Sets the transmit echo word.
 * @param handle an opened instance.
 * @param echo sent at offset 0 of a 16-byte request.
 * @return plain.
 * @since 0.1.0
 */
CANIO_API canio_status CANIO_CALL canio_set_txecho(canio_handle handle, uint32_t echo) CANIO_NOEXCEPT;
/**
 * Sets the two transceiver mode words.
 * @param handle an opened instance.
 * @param a sent at offset 4 (offset 0 goes as 0).
 * @param b sent at offset 8.
 * @return plain.
 * @since 0.1.0
 */
CANIO_API canio_status CANIO_CALL canio_set_transceiver_mode(canio_handle handle, uint32_t a,
                                                            uint32_t b) CANIO_NOEXCEPT;
/**
 * Reads the two transceiver mode words.
 * @param handle an opened instance.
 * @param[out] a may be null, then skipped. Reply offset 4, written whatever
 *   the outcome; meaningless after a failure.
 * @param[out] b may be null, then skipped. Reply offset 8, as a.
 * @return plain.
 * @since 0.1.0
 */
CANIO_API canio_status CANIO_CALL canio_get_transceiver_mode(canio_handle handle, uint32_t* a,
                                                            uint32_t* b) CANIO_NOEXCEPT;
/**
 * Reads the two transceiver information words.
 * @param handle an opened instance.
 * @param[out] a may be null, then skipped. Reply offset 0, written whatever
 *   the outcome; meaningless after a failure.
 * @param[out] b may be null, then skipped. Reply offset 4, as a. Virtual
 *   cards: the capability bits, 3 (mode words a and b).
 * @return plain.
 * @since 0.1.0
 */
CANIO_API canio_status CANIO_CALL canio_get_transceiver_info(canio_handle handle, uint32_t* a,
                                                            uint32_t* b) CANIO_NOEXCEPT;
/**
 * Asks the driver to report the controller's state, not through this call;
 * the request carries no buffer.
 * @param handle an opened instance.
 * @return plain.
 * @since 0.1.0
 */
CANIO_API canio_status CANIO_CALL canio_request_chip_state(canio_handle handle) CANIO_NOEXCEPT;
/**
 * Sets the open mode of the instance open on a record: the mode at offset 0
 * and sub-command 1 at offset 4 of a 48-byte request.
 * @param record required: must not be null. Its handle is used as it is,
 *   unchecked; nothing of it is written.
 * @param mode sent at offset 0.
 * @return ::CANIO_OK also when the request fails (a driver that does not
 *   know it); ::CANIO_FAIL only when the device refuses the mode in its
 *   reply's status word (offset 12).
 * @since 0.1.0
 */
CANIO_API canio_status CANIO_CALL canio_set_open_mode(const canio_channel_entry* record,
                                                     uint32_t mode) CANIO_NOEXCEPT;

/** @} */

/* ---------------------------------------------------------------------------
 * Acceptance filters
 * ------------------------------------------------------------------------- */

/**
 * @defgroup filters Acceptance filters
 * Acceptance settings of two kinds: the plain kind and the flagged kind,
 * chosen by a flag or by bit 31 of the words; what each kind filters is the
 * driver's.
 * @see @ref virtual_cards_filters "What the virtual cards do" in this group.
 * @{
 */

/**
 * Resets the acceptance setting of one kind; the request carries no buffer.
 * @param handle an opened instance.
 * @param flag nonzero for the flagged kind, 0 for the plain kind.
 * @return plain.
 * @since 0.1.0
 */
CANIO_API canio_status CANIO_CALL canio_reset_acceptance(canio_handle handle, uint32_t flag) CANIO_NOEXCEPT;
/**
 * Resets the kind chosen by bit 31 of either word (the outcome is not
 * consulted), then sets the two words: second at offset 0, first at 4.
 * @param handle an opened instance.
 * @param first sent at offset 4, bit 31 kept.
 * @param second sent at offset 0, bit 31 kept.
 * @return plain result of the setting request.
 * @since 0.1.0
 */
CANIO_API canio_status CANIO_CALL canio_set_acceptance(canio_handle handle, uint32_t first,
                                                      uint32_t second) CANIO_NOEXCEPT;
/**
 * Sets an acceptance range of one kind.
 * @param handle an opened instance.
 * @param first the lower bound, 0 to 0x7FFFFFFF, sent at offset 0.
 * @param second the upper bound, 0 to 0x7FFFFFFF, sent at offset 4.
 * @param flag nonzero for the flagged kind, 0 for the plain kind.
 * @return ::CANIO_FAIL without a request when a bound has bit 31 set; else
 *   plain.
 * @since 0.1.0
 */
CANIO_API canio_status CANIO_CALL canio_set_acceptance_range(canio_handle handle, uint32_t first, uint32_t second,
                                                            uint32_t flag) CANIO_NOEXCEPT;

/** @} */

/* ---------------------------------------------------------------------------
 * Receive and transmit queues
 * ------------------------------------------------------------------------- */

/**
 * @defgroup queues Receive and transmit queues
 * The queues the driver keeps for an instance.
 * @see @ref virtual_cards_queues "What the virtual cards do" in this group.
 * @{
 */

/**
 * Empties the receive queue; no buffers.
 * @param handle an opened instance.
 * @return plain.
 * @since 0.1.0
 */
CANIO_API canio_status CANIO_CALL canio_flush_rx_queue(canio_handle handle) CANIO_NOEXCEPT;
/**
 * Empties the transmit queue; no buffers.
 * @param handle an opened instance.
 * @return plain.
 * @since 0.1.0
 */
CANIO_API canio_status CANIO_CALL canio_flush_tx_queue(canio_handle handle) CANIO_NOEXCEPT;
/**
 * Sets the receive queue size word.
 * @param handle an opened instance.
 * @param size sent at offset 0.
 * @return plain.
 * @since 0.1.0
 */
CANIO_API canio_status CANIO_CALL canio_set_rx_queue_size(canio_handle handle, uint32_t size) CANIO_NOEXCEPT;
/**
 * Reads the receive queue's fill level.
 * @param handle an opened instance.
 * @return value: the reply's word at offset 0 (virtual cards: messages
 *   waiting), or -1 when the request fails.
 * @since 0.1.0
 */
CANIO_API int32_t CANIO_CALL canio_get_rx_queue_level(canio_handle handle) CANIO_NOEXCEPT;
/**
 * Asks for the receive queue as the driver mapped it into this process.
 * @param handle an opened instance.
 * @return value: the address the driver returned, or null when the request
 *   fails. The library never touches that memory.
 * @since 0.1.0
 */
CANIO_API void* CANIO_CALL canio_map_rx_queue(canio_handle handle) CANIO_NOEXCEPT;
/**
 * Locks the queue; no buffers.
 * @param handle an opened instance.
 * @return plain.
 * @since 0.1.0
 */
CANIO_API canio_status CANIO_CALL canio_lock_queue(canio_handle handle) CANIO_NOEXCEPT;
/**
 * Unlocks the queue; no buffers.
 * @param handle an opened instance.
 * @return plain.
 * @since 0.1.0
 */
CANIO_API canio_status CANIO_CALL canio_unlock_queue(canio_handle handle) CANIO_NOEXCEPT;
/**
 * Makes one instance read another's receive queue: asks the source for its
 * 64-bit queue reference (a second time if the first ask fails) and hands
 * it to the target. Not atomic with respect to other requests.
 * @param target the instance that takes the queue.
 * @param source the instance whose queue it takes.
 * @return ::CANIO_OK, or ::CANIO_FAIL when a step fails.
 * @since 0.1.0
 */
CANIO_API canio_status CANIO_CALL canio_reuse_rx_queue(canio_handle target, canio_handle source) CANIO_NOEXCEPT;
/**
 * Sends the caller's 8-byte status buffer in place and takes the reply into
 * it.
 * @param handle an opened instance.
 * @param[in,out] status required: must not be null; 8 bytes. Word 0 is set
 *   to 0 first, even if the request fails; word 4 goes as the caller left
 *   it.
 * @return plain.
 * @since 0.1.0
 */
CANIO_API canio_status CANIO_CALL canio_check_queue_status(canio_handle handle, void* status) CANIO_NOEXCEPT;
/**
 * Sends the transmit interval word and takes the driver's word back.
 * @param handle an opened instance.
 * @param[in,out] interval may be null, then ::CANIO_ERR_PARAM without a
 *   request. Sent at offset 0; on success the reply's word replaces it.
 * @return ::CANIO_ERR_PARAM for a null pointer, else plain.
 * @since 0.1.0
 */
CANIO_API canio_status CANIO_CALL canio_tx_interval(canio_handle handle, uint32_t* interval) CANIO_NOEXCEPT;

/** @} */

/* ---------------------------------------------------------------------------
 * Clock and timers
 * ------------------------------------------------------------------------- */

/**
 * @defgroup clock Clock and timers
 * The instance's clock.
 * @see @ref virtual_cards_clock "What the virtual cards do" in this group.
 * @{
 */

/**
 * Reads the clock word.
 * @param handle an opened instance.
 * @param[out] clock may be null, then ::CANIO_FAIL (after the request).
 *   The reply's word at offset 0, written only on success.
 * @return ::CANIO_OK with the word written; ::CANIO_FAIL when the request
 *   fails or the pointer is null.
 * @since 0.1.0
 */
CANIO_API canio_status CANIO_CALL canio_read_clock(canio_handle handle, uint32_t* clock) CANIO_NOEXCEPT;
/**
 * Resets the clock to 0; no buffers.
 * @param handle an opened instance.
 * @return plain.
 * @since 0.1.0
 */
CANIO_API canio_status CANIO_CALL canio_reset_clock(canio_handle handle) CANIO_NOEXCEPT;
/**
 * Gives one instance the clock offset of another: asks the source once for
 * its 64-bit offset and hands the value to the target, unread.
 * @param target the instance whose clock is set.
 * @param source the instance whose offset it takes.
 * @return ::CANIO_OK, or ::CANIO_FAIL when either step fails.
 * @since 0.1.0
 */
CANIO_API canio_status CANIO_CALL canio_set_clock_offset(canio_handle target, canio_handle source) CANIO_NOEXCEPT;
/**
 * Sets the timer rate word.
 * @param handle an opened instance.
 * @param rate sent at offset 0.
 * @return plain.
 * @since 0.1.0
 */
CANIO_API canio_status CANIO_CALL canio_set_timer_rate(canio_handle handle, uint32_t rate) CANIO_NOEXCEPT;
/**
 * Reads the 256-byte time reference list.
 * @param handle an opened instance.
 * @param[out] buffer required: must not be null. Exactly 256 bytes are
 *   written, only on success.
 * @param size the buffer's size in bytes, at least 256.
 * @return ::CANIO_ERR_PARAM without a request for a size below 256, else
 *   translated.
 * @since 0.1.0
 */
CANIO_API canio_status CANIO_CALL canio_read_treflist(canio_handle handle, void* buffer,
                                                     uint32_t size) CANIO_NOEXCEPT;

/** @} */

/* ---------------------------------------------------------------------------
 * Events and notifications
 * ------------------------------------------------------------------------- */

/**
 * @defgroup events Events and notifications
 * The event handles belong to the caller; the library only passes their
 * values on and never waits on, signals or closes them.
 * @see @ref virtual_cards_events "What the virtual cards do" in this group.
 * @{
 */

/**
 * Registers a notification event with a selector word (12-byte request).
 * @param handle an opened instance.
 * @param event the caller's event handle, sent at offset 0.
 * @param selector sent at offset 8; what it selects is the driver's.
 * @return plain.
 * @since 0.1.0
 */
CANIO_API canio_status CANIO_CALL canio_set_notification_event(canio_handle handle, uint64_t event,
                                                              uint32_t selector) CANIO_NOEXCEPT;
/**
 * Registers the extended notification of six 64-bit words (48-byte
 * request); their meaning is the driver's.
 * @param handle an opened instance.
 * @param n1 sent at offset 8.
 * @param n2 sent at offset 0.
 * @param n3 sent at offset 16.
 * @param n4 sent at offset 24.
 * @param n5 sent at offset 32.
 * @param n6 sent at offset 40.
 * @return plain.
 * @since 0.1.0
 */
CANIO_API canio_status CANIO_CALL canio_set_ext_notification(canio_handle handle, uint64_t n1, uint64_t n2,
                                                            uint64_t n3, uint64_t n4, uint64_t n5,
                                                            uint64_t n6) CANIO_NOEXCEPT;
/**
 * Registers the exit event (32-byte request).
 * @param handle an opened instance.
 * @param event the caller's event handle, sent at offset 0.
 * @return plain.
 * @since 0.1.0
 */
CANIO_API canio_status CANIO_CALL canio_set_exit_event(canio_handle handle, uint64_t event) CANIO_NOEXCEPT;
/**
 * Subscribes to device messages with two words (24-byte request).
 * @param handle an opened instance.
 * @param first sent at offset 0.
 * @param second sent at offset 4.
 * @return translated.
 * @since 0.1.0
 */
CANIO_API canio_status CANIO_CALL canio_device_messages_subscription(canio_handle handle, uint32_t first,
                                                                    uint32_t second) CANIO_NOEXCEPT;
/**
 * Asks the device for a statistics report, not through this call; no
 * buffers.
 * @param handle an opened instance.
 * @return plain.
 * @since 0.1.0
 */
CANIO_API canio_status CANIO_CALL canio_request_statistic(canio_handle handle) CANIO_NOEXCEPT;

/** @} */

/* ---------------------------------------------------------------------------
 * Device utilities
 * ------------------------------------------------------------------------- */

/**
 * @defgroup utilities Device utilities
 * Small requests on an opened channel: beeper, LEDs, self test, ping, USB
 * throttle, channel index and application name.
 * @see @ref virtual_cards_utilities "What the virtual cards do" in this group.
 * @{
 */

/**
 * Sounds the beeper (40-byte request).
 * @param handle an opened instance.
 * @param first sent at offset 0; the driver's meaning.
 * @param second sent at offset 4; the driver's meaning.
 * @return plain.
 * @since 0.1.0
 */
CANIO_API canio_status CANIO_CALL canio_beep(canio_handle handle, uint32_t first, uint32_t second) CANIO_NOEXCEPT;
/**
 * Drives the LEDs.
 * @param handle an opened instance.
 * @param first sent at offset 0; the driver's meaning.
 * @param second sent at offset 4; the driver's meaning.
 * @return plain.
 * @since 0.1.0
 */
CANIO_API canio_status CANIO_CALL canio_control_leds(canio_handle handle, uint32_t first,
                                                    uint32_t second) CANIO_NOEXCEPT;
/**
 * Runs the self test.
 * @param handle an opened instance.
 * @param[out] result required: must not be null. The reply's word, written
 *   whatever the outcome: 0 after a failure unless the driver wrote it.
 * @return plain.
 * @since 0.1.0
 */
CANIO_API canio_status CANIO_CALL canio_self_test(canio_handle handle, uint32_t* result) CANIO_NOEXCEPT;
/**
 * Sends a ping.
 * @param handle an opened instance.
 * @param[out] ping may be null, then skipped. The reply's word at offset 0,
 *   written whatever the outcome.
 * @return plain.
 * @since 0.1.0
 */
CANIO_API canio_status CANIO_CALL canio_ping_request(canio_handle handle, uint32_t* ping) CANIO_NOEXCEPT;
/**
 * Reads the latest ping answer.
 * @param handle an opened instance.
 * @param[out] first may be null, then skipped. Reply offset 0, written
 *   whatever the outcome.
 * @param[out] second may be null, then skipped. Reply offset 4, written
 *   whatever the outcome.
 * @return plain.
 * @since 0.1.0
 */
CANIO_API canio_status CANIO_CALL canio_ping_get_latest(canio_handle handle, uint32_t* first,
                                                       uint32_t* second) CANIO_NOEXCEPT;
/**
 * Sets the USB throttle word, in mode 0.
 * @param handle an opened instance.
 * @param value sent at offset 0, mode 0 at offset 4.
 * @return plain.
 * @since 0.1.0
 */
CANIO_API canio_status CANIO_CALL canio_set_usb_throttle(canio_handle handle, uint32_t value) CANIO_NOEXCEPT;
/**
 * Sends the throttle word in a mode.
 * @param handle an opened instance.
 * @param[in,out] value required for modes 0 to 2: must not be null. Sent at
 *   offset 0; in mode 1 the reply's word replaces it on success.
 * @param mode sent at offset 4; 0 to 2.
 * @return ::CANIO_ERR_RANGE for a mode of 3 or more, without a request and
 *   before value is used; else plain.
 * @since 0.1.0
 */
CANIO_API canio_status CANIO_CALL canio_usb_throttle_ex(canio_handle handle, uint32_t* value,
                                                       uint32_t mode) CANIO_NOEXCEPT;
/**
 * Sets the channel index word.
 * @param handle an opened instance.
 * @param index sent at offset 0.
 * @return plain.
 * @since 0.1.0
 */
CANIO_API canio_status CANIO_CALL canio_set_channel_index(canio_handle handle, uint32_t index) CANIO_NOEXCEPT;
/**
 * Tells the driver the application's name (65-byte request).
 * @param handle an opened instance.
 * @param name may be null, then the empty name. Cut to 63 characters and
 *   terminated.
 * @return plain.
 * @since 0.1.0
 */
CANIO_API canio_status CANIO_CALL canio_set_app_name(canio_handle handle, const char* name) CANIO_NOEXCEPT;

/** @} */

/* ---------------------------------------------------------------------------
 * Card and channel information
 * ------------------------------------------------------------------------- */

/**
 * @defgroup info Card and channel information
 * Queries about the card and the channel behind an opened instance, and the
 * texts of hardware status codes.
 * @see @ref virtual_cards_info "What the virtual cards do" in this group.
 * @{
 */

/**
 * Identity record of a card, filled by canio_get_card_info_2(). Words are
 * the driver's, named by their offset in its 128-byte reply; each field's
 * comment starts with its offset in the record.
 */
typedef struct canio_card_info_2 {
    uint32_t word_16;             /**<   0: reply word 16. */
    uint32_t word_20;             /**<   4: reply word 20; when 0, the next three words are 0. */
    uint32_t word_24;             /**<   8: reply word 24. */
    uint32_t word_28;             /**<  12: reply word 28. */
    uint32_t word_32;             /**<  16: reply word 32. */
    uint32_t word_80;             /**<  20: reply word 80. */
    uint32_t word_36;             /**<  24: reply word 36. */
    uint32_t word_40;             /**<  28: reply word 40. */
    char text[32];                /**<  32: reply text at 44, always terminated within the field. */
    uint32_t word_76;             /**<  64: reply word 76. */
    uint32_t word_84;             /**<  68: reply word 84. */
    uint64_t value_0;             /**<  72: the 64-bit value at reply offset 0. */
    uint8_t reserved_80[160];     /**<  80: always 0. */
} canio_card_info_2;

CANIO_STATIC_ASSERT(sizeof(canio_card_info_2) == 240, canio_card_info_2_size);
/** @cond */
#define CANIO_FIELDS_canio_card_info_2(F) \
    F(canio_card_info_2, word_16, 0) \
    F(canio_card_info_2, word_20, 4) \
    F(canio_card_info_2, word_24, 8) \
    F(canio_card_info_2, word_28, 12) \
    F(canio_card_info_2, word_32, 16) \
    F(canio_card_info_2, word_80, 20) \
    F(canio_card_info_2, word_36, 24) \
    F(canio_card_info_2, word_40, 28) \
    F(canio_card_info_2, text, 32) \
    F(canio_card_info_2, word_76, 64) \
    F(canio_card_info_2, word_84, 68) \
    F(canio_card_info_2, value_0, 72) \
    F(canio_card_info_2, reserved_80, 80)
CANIO_FIELDS_canio_card_info_2(CANIO_CHECK_FIELD)
/** @endcond */

/**
 * Asks the card of an opened channel for its identity record.
 * @param handle an opened instance.
 * @param[out] info required: must not be null. All 240 bytes are cleared
 *   first and stay zero on failure.
 * @return plain.
 * @since 0.1.0
 */
CANIO_API canio_status CANIO_CALL canio_get_card_info_2(canio_handle handle, canio_card_info_2* info) CANIO_NOEXCEPT;

/**
 * Reads the card's description, UTF-16 from the driver, and converts it to
 * the ANSI code page.
 * @param handle an opened instance.
 * @param[out] text may be null, then ::CANIO_FAIL without a request. At most
 *   len / 2 - 1 characters, always terminated; untouched on failure. Virtual
 *   cards: "Virtual CAN card <k>, 2 channels".
 * @param len the size of text in bytes, at least 2.
 * @return ::CANIO_FAIL without a request for a null text or len below 2;
 *   ::CANIO_ERR_NO_MEMORY when no temporary buffer is had; else translated.
 * @since 0.1.0
 */
CANIO_API canio_status CANIO_CALL canio_get_card_devdescr(canio_handle handle, char* text, int32_t len) CANIO_NOEXCEPT;

/**
 * Reads the channel's status-flag word (offset 56 of the channel status
 * reply).
 * @param handle an opened instance.
 * @param[out] flags required: must not be null. Written only on success.
 * @return plain.
 * @since 0.1.0
 */
CANIO_API canio_status CANIO_CALL canio_get_channel_status(canio_handle handle, uint32_t* flags) CANIO_NOEXCEPT;

/**
 * Reads five link quality values, each named by its reply offset and valid
 * when the reply's flag word (offset 28) has its bit: 0x02, 0x10, 0x04,
 * 0x20, 0x40 in the order of the arguments.
 * @param handle an opened instance.
 * @param[out] value_4 may be null, then skipped. Reply word 4.
 * @param[out] value_16 may be null, then skipped. Reply word 16.
 * @param[out] value_8 may be null, then skipped. Reply word 8.
 * @param[out] value_20 may be null, then skipped. Reply word 20.
 * @param[out] value_24 may be null, then skipped. Reply word 24.
 * @return ::CANIO_ERR_INTERNAL when the request fails (nothing written);
 *   ::CANIO_ERR_NOT_IMPLEMENTED when a requested value is not valid (that
 *   output untouched, the others served); else ::CANIO_OK.
 * @since 0.1.0
 */
CANIO_API canio_status CANIO_CALL canio_get_channel_quality(canio_handle handle, uint32_t* value_4, uint32_t* value_16,
                                                            uint32_t* value_8, uint32_t* value_20,
                                                            uint32_t* value_24) CANIO_NOEXCEPT;

/**
 * Reads the device's 32 name bytes.
 * @param handle an opened instance.
 * @param[out] name may be null, then nothing is copied. The 32 bytes as they
 *   come, no terminator added; undefined on failure.
 * @param len the size of name in bytes; below 32 nothing is copied.
 * @return plain, and ::CANIO_FAIL when len is below 32 (the request is still
 *   made).
 * @since 0.1.0
 */
CANIO_API canio_status CANIO_CALL canio_get_device_name(canio_handle handle, char* name, uint32_t len) CANIO_NOEXCEPT;

/**
 * Copies the device's 128-byte firmware capability block.
 * @param handle an opened instance.
 * @param[out] block required: must not be null; 128 bytes, cleared first and
 *   all zero on failure.
 * @return plain.
 * @since 0.1.0
 */
CANIO_API canio_status CANIO_CALL canio_get_fw_capabilities(canio_handle handle, void* block) CANIO_NOEXCEPT;

/**
 * Sends the caller's request block and puts the reply back into it.
 * @param handle an opened instance.
 * @param unused not read.
 * @param[in,out] buffer may be null, then ::CANIO_ERR_PARAM without a
 *   request. The first min(size, 128) bytes are sent (the rest of 128 as
 *   zero, the word at offset 4 set to 0) and as many taken back, whatever
 *   the outcome.
 * @param size the buffer's size in bytes, at least 4.
 * @return ::CANIO_OK; ::CANIO_ERR_PARAM for a null buffer or size below 4;
 *   on failure the device status word (offset 4) decides: 2
 *   ::CANIO_ERR_TIMEOUT, 1 ::CANIO_ERR_NOT_IMPLEMENTED, else translated.
 * @since 0.1.0
 */
CANIO_API canio_status CANIO_CALL canio_get_misc_info(canio_handle handle, int32_t unused, void* buffer,
                                                      size_t size) CANIO_NOEXCEPT;

/**
 * Reads a parameter stored on the device.
 * @param handle an opened instance.
 * @param word_0 sent at offset 0.
 * @param word_4 sent at offset 4.
 * @param[out] value may be null, then ::CANIO_ERR_PARAM without a request.
 *   Its first min(len, 8) bytes are sent at offset 16; on ::CANIO_OK the
 *   first min(len, 128) bytes of the reply's data are written, else
 *   nothing.
 * @param len the size of value in bytes; cut to 32 bits where sent.
 * @return ::CANIO_ERR_PARAM for a null value; ::CANIO_ERR_NOT_IMPLEMENTED for
 *   a failed request; else by the device status: 0 ::CANIO_OK, 4 or 10
 *   ::CANIO_ERR_PARAM, others ::CANIO_ERR_NOT_IMPLEMENTED.
 * @since 0.1.0
 */
CANIO_API canio_status CANIO_CALL canio_read_user_param(canio_handle handle, uint32_t word_0, uint32_t word_4,
                                                        void* value, size_t len) CANIO_NOEXCEPT;

/**
 * Copies the library's text for a hardware status code; no request.
 * @param code the code, as a driver reports it.
 * @param[out] text may be null, then nothing is written. Cut to size - 1
 *   characters and terminated.
 * @param size the size of text in bytes; 0 writes nothing.
 * @return value: 1 when the code is known, 0 when not (the text is then the
 *   one for 65535).
 * @since 0.1.0
 */
CANIO_API int32_t CANIO_CALL canio_get_hw_status_strings(uint32_t code, char* text, size_t size) CANIO_NOEXCEPT;

/** @} */

/* ---------------------------------------------------------------------------
 * Driver debug strings
 * ------------------------------------------------------------------------- */

/**
 * @defgroup debug Driver debug strings
 * The drivers' debug texts, asked of each card's info device (opened and
 * closed within the call); no opened channel is needed. The cards are those
 * discovery listed: run canio_build_channel_list() first.
 * @see @ref virtual_cards_debug "What the virtual cards do" in this group.
 * @{
 */

/**
 * Fetches the debug text of the first card that answers into the library's
 * 81-byte buffer.
 * @return value: the buffer's address (always terminated), the same for the
 *   life of the process and overwritten by the next call; null when no card
 *   answered, the buffer keeping its earlier text.
 * @since 0.1.0
 */
CANIO_API const char* CANIO_CALL canio_get_debug_string(void) CANIO_NOEXCEPT;

/**
 * Collects the debug text of every driver, asking the first card of each
 * run of cards of one driver.
 * @param[out] buffer may be null, then ::CANIO_FAIL with nothing written.
 *   Always terminated.
 * @param size the buffer's size in bytes; 0 gives ::CANIO_FAIL.
 * @return ::CANIO_FAIL for size 0 or a null buffer, else ::CANIO_OK (also
 *   when no card answered: the buffer then holds the empty text).
 * @since 0.1.0
 */
CANIO_API canio_status CANIO_CALL canio_get_debug_strings(char* buffer, size_t size) CANIO_NOEXCEPT;

/**
 * Tells every card to discard its debug text; outcomes are not reported.
 * @since 0.1.0
 */
CANIO_API void CANIO_CALL canio_clear_debug_strings(void) CANIO_NOEXCEPT;

/** @} */

/* ---------------------------------------------------------------------------
 * Application usage list
 * ------------------------------------------------------------------------- */

/**
 * @defgroup apps Application usage list
 * Which applications use the cards, asked of each card's info device (the
 * cards discovery listed: run canio_build_channel_list() first). The list
 * belongs to the caller.
 * @see @ref virtual_cards_apps "What the virtual cards do" in this group.
 * @{
 */

/**
 * One usage report of an application, its words the driver's, named by
 * their offset in its reply. Each field's comment starts with its offset.
 */
typedef struct canio_app_entry {
    uint32_t word_80;               /**<  0: reply word 80. */
    uint32_t word_72;               /**<  4: reply word 72. */
    uint32_t word_76;               /**<  8: reply word 76. */
    uint32_t word_84;               /**< 12: reply word 84. */
    uint32_t word_88;               /**< 16: reply word 88. */
    uint32_t reserved_20;           /**< 20: always 0. */
    struct canio_app_entry* next;   /**< 24: the next entry; null in the last. */
} canio_app_entry;

/** One application with its distinct usage entries (by words 80, 72, 76). */
typedef struct canio_app_info {
    char name[65];                  /**<  0: the application's name, never empty, always terminated. */
    uint8_t reserved_65[7];         /**< 65: padding. */
    canio_app_entry* first;         /**< 72: the first entry. */
    canio_app_entry* last;          /**< 80: the last entry. */
    struct canio_app_info* next;    /**< 88: the next application; null in the last record. */
} canio_app_info;

CANIO_STATIC_ASSERT(sizeof(canio_app_entry) == 32, canio_app_entry_size);
/** @cond */
#define CANIO_FIELDS_canio_app_entry(F) \
    F(canio_app_entry, word_80, 0) \
    F(canio_app_entry, word_72, 4) \
    F(canio_app_entry, word_76, 8) \
    F(canio_app_entry, word_84, 12) \
    F(canio_app_entry, word_88, 16) \
    F(canio_app_entry, reserved_20, 20) \
    F(canio_app_entry, next, 24)
CANIO_FIELDS_canio_app_entry(CANIO_CHECK_FIELD)
/** @endcond */
CANIO_STATIC_ASSERT(sizeof(canio_app_info) == 96, canio_app_info_size);
/** @cond */
#define CANIO_FIELDS_canio_app_info(F) \
    F(canio_app_info, name, 0) \
    F(canio_app_info, reserved_65, 65) \
    F(canio_app_info, first, 72) \
    F(canio_app_info, last, 80) \
    F(canio_app_info, next, 88)
CANIO_FIELDS_canio_app_info(CANIO_CHECK_FIELD)
/** @endcond */

/**
 * Asks every card for its application reports and merges them into a new
 * list, one record per name.
 * @return value: the first record, or null when nothing was reported or
 *   memory ran out. The caller frees it with canio_delete_app_info_list().
 * @since 0.1.0
 */
CANIO_API canio_app_info* CANIO_CALL canio_build_app_info_list(void) CANIO_NOEXCEPT;

/**
 * Frees every record and entry of a list.
 * @param list a list canio_build_app_info_list() returned; may be null, then
 *   nothing is done. Invalid afterwards.
 * @since 0.1.0
 */
CANIO_API void CANIO_CALL canio_delete_app_info_list(canio_app_info* list) CANIO_NOEXCEPT;

/** @} */

/* ---------------------------------------------------------------------------
 * Extended and remote information
 * ------------------------------------------------------------------------- */

/**
 * @defgroup extinfo Extended and remote information
 * Two sub-coded queries of one request: extended information texts, and a
 * value of the remote device behind the card.
 * @see @ref virtual_cards_extinfo "What the virtual cards do" in this group.
 * @{
 */

/**
 * Reads an extended information text piece by piece.
 * @param handle an opened instance.
 * @param type 1, 2 or 3.
 * @param[out] text may be null, then ::CANIO_ERR_PARAM without a request.
 *   Always terminated, also on a failed request (what came before it).
 * @param len the size of text in bytes, at least 4.
 * @return ::CANIO_ERR_PARAM for a null text or len below 4, then
 *   ::CANIO_ERR_NOT_IMPLEMENTED for another type, both without a request; a
 *   failed request translated; ::CANIO_ERR_NOT_IMPLEMENTED when the device
 *   does not support the query; else ::CANIO_OK.
 * @since 0.1.0
 */
CANIO_API canio_status CANIO_CALL canio_get_extinfo_str(canio_handle handle, uint32_t type, char* text,
                                                        uint32_t len) CANIO_NOEXCEPT;

/**
 * Reads remote information item 1.
 * @param handle an opened instance.
 * @param item 1; any other gives ::CANIO_ERR_NOT_IMPLEMENTED.
 * @param[out] value may be null, then ::CANIO_ERR_PARAM without a request.
 *   The device's value; 1 when the device has none or does not support the
 *   query; untouched on another failure.
 * @param size the size of value in bytes, at least 4.
 * @return ::CANIO_ERR_PARAM for a null value or size below 4, then
 *   ::CANIO_ERR_NOT_IMPLEMENTED for another item, both without a request;
 *   ::CANIO_OK when the device has a value or none;
 *   ::CANIO_ERR_NOT_IMPLEMENTED when it does not support the query;
 *   ::CANIO_ERR_INTERNAL for another device status; a failed request
 *   translated.
 * @since 0.1.0
 */
CANIO_API canio_status CANIO_CALL canio_get_remote_info(canio_handle handle, uint32_t item, uint32_t* value,
                                                        uint32_t size) CANIO_NOEXCEPT;

/** @} */

/* ---------------------------------------------------------------------------
 * Object buffers
 * ------------------------------------------------------------------------- */

/**
 * @defgroup objbuf Object buffers
 * Buffers kept by the device behind an opened channel, addressed by number.
 * Each export sends one 88-byte request (the buffer number at offset 0) and
 * passes every value through unchanged.
 * @see @ref virtual_cards_objbuf "What the virtual cards do" in this group.
 * @{
 */

/**
 * Allocates a buffer.
 * @param handle an opened instance.
 * @param allocation sent at offset 16.
 * @return value: the number the driver returned at offset 0, unchecked, or
 *   -1 when the request failed (canio_get_last_error() tells why).
 * @since 0.1.0
 */
CANIO_API int32_t CANIO_CALL canio_objbuf_allocate(canio_handle handle, uint32_t allocation) CANIO_NOEXCEPT;
/**
 * Frees one buffer.
 * @param handle an opened instance.
 * @param number the buffer's number.
 * @return plain.
 * @since 0.1.0
 */
CANIO_API canio_status CANIO_CALL canio_objbuf_free(canio_handle handle, int32_t number) CANIO_NOEXCEPT;
/**
 * Frees every buffer of the channel; the request carries no buffer.
 * @param handle an opened instance.
 * @return plain.
 * @since 0.1.0
 */
CANIO_API canio_status CANIO_CALL canio_objbuf_free_all(canio_handle handle) CANIO_NOEXCEPT;
/**
 * Enables one buffer.
 * @param handle an opened instance.
 * @param number the buffer's number.
 * @return plain.
 * @since 0.1.0
 */
CANIO_API canio_status CANIO_CALL canio_objbuf_enable(canio_handle handle, int32_t number) CANIO_NOEXCEPT;
/**
 * Disables one buffer.
 * @param handle an opened instance.
 * @param number the buffer's number.
 * @return plain.
 * @since 0.1.0
 */
CANIO_API canio_status CANIO_CALL canio_objbuf_disable(canio_handle handle, int32_t number) CANIO_NOEXCEPT;
/**
 * Gives a buffer its two filter words.
 * @param handle an opened instance.
 * @param number the buffer's number.
 * @param filter_1 sent at offset 4; the driver's meaning.
 * @param filter_2 sent at offset 8; the driver's meaning.
 * @return plain.
 * @since 0.1.0
 */
CANIO_API canio_status CANIO_CALL canio_objbuf_set_filter(canio_handle handle, int32_t number, uint32_t filter_1,
                                                          uint32_t filter_2) CANIO_NOEXCEPT;
/**
 * Sets a buffer's flags word.
 * @param handle an opened instance.
 * @param number the buffer's number.
 * @param flags sent at offset 12; the driver's meaning.
 * @return plain.
 * @since 0.1.0
 */
CANIO_API canio_status CANIO_CALL canio_objbuf_set_flags(canio_handle handle, int32_t number,
                                                         uint32_t flags) CANIO_NOEXCEPT;
/**
 * Sets a buffer's period.
 * @param handle an opened instance.
 * @param number the buffer's number.
 * @param period sent at offset 20; its unit is the driver's.
 * @return plain.
 * @since 0.1.0
 */
CANIO_API canio_status CANIO_CALL canio_objbuf_set_period(canio_handle handle, int32_t number,
                                                          uint32_t period) CANIO_NOEXCEPT;
/**
 * Sets a buffer's message count.
 * @param handle an opened instance.
 * @param number the buffer's number.
 * @param count sent at offset 20.
 * @return plain.
 * @since 0.1.0
 */
CANIO_API canio_status CANIO_CALL canio_objbuf_set_msg_count(canio_handle handle, int32_t number,
                                                             uint32_t count) CANIO_NOEXCEPT;
/**
 * Sends a buffer in a burst.
 * @param handle an opened instance.
 * @param number the buffer's number.
 * @param burst sent at offset 20.
 * @return plain.
 * @since 0.1.0
 */
CANIO_API canio_status CANIO_CALL canio_objbuf_send_burst(canio_handle handle, int32_t number,
                                                          uint32_t burst) CANIO_NOEXCEPT;
/**
 * Writes a buffer: three words and a 64-byte data block (256-byte request).
 * @param handle an opened instance.
 * @param number the buffer's number, sent at offset 0.
 * @param word_1 sent at offset 4; the driver's meaning.
 * @param data may be null, then 64 zero bytes are sent. Otherwise exactly 64
 *   bytes are read from it, sent at offset 16.
 * @param word_2 sent at offset 8.
 * @param word_3 sent at offset 12.
 * @return plain.
 * @since 0.1.0
 */
CANIO_API canio_status CANIO_CALL canio_objbuf_write(canio_handle handle, int32_t number, uint32_t word_1,
                                                     const void *data, uint32_t word_2,
                                                     uint32_t word_3) CANIO_NOEXCEPT;

/** @} */

/* ---------------------------------------------------------------------------
 * I/O pins
 * ------------------------------------------------------------------------- */

/**
 * @defgroup pins I/O pins
 * Every pin export sends one 36-byte pin request (sub-command at offset 0,
 * pin at 8, item at 12, 20 payload bytes at 16) and returns, in this order
 * of precedence: ::CANIO_ERR_PARAM without a request for a null out or
 * data, a size of 0 or a length outside 1..20; the translated system error
 * of a failed request (out untouched); else the device status (offset 4)
 * mapped to a status: 0 ::CANIO_OK, -1 ::CANIO_ERR_IO_FAIL, -2
 * ::CANIO_ERR_IO_REFUSED, -7 ::CANIO_ERR_IO_INVALID, -11 ::CANIO_ERR_IO_FAULT,
 * -9 ::CANIO_ERR_NOT_IMPLEMENTED, -10 and -12 to -15 ::CANIO_ERR_HARDWARE,
 * the rest of -16 to -3 ::CANIO_ERR_PARAM, anything else
 * ::CANIO_ERR_INTERNAL. A successful request clears all `size` bytes at out
 * and copies at most 20 payload bytes there, only when the device status is
 * 0. The readers of one value take 4 bytes, untyped.
 * @see @ref virtual_cards_pins "What the virtual cards do" in this group.
 * @{
 */

/**
 * Reads the number of pins of the device.
 * @param handle an opened instance.
 * @param[out] out may be null, then ::CANIO_ERR_PARAM. 4 bytes. Virtual
 *   cards: 5.
 * @return reply, as the group says.
 * @since 0.1.0
 */
CANIO_API canio_status CANIO_CALL canio_get_number_of_pins(canio_handle handle, void *out) CANIO_NOEXCEPT;
/**
 * Reads a description of a pin.
 * @param handle an opened instance.
 * @param pin the pin number.
 * @param item sent at offset 12.
 * @param[out] out may be null, then ::CANIO_ERR_PARAM. size bytes, cleared
 *   on a successful request.
 * @param size the size of out in bytes; 0 gives ::CANIO_ERR_PARAM.
 * @return reply, as the group says.
 * @since 0.1.0
 */
CANIO_API canio_status CANIO_CALL canio_get_pin_info(canio_handle handle, uint32_t pin, uint32_t item, void *out,
                                                     uint32_t size) CANIO_NOEXCEPT;
/**
 * Writes 1 to 20 bytes of a pin's description.
 * @param handle an opened instance.
 * @param pin the pin number.
 * @param item sent at offset 12.
 * @param data may be null, then ::CANIO_ERR_PARAM. length bytes are read.
 * @param length 1 to 20.
 * @return reply, as the group says.
 * @since 0.1.0
 */
CANIO_API canio_status CANIO_CALL canio_set_pin_info(canio_handle handle, uint32_t pin, uint32_t item,
                                                     const void *data, uint32_t length) CANIO_NOEXCEPT;
/**
 * Reads a digital pin.
 * @param handle an opened instance.
 * @param pin the pin number.
 * @param[out] out may be null, then ::CANIO_ERR_PARAM. 4 bytes: the level,
 *   0 or 1.
 * @return reply, as the group says.
 * @since 0.1.0
 */
CANIO_API canio_status CANIO_CALL canio_pin_get_digital(canio_handle handle, uint32_t pin, void *out) CANIO_NOEXCEPT;
/**
 * Sets a digital pin; no argument is rejected by the library.
 * @param handle an opened instance.
 * @param pin the pin number.
 * @param value sent as the payload's first word.
 * @return reply, as the group says.
 * @since 0.1.0
 */
CANIO_API canio_status CANIO_CALL canio_pin_set_digital(canio_handle handle, uint32_t pin,
                                                        uint32_t value) CANIO_NOEXCEPT;
/**
 * Reads an analog pin.
 * @param handle an opened instance.
 * @param pin the pin number.
 * @param[out] out may be null, then ::CANIO_ERR_PARAM. 4 bytes. Virtual
 *   cards: volts as an IEEE single-precision float.
 * @return reply, as the group says.
 * @since 0.1.0
 */
CANIO_API canio_status CANIO_CALL canio_pin_get_analog(canio_handle handle, uint32_t pin, void *out) CANIO_NOEXCEPT;
/**
 * Sets an analog pin.
 * @param handle an opened instance.
 * @param pin the pin number.
 * @param value the float's four bytes are sent as they are.
 * @return reply, as the group says.
 * @since 0.1.0
 */
CANIO_API canio_status CANIO_CALL canio_pin_set_analog(canio_handle handle, uint32_t pin, float value) CANIO_NOEXCEPT;
/**
 * Sets a relay pin; no argument is rejected by the library.
 * @param handle an opened instance.
 * @param pin the pin number.
 * @param value sent as the payload's first word.
 * @return reply, as the group says.
 * @since 0.1.0
 */
CANIO_API canio_status CANIO_CALL canio_pin_set_relay(canio_handle handle, uint32_t pin,
                                                      uint32_t value) CANIO_NOEXCEPT;
/**
 * Confirms the pin configuration to the device (pin 0, item 0).
 * @param handle an opened instance.
 * @return reply, as the group says.
 * @since 0.1.0
 */
CANIO_API canio_status CANIO_CALL canio_confirm_config(canio_handle handle) CANIO_NOEXCEPT;
/**
 * Reads back the output value of a relay pin.
 * @param handle an opened instance.
 * @param pin the pin number.
 * @param[out] out may be null, then ::CANIO_ERR_PARAM. 4 bytes.
 * @return reply, as the group says.
 * @since 0.1.0
 */
CANIO_API canio_status CANIO_CALL canio_pin_get_output_relay(canio_handle handle, uint32_t pin,
                                                             void *out) CANIO_NOEXCEPT;
/**
 * Reads back the output value of an analog pin.
 * @param handle an opened instance.
 * @param pin the pin number.
 * @param[out] out may be null, then ::CANIO_ERR_PARAM. 4 bytes, the float
 *   last set.
 * @return reply, as the group says.
 * @since 0.1.0
 */
CANIO_API canio_status CANIO_CALL canio_pin_get_output_analog(canio_handle handle, uint32_t pin,
                                                              void *out) CANIO_NOEXCEPT;
/**
 * Reads back the output value of a digital pin.
 * @param handle an opened instance.
 * @param pin the pin number.
 * @param[out] out may be null, then ::CANIO_ERR_PARAM. 4 bytes.
 * @return reply, as the group says.
 * @since 0.1.0
 */
CANIO_API canio_status CANIO_CALL canio_pin_get_output_digital(canio_handle handle, uint32_t pin,
                                                               void *out) CANIO_NOEXCEPT;
/**
 * Reads module ports; the item word comes last.
 * @param handle an opened instance.
 * @param pin sent at offset 8.
 * @param[out] out may be null, then ::CANIO_ERR_PARAM. size bytes, cleared
 *   on a successful request.
 * @param size the size of out in bytes; 0 gives ::CANIO_ERR_PARAM.
 * @param item sent at offset 12.
 * @return reply, as the group says.
 * @since 0.1.0
 */
CANIO_API canio_status CANIO_CALL canio_pin_get_module_ports(canio_handle handle, uint32_t pin, void *out,
                                                             uint32_t size, uint32_t item) CANIO_NOEXCEPT;
/**
 * Writes 1 to 20 bytes to module ports; the item word comes last.
 * @param handle an opened instance.
 * @param pin sent at offset 8.
 * @param data may be null, then ::CANIO_ERR_PARAM. length bytes are read.
 * @param length 1 to 20.
 * @param item sent at offset 12.
 * @return reply, as the group says.
 * @since 0.1.0
 */
CANIO_API canio_status CANIO_CALL canio_pin_set_module_ports(canio_handle handle, uint32_t pin, const void *data,
                                                             uint32_t length, uint32_t item) CANIO_NOEXCEPT;

/** @} */

/* ---------------------------------------------------------------------------
 * Scripts and device disk
 * ------------------------------------------------------------------------- */

/**
 * @defgroup scripts Scripts and device disk
 * Scripts on the device through one sub-coded 28-byte request, and the
 * formatting of the device disk. Script statuses map: 0 ::CANIO_OK; 1, 4
 * and 7 ::CANIO_ERR_NO_MEMORY; 2, 3, 5, 6 and 8 ::CANIO_ERR_SCRIPT_FAIL; 16
 * ::CANIO_ERR_BUSY; 20 and 43 ::CANIO_ERR_NOT_IMPLEMENTED; 22
 * ::CANIO_ERR_SCRIPT_REFUSED; 23 ::CANIO_ERR_PARAM; the others
 * ::CANIO_ERR_SCRIPT_GENERIC.
 * @see @ref virtual_cards_scripts "What the virtual cards do" in this group.
 * @{
 */

/**
 * Sends one script request. The payload (12 bytes at offset 16) follows the
 * sub-command: 4 with data sends the two extra words and up to 4 data
 * bytes; 2 sends value8 and ignores data; any other sub-command with data
 * sends up to 12 data bytes; without data nothing else is sent.
 * @param handle an opened instance.
 * @param first_word sent at offset 0.
 * @param sub_command sent at offset 4.
 * @param second_word sent at offset 8; the driver's meaning.
 * @param extra_1 sent at offset 16 for sub-command 4 with data, else unused.
 * @param extra_2 sent at offset 20 for sub-command 4 with data, else unused.
 * @param[in,out] data may be null, then no data is sent (and for
 *   sub-command 6 no answer written). For sub-command 6 it must hold 4
 *   bytes: the answer is written there on script status 0 only.
 * @param length the data bytes to send, 0 to the room of the sub-command (4
 *   or 12); checked only where data is read, and outside that room (or
 *   negative) gives ::CANIO_ERR_PARAM without a request.
 * @param value8 sent at offset 16 for sub-command 2, else unused.
 * @return reply: the translated system error of a failed request, else the
 *   script status (offset 12) mapped as the group says.
 * @since 0.1.0
 */
CANIO_API canio_status CANIO_CALL canio_script_control(canio_handle handle, uint32_t first_word,
                                                       uint32_t sub_command, uint32_t second_word,
                                                       uint32_t extra_1, uint32_t extra_2, void *data,
                                                       int32_t length, uint8_t value8) CANIO_NOEXCEPT;
/**
 * Asks the device to format its disk.
 * @param handle an opened instance.
 * @return translated.
 * @since 0.1.0
 */
CANIO_API canio_status CANIO_CALL canio_file_disk_format(canio_handle handle) CANIO_NOEXCEPT;

/** @} */

/* ---------------------------------------------------------------------------
 * Script environment variables
 * ------------------------------------------------------------------------- */

/**
 * @defgroup envvars Script environment variables
 * Each export sends one request; a failed request gives the translated
 * system error, else the device's status word maps 0 to ::CANIO_OK, 3 to
 * ::CANIO_ERR_NO_MEMORY and anything else to ::CANIO_ERR_SCRIPT_GENERIC.
 * The caller's memory is written only on ::CANIO_OK. A length or start out
 * of its bound, or a null pointer with a length above 0, gives
 * ::CANIO_ERR_PARAM without a request.
 * @see @ref virtual_cards_envvars "What the virtual cards do" in this group.
 * @{
 */

/**
 * Writes data into a variable.
 * @param handle an opened instance.
 * @param variable the variable's number, sent at offset 0.
 * @param data may be null when length is 0. length bytes are read.
 * @param length 0 to 4096.
 * @return reply, as the group says.
 * @since 0.1.0
 */
CANIO_API canio_status CANIO_CALL canio_script_set_envvar(canio_handle handle, uint32_t variable, const void *data,
                                                          int32_t length) CANIO_NOEXCEPT;
/**
 * Reads a variable: `length` bytes of the reply from `start` on go to out;
 * only length is sent.
 * @param handle an opened instance.
 * @param variable the variable's number, sent at offset 0.
 * @param[out] out may be null when length is 0. length bytes, written only
 *   on ::CANIO_OK.
 * @param start the first byte of the value to take, 0 to 4096.
 * @param length the bytes to take, 0 or more, start + length at most 4096.
 * @return reply, as the group says.
 * @since 0.1.0
 */
CANIO_API canio_status CANIO_CALL canio_script_get_envvar(canio_handle handle, uint32_t variable, void *out,
                                                          int32_t start, int32_t length) CANIO_NOEXCEPT;
/**
 * Exchanges a variable's information block.
 * @param handle an opened instance.
 * @param word_c sent at offset 8.
 * @param word_a sent at offset 0.
 * @param word_b sent at offset 4.
 * @param[in,out] data may be null when length is 0. length bytes are sent
 *   and, on ::CANIO_OK, the first min(length, returned length) bytes
 *   overwritten with the reply's.
 * @param length 0 to 24.
 * @return reply, as the group says.
 * @since 0.1.0
 */
CANIO_API canio_status CANIO_CALL canio_envvar_get_info(canio_handle handle, uint32_t word_c, uint32_t word_a,
                                                        uint32_t word_b, void *data,
                                                        int32_t length) CANIO_NOEXCEPT;

/** @} */

CANIO_STATIC_ASSERT(sizeof(canio_handle) == 8, handle_is_64_bits);

/** @cond */
/* The records whose layouts the CANIO_FIELDS_<record> lists give. */
#define CANIO_RECORDS(R) R(canio_channel_entry) R(canio_card_info_2) R(canio_app_entry) R(canio_app_info)
/** @endcond */

#if defined(__cplusplus)
}
#endif

#endif /* CANIO_H */
