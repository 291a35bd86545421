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

/* One record of the process-wide channel table (64 records). The host reads
 * records in place through the pointers canio_get_channel hands out; they
 * stay valid for the life of the process. Texts end with a zero byte within
 * their field. Words without a sign are the driver's, copied as they come. */
typedef struct canio_channel_entry {
    canio_handle handle;          /*   0 open instance, CANIO_INVALID_HANDLE when none */
    char device_path[64];         /*   8 path of the instance last opened or tried */
    char channel_name[64];        /*  72 from discovery; never changes */
    char status_text[32];         /* 136 channel status reply, offset 0 */
    char card_text[32];           /* 168 card-info reply, offset 32 */
    uint32_t status_word_36;      /* 200 */
    uint32_t card_word_112;       /* 204 */
    uint32_t status_word_32;      /* 208 */
    uint32_t card_word_64;        /* 212 */
    uint32_t listed;              /* 216 1 in every record of the table */
    uint32_t reserved_220[3];     /* 220 always 0 */
    uint32_t status_bit3;         /* 232 bit 3 of the status-flag word, 0 or 1 */
    uint32_t info_valid;          /* 236 1 once information was stored */
    uint32_t status_bit2;         /* 240 */
    uint32_t is_open;             /* 244 1 while the library holds an instance */
    uint32_t status_bit1;         /* 248 */
    uint32_t status_bit0;         /* 252 */
    uint32_t reserved_256;        /* 256 always 0 */
    uint32_t is_init;             /* 260 1 when the last instance opened is ".init" */
    uint32_t card_word_104;       /* 264 */
    uint32_t card_word_116;       /* 268 */
    uint32_t card_version;        /* 272 major, minor and build, packed */
    uint32_t card_pair_96;        /* 276 card-info words 96 and 100, packed */
    uint32_t card_pair_72;        /* 280 card-info words 72 and 76, packed */
    int32_t timer_eligibility;    /* 284 from the driver registration */
    uint32_t card_word_120;       /* 288 */
    uint32_t reserved_292;        /* 292 always 0 */
    uint32_t status_word_52;      /* 296 */
    uint32_t card_word_200;       /* 300 */
    uint32_t chip_p1;             /* 304 controller parameter words */
    uint32_t chip_p4;             /* 308 */
    uint32_t chip_p2;             /* 312 */
    uint32_t chip_p3;             /* 316 */
    uint32_t chip_p5;             /* 320 */
    uint32_t chip2_w0;            /* 324 second parameter reply, offset 0 */
    uint32_t chip2_w12;           /* 328 offset 12 */
    uint32_t chip2_w4;            /* 332 offset 4 */
    uint32_t chip2_w8;            /* 336 offset 8 */
    uint32_t reserved_340;        /* 340 always 0 */
} canio_channel_entry;

#define CANIO_CHECK_OFFSET(type, field, offset) \
    CANIO_STATIC_ASSERT(offsetof(type, field) == (offset), type##_##field)
CANIO_STATIC_ASSERT(sizeof(canio_channel_entry) == 344, canio_channel_entry_size);
CANIO_CHECK_OFFSET(canio_channel_entry, handle, 0);
CANIO_CHECK_OFFSET(canio_channel_entry, device_path, 8);
CANIO_CHECK_OFFSET(canio_channel_entry, channel_name, 72);
CANIO_CHECK_OFFSET(canio_channel_entry, status_text, 136);
CANIO_CHECK_OFFSET(canio_channel_entry, card_text, 168);
CANIO_CHECK_OFFSET(canio_channel_entry, status_word_36, 200);
CANIO_CHECK_OFFSET(canio_channel_entry, card_word_112, 204);
CANIO_CHECK_OFFSET(canio_channel_entry, status_word_32, 208);
CANIO_CHECK_OFFSET(canio_channel_entry, card_word_64, 212);
CANIO_CHECK_OFFSET(canio_channel_entry, listed, 216);
CANIO_CHECK_OFFSET(canio_channel_entry, reserved_220, 220);
CANIO_CHECK_OFFSET(canio_channel_entry, status_bit3, 232);
CANIO_CHECK_OFFSET(canio_channel_entry, info_valid, 236);
CANIO_CHECK_OFFSET(canio_channel_entry, status_bit2, 240);
CANIO_CHECK_OFFSET(canio_channel_entry, is_open, 244);
CANIO_CHECK_OFFSET(canio_channel_entry, status_bit1, 248);
CANIO_CHECK_OFFSET(canio_channel_entry, status_bit0, 252);
CANIO_CHECK_OFFSET(canio_channel_entry, reserved_256, 256);
CANIO_CHECK_OFFSET(canio_channel_entry, is_init, 260);
CANIO_CHECK_OFFSET(canio_channel_entry, card_word_104, 264);
CANIO_CHECK_OFFSET(canio_channel_entry, card_word_116, 268);
CANIO_CHECK_OFFSET(canio_channel_entry, card_version, 272);
CANIO_CHECK_OFFSET(canio_channel_entry, card_pair_96, 276);
CANIO_CHECK_OFFSET(canio_channel_entry, card_pair_72, 280);
CANIO_CHECK_OFFSET(canio_channel_entry, timer_eligibility, 284);
CANIO_CHECK_OFFSET(canio_channel_entry, card_word_120, 288);
CANIO_CHECK_OFFSET(canio_channel_entry, reserved_292, 292);
CANIO_CHECK_OFFSET(canio_channel_entry, status_word_52, 296);
CANIO_CHECK_OFFSET(canio_channel_entry, card_word_200, 300);
CANIO_CHECK_OFFSET(canio_channel_entry, chip_p1, 304);
CANIO_CHECK_OFFSET(canio_channel_entry, chip_p4, 308);
CANIO_CHECK_OFFSET(canio_channel_entry, chip_p2, 312);
CANIO_CHECK_OFFSET(canio_channel_entry, chip_p3, 316);
CANIO_CHECK_OFFSET(canio_channel_entry, chip_p5, 320);
CANIO_CHECK_OFFSET(canio_channel_entry, chip2_w0, 324);
CANIO_CHECK_OFFSET(canio_channel_entry, chip2_w12, 328);
CANIO_CHECK_OFFSET(canio_channel_entry, chip2_w4, 332);
CANIO_CHECK_OFFSET(canio_channel_entry, chip2_w8, 336);
CANIO_CHECK_OFFSET(canio_channel_entry, reserved_340, 340);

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

/* Identity record of a card, filled by canio_get_card_info_2. Words are the
 * driver's, named by their offset in its reply. */
typedef struct canio_card_info_2 {
    uint32_t word_16;             /*   0 */
    uint32_t word_20;             /*   4 when 0, the next three words are 0 */
    uint32_t word_24;             /*   8 */
    uint32_t word_28;             /*  12 */
    uint32_t word_32;             /*  16 */
    uint32_t word_80;             /*  20 */
    uint32_t word_36;             /*  24 */
    uint32_t word_40;             /*  28 */
    char text[32];                /*  32 always terminated within the field */
    uint32_t word_76;             /*  64 */
    uint32_t word_84;             /*  68 */
    uint64_t value_0;             /*  72 the 64-bit value at reply offset 0 */
    uint8_t reserved_80[160];     /*  80 always 0 */
} canio_card_info_2;

CANIO_STATIC_ASSERT(sizeof(canio_card_info_2) == 240, canio_card_info_2_size);
CANIO_CHECK_OFFSET(canio_card_info_2, word_16, 0);
CANIO_CHECK_OFFSET(canio_card_info_2, word_20, 4);
CANIO_CHECK_OFFSET(canio_card_info_2, word_24, 8);
CANIO_CHECK_OFFSET(canio_card_info_2, word_28, 12);
CANIO_CHECK_OFFSET(canio_card_info_2, word_32, 16);
CANIO_CHECK_OFFSET(canio_card_info_2, word_80, 20);
CANIO_CHECK_OFFSET(canio_card_info_2, word_36, 24);
CANIO_CHECK_OFFSET(canio_card_info_2, word_40, 28);
CANIO_CHECK_OFFSET(canio_card_info_2, text, 32);
CANIO_CHECK_OFFSET(canio_card_info_2, word_76, 64);
CANIO_CHECK_OFFSET(canio_card_info_2, word_84, 68);
CANIO_CHECK_OFFSET(canio_card_info_2, value_0, 72);
CANIO_CHECK_OFFSET(canio_card_info_2, reserved_80, 80);

/* Asks the card of an opened channel for its identity record. Plain; the
 * record is cleared first and stays all zero on failure. */
CANIO_API canio_status CANIO_CALL canio_get_card_info_2(canio_handle handle, canio_card_info_2* info) CANIO_NOEXCEPT;

/* Reads the card's description (UTF-16, at most len / 2 - 1 characters) and
 * converts it to the ANSI code page into text (len bytes, always
 * terminated). CANIO_FAIL without a request for a null text or len below 2;
 * CANIO_ERR_NO_MEMORY when no temporary buffer is had; else translated.
 * text is untouched on failure. */
CANIO_API canio_status CANIO_CALL canio_get_card_devdescr(canio_handle handle, char* text, int32_t len) CANIO_NOEXCEPT;

/* Stores the channel's status-flag word. Plain; *flags untouched on
 * failure. */
CANIO_API canio_status CANIO_CALL canio_get_channel_status(canio_handle handle, uint32_t* flags) CANIO_NOEXCEPT;

/* Reads five link quality values (each output may be null). CANIO_ERR_INTERNAL
 * when the request fails (nothing written); CANIO_ERR_NOT_IMPLEMENTED when a
 * requested value is not valid (that output untouched, the others served);
 * else CANIO_OK. */
CANIO_API canio_status CANIO_CALL canio_get_channel_quality(canio_handle handle, uint32_t* value_4, uint32_t* value_16,
                                                            uint32_t* value_8, uint32_t* value_20,
                                                            uint32_t* value_24) CANIO_NOEXCEPT;

/* Copies the device's 32 name bytes as they come (no terminator added) into
 * name when it is not null. Plain, and CANIO_FAIL when len is below 32 (the
 * request is still made, nothing copied). name is undefined on failure. */
CANIO_API canio_status CANIO_CALL canio_get_device_name(canio_handle handle, char* name, uint32_t len) CANIO_NOEXCEPT;

/* Copies the device's 128-byte firmware capability block. Plain; the block
 * is cleared first and stays all zero on failure. */
CANIO_API canio_status CANIO_CALL canio_get_fw_capabilities(canio_handle handle, void* block) CANIO_NOEXCEPT;

/* Sends the caller's 128-byte request (its word at offset 4 set to 0) and
 * puts the reply back into it; a size below 128 sends only that many bytes
 * of it and takes back as many. CANIO_ERR_PARAM without a request for a null
 * buffer or size below 4; on failure the device status word decides: 2
 * CANIO_ERR_TIMEOUT, 1 CANIO_ERR_NOT_IMPLEMENTED, else translated. */
CANIO_API canio_status CANIO_CALL canio_get_misc_info(canio_handle handle, int32_t unused, void* buffer,
                                                      size_t size) CANIO_NOEXCEPT;

/* Reads a parameter stored on the device into value (len bytes, at most 128
 * taken; the first min(len, 8) are sent). CANIO_ERR_PARAM without a request
 * for a null value; a failed request CANIO_ERR_NOT_IMPLEMENTED; else by the
 * device status: 0 CANIO_OK, 4 or 10 CANIO_ERR_PARAM, others
 * CANIO_ERR_NOT_IMPLEMENTED. value is written only on CANIO_OK. */
CANIO_API canio_status CANIO_CALL canio_read_user_param(canio_handle handle, uint32_t word_0, uint32_t word_4,
                                                        void* value, size_t len) CANIO_NOEXCEPT;

/* Copies the text of a hardware status code into text (cut to size - 1 and
 * terminated; nothing written for a null text or size 0). Value: 1 when the
 * code is known, 0 when not (the text is then the one for 65535). */
CANIO_API int32_t CANIO_CALL canio_get_hw_status_strings(uint32_t code, char* text, size_t size) CANIO_NOEXCEPT;

/* ---------------------------------------------------------------------------
 * Driver debug strings
 * ------------------------------------------------------------------------- */

/* Fetches the debug text of the first card that answers into the library's
 * 81-byte buffer (always terminated) and returns its address, which stays
 * the same for the life of the process; null when no card answered, the
 * buffer keeping its earlier text. */
CANIO_API const char* CANIO_CALL canio_get_debug_string(void) CANIO_NOEXCEPT;

/* Collects the debug text of every driver into buffer (size bytes, always
 * terminated), asking the first card of each run of cards of one driver.
 * CANIO_FAIL for size 0 or a null buffer (nothing written), else CANIO_OK. */
CANIO_API canio_status CANIO_CALL canio_get_debug_strings(char* buffer, size_t size) CANIO_NOEXCEPT;

/* Tells every card to discard its debug text; outcomes are not reported. */
CANIO_API void CANIO_CALL canio_clear_debug_strings(void) CANIO_NOEXCEPT;

/* ---------------------------------------------------------------------------
 * Application usage list
 * ------------------------------------------------------------------------- */

/* One usage report of an application, its words the driver's, named by
 * their offset in its reply. */
typedef struct canio_app_entry {
    uint32_t word_80;               /*  0 */
    uint32_t word_72;               /*  4 */
    uint32_t word_76;               /*  8 */
    uint32_t word_84;               /* 12 */
    uint32_t word_88;               /* 16 */
    uint32_t reserved_20;           /* 20 */
    struct canio_app_entry* next;   /* 24 null in the last entry */
} canio_app_entry;

/* One application with its distinct usage entries. */
typedef struct canio_app_info {
    char name[65];                  /*  0 never empty, always terminated */
    uint8_t reserved_65[7];         /* 65 */
    canio_app_entry* first;         /* 72 */
    canio_app_entry* last;          /* 80 */
    struct canio_app_info* next;    /* 88 null in the last record */
} canio_app_info;

CANIO_STATIC_ASSERT(sizeof(canio_app_entry) == 32, canio_app_entry_size);
CANIO_CHECK_OFFSET(canio_app_entry, word_80, 0);
CANIO_CHECK_OFFSET(canio_app_entry, word_72, 4);
CANIO_CHECK_OFFSET(canio_app_entry, word_76, 8);
CANIO_CHECK_OFFSET(canio_app_entry, word_84, 12);
CANIO_CHECK_OFFSET(canio_app_entry, word_88, 16);
CANIO_CHECK_OFFSET(canio_app_entry, reserved_20, 20);
CANIO_CHECK_OFFSET(canio_app_entry, next, 24);
CANIO_STATIC_ASSERT(sizeof(canio_app_info) == 96, canio_app_info_size);
CANIO_CHECK_OFFSET(canio_app_info, name, 0);
CANIO_CHECK_OFFSET(canio_app_info, reserved_65, 65);
CANIO_CHECK_OFFSET(canio_app_info, first, 72);
CANIO_CHECK_OFFSET(canio_app_info, last, 80);
CANIO_CHECK_OFFSET(canio_app_info, next, 88);

/* Asks every card for its application reports and merges them into a new
 * list, one record per name. Value: the first record, or null when nothing
 * was reported or memory ran out. The caller frees it with
 * canio_delete_app_info_list. */
CANIO_API canio_app_info* CANIO_CALL canio_build_app_info_list(void) CANIO_NOEXCEPT;

/* Frees every record and entry of a list; null does nothing. */
CANIO_API void CANIO_CALL canio_delete_app_info_list(canio_app_info* list) CANIO_NOEXCEPT;

/* ---------------------------------------------------------------------------
 * Extended and remote information
 * ------------------------------------------------------------------------- */

/* Reads extended information text 1, 2 or 3 piece by piece into text (len
 * bytes, always terminated). CANIO_ERR_PARAM for a null text or len below
 * 4, then CANIO_ERR_NOT_IMPLEMENTED for another type, both without a
 * request; a failed request translated; CANIO_ERR_NOT_IMPLEMENTED when the
 * device does not support the query; else CANIO_OK. */
CANIO_API canio_status CANIO_CALL canio_get_extinfo_str(canio_handle handle, uint32_t type, char* text,
                                                        uint32_t len) CANIO_NOEXCEPT;

/* Reads remote information item 1 into *value (size bytes, at least 4).
 * CANIO_ERR_PARAM for a null value or size below 4, then
 * CANIO_ERR_NOT_IMPLEMENTED for another item, both without a request. When
 * the device has no value *value is 1 (CANIO_OK); when it does not support
 * the query *value is 1 and the result CANIO_ERR_NOT_IMPLEMENTED; another
 * device status gives CANIO_ERR_INTERNAL and a failed request its
 * translation, *value untouched. */
CANIO_API canio_status CANIO_CALL canio_get_remote_info(canio_handle handle, uint32_t item, uint32_t* value,
                                                        uint32_t size) CANIO_NOEXCEPT;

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
