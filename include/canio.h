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

/* Runs discovery once (again after canio_deallocate), then merges the channel
 * names it listed into the table, at most once per 1000 ms of the system
 * tick: each listed channel is opened on a free numbered instance, read and
 * closed; a known channel without a free instance is cleared, a new one is
 * added only once an instance opens. CANIO_OK, also when the interval skipped
 * the refresh; CANIO_FAIL when discovery failed. */
CANIO_API canio_status CANIO_CALL canio_build_channel_list(void) CANIO_NOEXCEPT;

/* Refreshes the record at `index` as canio_build_channel_list does, keeping
 * its timer_eligibility when it is cleared. CANIO_OK, also when it was
 * cleared; CANIO_FAIL, touching nothing, when index is not below the count. */
CANIO_API canio_status CANIO_CALL canio_update_channel_entry(uint32_t index) CANIO_NOEXCEPT;

/* Asks the record's open instance for card information, channel status and
 * both controller parameter sets and stores them. Plain; CANIO_FAIL without a
 * request when the record is null or holds no open instance. A failure of the
 * last request leaves what the first three stored. */
CANIO_API canio_status CANIO_CALL canio_update_channel_info(canio_channel_entry* record) CANIO_NOEXCEPT;

/* Asks the record's open instance for channel status and card information
 * and stores the status text, words and bits and card words 104, 116 and
 * 120 only. Plain, with the checks of canio_update_channel_info; the record
 * is unchanged on failure. */
CANIO_API canio_status CANIO_CALL canio_update_channel_status(canio_channel_entry* record) CANIO_NOEXCEPT;

/* ---------------------------------------------------------------------------
 * Channel handles
 * ------------------------------------------------------------------------- */

/* Opens an instance of the record's channel: the ".init" instance when
 * `init` is nonzero, else the first free numbered instance 2 to 127. Writes
 * device_path (last path tried) and handle (CANIO_INVALID_HANDLE on failure);
 * is_open and is_init only on success. CANIO_OK, or CANIO_FAIL with the
 * failed open's reason in the last error. */
CANIO_API canio_status CANIO_CALL canio_open_channel(canio_channel_entry* record, int32_t init) CANIO_NOEXCEPT;

/* Closes the record's instance, if it holds one: handle becomes
 * CANIO_INVALID_HANDLE and is_open 0. Always CANIO_OK. */
CANIO_API canio_status CANIO_CALL canio_close_channel(canio_channel_entry* record) CANIO_NOEXCEPT;

/* ---------------------------------------------------------------------------
 * Channel lookup and name walk
 * ------------------------------------------------------------------------- */

/* The table's record at `index`, valid for the life of the process; null
 * when index is negative or not below the channel count. */
CANIO_API canio_channel_entry* CANIO_CALL canio_get_channel(int32_t index) CANIO_NOEXCEPT;

/* Index of the first of `count` records whose channel_name equals `name`
 * (case-sensitive); -1 when none matches or count is 0 or negative. */
CANIO_API int32_t CANIO_CALL canio_find_channel_by_name(const canio_channel_entry* records, int32_t count,
                                                        const char* name) CANIO_NOEXCEPT;

/* Index of the first record, among as many as the table counts, with
 * card_pair_96 nonzero and is_open equal to `value`; -1 when none. */
CANIO_API int32_t CANIO_CALL canio_find_first_channel_by_hw_type(const canio_channel_entry* records,
                                                                 int32_t value) CANIO_NOEXCEPT;

/* The name walk over every channel discovery listed: the first name, then
 * each following one, copied cut to size - 1 characters and terminated.
 * CANIO_OK when a name was copied; CANIO_FAIL, the buffer untouched, at the
 * end of the list, on an empty list, or for a null buffer or size 0. */
CANIO_API canio_status CANIO_CALL canio_get_first_valid_ch_name(char* buffer, size_t size) CANIO_NOEXCEPT;
CANIO_API canio_status CANIO_CALL canio_get_next_valid_ch_name(char* buffer, size_t size) CANIO_NOEXCEPT;

/* Value: 1 when discovery has listed at least one card, else 0. */
CANIO_API int32_t CANIO_CALL canio_is_channel_list_built(void) CANIO_NOEXCEPT;

/* Frees both name lists and ends the name walk; the next
 * canio_build_channel_list runs discovery again. The table, its records and
 * their handles stay. */
CANIO_API void CANIO_CALL canio_deallocate(void) CANIO_NOEXCEPT;

/* ---------------------------------------------------------------------------
 * Bus activation and bit timing
 * ------------------------------------------------------------------------- */

/* The words below pass through to the driver unread. Unless a comment says
 * otherwise the result is plain and nothing is written on failure. */

/* Takes the channel onto the bus; no buffers. */
CANIO_API canio_status CANIO_CALL canio_activate_channel(canio_handle handle) CANIO_NOEXCEPT;
/* Takes the channel off the bus; no buffers. */
CANIO_API canio_status CANIO_CALL canio_deactivate_channel(canio_handle handle) CANIO_NOEXCEPT;
/* Sets the two bit-rate words. */
CANIO_API canio_status CANIO_CALL canio_set_bitrate(canio_handle handle, uint32_t a, uint32_t b) CANIO_NOEXCEPT;
/* Sets the five controller parameter words. */
CANIO_API canio_status CANIO_CALL canio_set_chip_param(canio_handle handle, uint32_t p1, uint32_t p2, uint32_t p3,
                                                      uint32_t p4, uint32_t p5) CANIO_NOEXCEPT;
/* Reads the five controller parameter words. Every pointer is required; all
 * five are written only on success. */
CANIO_API canio_status CANIO_CALL canio_get_chip_param(canio_handle handle, uint32_t* p1, uint32_t* p2, uint32_t* p3,
                                                      uint32_t* p4, uint32_t* p5) CANIO_NOEXCEPT;
/* Sets the output mode word. */
CANIO_API canio_status CANIO_CALL canio_set_output_mode(canio_handle handle, uint32_t mode) CANIO_NOEXCEPT;
/* Reads the output mode word; the pointer is required, written only on success. */
CANIO_API canio_status CANIO_CALL canio_get_output_mode(canio_handle handle, uint32_t* mode) CANIO_NOEXCEPT;
/* Sets the two channel mode words. */
CANIO_API canio_status CANIO_CALL canio_set_channel_mode(canio_handle handle, uint32_t a, uint32_t b) CANIO_NOEXCEPT;
/* Sets the two receive mode words. */
CANIO_API canio_status CANIO_CALL canio_set_receive_mode(canio_handle handle, uint32_t a, uint32_t b) CANIO_NOEXCEPT;
/* Sets the transmit echo word. */
CANIO_API canio_status CANIO_CALL canio_set_txecho(canio_handle handle, uint32_t echo) CANIO_NOEXCEPT;
/* Sets the two transceiver mode words. */
CANIO_API canio_status CANIO_CALL canio_set_transceiver_mode(canio_handle handle, uint32_t a,
                                                            uint32_t b) CANIO_NOEXCEPT;
/* Reads the two transceiver mode words. Null pointers are skipped; the others
 * are written whatever the outcome and mean nothing after a failure. */
CANIO_API canio_status CANIO_CALL canio_get_transceiver_mode(canio_handle handle, uint32_t* a,
                                                            uint32_t* b) CANIO_NOEXCEPT;
/* Reads the two transceiver information words; out-arguments as
 * canio_get_transceiver_mode. */
CANIO_API canio_status CANIO_CALL canio_get_transceiver_info(canio_handle handle, uint32_t* a,
                                                            uint32_t* b) CANIO_NOEXCEPT;
/* Asks the driver to report the controller's state (not through this call). */
CANIO_API canio_status CANIO_CALL canio_request_chip_state(canio_handle handle) CANIO_NOEXCEPT;
/* Sets the open mode of the instance open on the record (its handle is used
 * as it is). CANIO_FAIL only when the device refuses the mode in its reply;
 * a failed request gives CANIO_OK. */
CANIO_API canio_status CANIO_CALL canio_set_open_mode(const canio_channel_entry* record,
                                                     uint32_t mode) CANIO_NOEXCEPT;

/* ---------------------------------------------------------------------------
 * Acceptance filters
 * ------------------------------------------------------------------------- */

/* Resets the acceptance setting of the kind the flag chooses (nonzero: the
 * flagged kind). Plain. */
CANIO_API canio_status CANIO_CALL canio_reset_acceptance(canio_handle handle, uint32_t flag) CANIO_NOEXCEPT;
/* Resets the kind chosen by bit 31 of either word (the outcome is not
 * consulted), then sets the two words. Plain result of the setting. */
CANIO_API canio_status CANIO_CALL canio_set_acceptance(canio_handle handle, uint32_t first,
                                                      uint32_t second) CANIO_NOEXCEPT;
/* Sets an acceptance range of the kind the flag chooses. CANIO_FAIL without a
 * request when a bound has bit 31 set; else plain. */
CANIO_API canio_status CANIO_CALL canio_set_acceptance_range(canio_handle handle, uint32_t first, uint32_t second,
                                                            uint32_t flag) CANIO_NOEXCEPT;

/* ---------------------------------------------------------------------------
 * Receive and transmit queues
 * ------------------------------------------------------------------------- */

/* Empties the receive queue. Plain. */
CANIO_API canio_status CANIO_CALL canio_flush_rx_queue(canio_handle handle) CANIO_NOEXCEPT;
/* Empties the transmit queue. Plain. */
CANIO_API canio_status CANIO_CALL canio_flush_tx_queue(canio_handle handle) CANIO_NOEXCEPT;
/* Sets the receive queue size word. Plain. */
CANIO_API canio_status CANIO_CALL canio_set_rx_queue_size(canio_handle handle, uint32_t size) CANIO_NOEXCEPT;
/* Value: the receive queue's fill level, or -1 when the request fails. */
CANIO_API int32_t CANIO_CALL canio_get_rx_queue_level(canio_handle handle) CANIO_NOEXCEPT;
/* Value: the receive queue as the driver mapped it for this process, or null
 * when the request fails. The library never touches that memory. */
CANIO_API void* CANIO_CALL canio_map_rx_queue(canio_handle handle) CANIO_NOEXCEPT;
/* Locks the queue. Plain. */
CANIO_API canio_status CANIO_CALL canio_lock_queue(canio_handle handle) CANIO_NOEXCEPT;
/* Unlocks the queue. Plain. */
CANIO_API canio_status CANIO_CALL canio_unlock_queue(canio_handle handle) CANIO_NOEXCEPT;
/* Makes the target instance use the source's receive queue: asks the source
 * for its queue reference (a second time if the first ask fails) and hands it
 * to the target. CANIO_OK, or CANIO_FAIL when a step fails. */
CANIO_API canio_status CANIO_CALL canio_reuse_rx_queue(canio_handle target, canio_handle source) CANIO_NOEXCEPT;
/* Sends the caller's 8-byte status buffer (required) in place: word 0 is set
 * to 0 first, even if the request fails, word 4 goes as the caller left it,
 * and the reply lands in the buffer. Plain. */
CANIO_API canio_status CANIO_CALL canio_check_queue_status(canio_handle handle, void* status) CANIO_NOEXCEPT;
/* Sends the interval word and, on success, writes back the driver's word in
 * its place. CANIO_ERR_PARAM for a null pointer, else plain. */
CANIO_API canio_status CANIO_CALL canio_tx_interval(canio_handle handle, uint32_t* interval) CANIO_NOEXCEPT;

/* ---------------------------------------------------------------------------
 * Clock and timers
 * ------------------------------------------------------------------------- */

/* Reads the clock word. CANIO_OK with the word written; CANIO_FAIL when the
 * request fails or the pointer is null (the request is made first). */
CANIO_API canio_status CANIO_CALL canio_read_clock(canio_handle handle, uint32_t* clock) CANIO_NOEXCEPT;
/* Resets the clock. Plain. */
CANIO_API canio_status CANIO_CALL canio_reset_clock(canio_handle handle) CANIO_NOEXCEPT;
/* Gives the target instance the clock offset of the source: asks the source
 * once and hands the value to the target. CANIO_OK, or CANIO_FAIL when either
 * step fails. */
CANIO_API canio_status CANIO_CALL canio_set_clock_offset(canio_handle target, canio_handle source) CANIO_NOEXCEPT;
/* Sets the timer rate word. Plain. */
CANIO_API canio_status CANIO_CALL canio_set_timer_rate(canio_handle handle, uint32_t rate) CANIO_NOEXCEPT;
/* Reads the 256-byte time reference list into the buffer (required), which
 * must hold at least 256 bytes; exactly 256 are written, only on success.
 * CANIO_ERR_PARAM for a size below 256, else translated. */
CANIO_API canio_status CANIO_CALL canio_read_treflist(canio_handle handle, void* buffer,
                                                     uint32_t size) CANIO_NOEXCEPT;

/* ---------------------------------------------------------------------------
 * Events and notifications
 * ------------------------------------------------------------------------- */

/* The event handles belong to the caller; the library only passes their
 * values on and never waits on, signals or closes them. */

/* Registers a notification event with a selector word. Plain. */
CANIO_API canio_status CANIO_CALL canio_set_notification_event(canio_handle handle, uint64_t event,
                                                              uint32_t selector) CANIO_NOEXCEPT;
/* Registers the extended notification of six 64-bit words. Plain. */
CANIO_API canio_status CANIO_CALL canio_set_ext_notification(canio_handle handle, uint64_t n1, uint64_t n2,
                                                            uint64_t n3, uint64_t n4, uint64_t n5,
                                                            uint64_t n6) CANIO_NOEXCEPT;
/* Registers the exit event. Plain. */
CANIO_API canio_status CANIO_CALL canio_set_exit_event(canio_handle handle, uint64_t event) CANIO_NOEXCEPT;
/* Subscribes to device messages with two words. Translated. */
CANIO_API canio_status CANIO_CALL canio_device_messages_subscription(canio_handle handle, uint32_t first,
                                                                    uint32_t second) CANIO_NOEXCEPT;
/* Asks the device for a statistics report (not through this call). Plain. */
CANIO_API canio_status CANIO_CALL canio_request_statistic(canio_handle handle) CANIO_NOEXCEPT;

/* ---------------------------------------------------------------------------
 * Device utilities
 * ------------------------------------------------------------------------- */

/* Sounds the beeper with two words. Plain. */
CANIO_API canio_status CANIO_CALL canio_beep(canio_handle handle, uint32_t first, uint32_t second) CANIO_NOEXCEPT;
/* Drives the LEDs with two words. Plain. */
CANIO_API canio_status CANIO_CALL canio_control_leds(canio_handle handle, uint32_t first,
                                                    uint32_t second) CANIO_NOEXCEPT;
/* Runs the self test. Plain; the result word (required) is written whatever
 * the outcome, 0 after a failure unless the driver wrote it. */
CANIO_API canio_status CANIO_CALL canio_self_test(canio_handle handle, uint32_t* result) CANIO_NOEXCEPT;
/* Sends a ping. Plain; the ping word, when not null, is written whatever the
 * outcome. */
CANIO_API canio_status CANIO_CALL canio_ping_request(canio_handle handle, uint32_t* ping) CANIO_NOEXCEPT;
/* Reads the latest ping answer. Plain; each non-null pointer is written
 * whatever the outcome. */
CANIO_API canio_status CANIO_CALL canio_ping_get_latest(canio_handle handle, uint32_t* first,
                                                       uint32_t* second) CANIO_NOEXCEPT;
/* Sets the USB throttle word (mode 0). Plain. */
CANIO_API canio_status CANIO_CALL canio_set_usb_throttle(canio_handle handle, uint32_t value) CANIO_NOEXCEPT;
/* Sends the throttle word (required) in mode 0, 1 or 2; in mode 1 the
 * driver's word is written back on success. CANIO_ERR_RANGE for a mode of 3
 * or more, without a request; else plain. */
CANIO_API canio_status CANIO_CALL canio_usb_throttle_ex(canio_handle handle, uint32_t* value,
                                                       uint32_t mode) CANIO_NOEXCEPT;
/* Sets the channel index word. Plain. */
CANIO_API canio_status CANIO_CALL canio_set_channel_index(canio_handle handle, uint32_t index) CANIO_NOEXCEPT;
/* Tells the driver the application's name, cut to 63 characters; null is the
 * empty name. Plain. */
CANIO_API canio_status CANIO_CALL canio_set_app_name(canio_handle handle, const char* name) CANIO_NOEXCEPT;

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
 * taken; the first min(len, 8) are sent, len cut to 32 bits for this).
 * CANIO_ERR_PARAM without a request for a null value; a failed request
 * CANIO_ERR_NOT_IMPLEMENTED; else by the device status: 0 CANIO_OK, 4 or 10
 * CANIO_ERR_PARAM, others CANIO_ERR_NOT_IMPLEMENTED. value is written only
 * on CANIO_OK. */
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

/* Object buffers live in the device behind an opened channel; each export
 * sends one request and passes every value through unchanged. */

/* Allocates a buffer (IOCTL_CANIO_ALLOCATE_OBJBUF, the allocation word at
 * offset 16). Value: the number the driver returned, unchecked, or -1 when
 * the request failed (canio_get_last_error() tells why). */
CANIO_API int32_t CANIO_CALL canio_objbuf_allocate(canio_handle handle, uint32_t allocation) CANIO_NOEXCEPT;
/* Frees one buffer. Plain. */
CANIO_API canio_status CANIO_CALL canio_objbuf_free(canio_handle handle, int32_t number) CANIO_NOEXCEPT;
/* Frees every buffer of the channel; the request carries no buffer. Plain. */
CANIO_API canio_status CANIO_CALL canio_objbuf_free_all(canio_handle handle) CANIO_NOEXCEPT;
/* Enables one buffer. Plain. */
CANIO_API canio_status CANIO_CALL canio_objbuf_enable(canio_handle handle, int32_t number) CANIO_NOEXCEPT;
/* Disables one buffer. Plain. */
CANIO_API canio_status CANIO_CALL canio_objbuf_disable(canio_handle handle, int32_t number) CANIO_NOEXCEPT;
/* Gives a buffer its two filter words (offsets 4 and 8). Plain. */
CANIO_API canio_status CANIO_CALL canio_objbuf_set_filter(canio_handle handle, int32_t number, uint32_t filter_1,
                                                          uint32_t filter_2) CANIO_NOEXCEPT;
/* Sets a buffer's flags word (offset 12). Plain. */
CANIO_API canio_status CANIO_CALL canio_objbuf_set_flags(canio_handle handle, int32_t number,
                                                         uint32_t flags) CANIO_NOEXCEPT;
/* Sets a buffer's period (offset 20). Plain. */
CANIO_API canio_status CANIO_CALL canio_objbuf_set_period(canio_handle handle, int32_t number,
                                                          uint32_t period) CANIO_NOEXCEPT;
/* Sets a buffer's message count (offset 20). Plain. */
CANIO_API canio_status CANIO_CALL canio_objbuf_set_msg_count(canio_handle handle, int32_t number,
                                                             uint32_t count) CANIO_NOEXCEPT;
/* Sends a buffer in a burst (the burst word at offset 20). Plain. */
CANIO_API canio_status CANIO_CALL canio_objbuf_send_burst(canio_handle handle, int32_t number,
                                                          uint32_t burst) CANIO_NOEXCEPT;
/* Writes a buffer (IOCTL_CANIO_WRITE_OBJBUF): the three words and the
 * caller's data block, which is the fourth argument. When data is not null
 * exactly 64 bytes are read from it; null sends zeros. Plain. */
CANIO_API canio_status CANIO_CALL canio_objbuf_write(canio_handle handle, int32_t number, uint32_t word_1,
                                                     const void *data, uint32_t word_2,
                                                     uint32_t word_3) CANIO_NOEXCEPT;


/* ---------------------------------------------------------------------------
 * I/O pins
 * ------------------------------------------------------------------------- */

/* Every pin export sends one IOCTL_CANIO_IO_PIN request and returns, in
 * this order of precedence: CANIO_ERR_PARAM without a request for a null
 * out or data, a size of 0 or a length outside 1..20; the translated system
 * error of a failed request (out untouched); else the device status mapped
 * to a status (CANIO_ERR_IO_* among them). A successful request clears all
 * `size` bytes at out and copies at most 20 payload bytes there, only when
 * the device status is 0. The readers of one value take 4 bytes, untyped. */

/* Number of pins of the device, 4 bytes into out. */
CANIO_API canio_status CANIO_CALL canio_get_number_of_pins(canio_handle handle, void *out) CANIO_NOEXCEPT;
/* Description of a pin; the item word comes before the buffer. */
CANIO_API canio_status CANIO_CALL canio_get_pin_info(canio_handle handle, uint32_t pin, uint32_t item, void *out,
                                                     uint32_t size) CANIO_NOEXCEPT;
/* Writes 1 to 20 bytes of a pin's description. */
CANIO_API canio_status CANIO_CALL canio_set_pin_info(canio_handle handle, uint32_t pin, uint32_t item,
                                                     const void *data, uint32_t length) CANIO_NOEXCEPT;
/* Reads a digital pin, 4 bytes into out. */
CANIO_API canio_status CANIO_CALL canio_pin_get_digital(canio_handle handle, uint32_t pin, void *out) CANIO_NOEXCEPT;
/* Sets a digital pin; no argument is rejected. */
CANIO_API canio_status CANIO_CALL canio_pin_set_digital(canio_handle handle, uint32_t pin,
                                                        uint32_t value) CANIO_NOEXCEPT;
/* Reads an analog pin, 4 bytes into out. */
CANIO_API canio_status CANIO_CALL canio_pin_get_analog(canio_handle handle, uint32_t pin, void *out) CANIO_NOEXCEPT;
/* Sets an analog pin: the float's four bytes are sent as they are. */
CANIO_API canio_status CANIO_CALL canio_pin_set_analog(canio_handle handle, uint32_t pin, float value) CANIO_NOEXCEPT;
/* Sets a relay pin; no argument is rejected. */
CANIO_API canio_status CANIO_CALL canio_pin_set_relay(canio_handle handle, uint32_t pin,
                                                      uint32_t value) CANIO_NOEXCEPT;
/* Confirms the pin configuration to the device. */
CANIO_API canio_status CANIO_CALL canio_confirm_config(canio_handle handle) CANIO_NOEXCEPT;
/* Reads back the output value of a relay pin, 4 bytes into out. */
CANIO_API canio_status CANIO_CALL canio_pin_get_output_relay(canio_handle handle, uint32_t pin,
                                                             void *out) CANIO_NOEXCEPT;
/* Reads back the output value of an analog pin, 4 bytes into out. */
CANIO_API canio_status CANIO_CALL canio_pin_get_output_analog(canio_handle handle, uint32_t pin,
                                                              void *out) CANIO_NOEXCEPT;
/* Reads back the output value of a digital pin, 4 bytes into out. */
CANIO_API canio_status CANIO_CALL canio_pin_get_output_digital(canio_handle handle, uint32_t pin,
                                                               void *out) CANIO_NOEXCEPT;
/* Reads module ports; the item word comes last. */
CANIO_API canio_status CANIO_CALL canio_pin_get_module_ports(canio_handle handle, uint32_t pin, void *out,
                                                             uint32_t size, uint32_t item) CANIO_NOEXCEPT;
/* Writes 1 to 20 bytes to module ports; the item word comes last. */
CANIO_API canio_status CANIO_CALL canio_pin_set_module_ports(canio_handle handle, uint32_t pin, const void *data,
                                                             uint32_t length, uint32_t item) CANIO_NOEXCEPT;


/* ---------------------------------------------------------------------------
 * Scripts and device disk
 * ------------------------------------------------------------------------- */

/* Sends one IOCTL_CANIO_SCRIPT request. Sub-command 4 with data sends the
 * two extra words and up to 4 data bytes; sub-command 2 sends value8 and
 * ignores data; any other sub-command with data sends up to 12 data bytes;
 * without data nothing else is sent. Where data is read, a length outside
 * that room (or negative) gives CANIO_ERR_PARAM without a request. For
 * sub-command 6 with data, the 4-byte answer is written to data (which must
 * hold 4 bytes) on script status 0 only. Reply: the translated system error
 * of a failed request, else the script status mapped to a status. */
CANIO_API canio_status CANIO_CALL canio_script_control(canio_handle handle, uint32_t first_word,
                                                       uint32_t sub_command, uint32_t second_word,
                                                       uint32_t extra_1, uint32_t extra_2, void *data,
                                                       int32_t length, uint8_t value8) CANIO_NOEXCEPT;
/* Asks the device to format its disk (IOCTL_CANIO_FORMAT_DISK). Translated. */
CANIO_API canio_status CANIO_CALL canio_file_disk_format(canio_handle handle) CANIO_NOEXCEPT;


/* ---------------------------------------------------------------------------
 * Script environment variables
 * ------------------------------------------------------------------------- */

/* Each export sends one request; a failed request gives the translated
 * system error, else the device's status word maps 0 to CANIO_OK, 3 to
 * CANIO_ERR_NO_MEMORY and anything else to CANIO_ERR_SCRIPT_GENERIC. The
 * caller's memory is written only on CANIO_OK. A length or start out of its
 * bound, or a null pointer with a length above 0, gives CANIO_ERR_PARAM
 * without a request. */

/* Writes `length` (0..4096) bytes of data into a variable. */
CANIO_API canio_status CANIO_CALL canio_script_set_envvar(canio_handle handle, uint32_t variable, const void *data,
                                                          int32_t length) CANIO_NOEXCEPT;
/* Reads a variable: `length` bytes of the reply from `start` on go to out
 * (start, length >= 0, start + length <= 4096); only length is sent. */
CANIO_API canio_status CANIO_CALL canio_script_get_envvar(canio_handle handle, uint32_t variable, void *out,
                                                          int32_t start, int32_t length) CANIO_NOEXCEPT;
/* Exchanges a variable's information block: sends `length` (0..24) bytes of
 * data with the words (word_c at offset 8, word_a at 0, word_b at 4) and
 * overwrites the start of data with min(length, returned length) bytes. */
CANIO_API canio_status CANIO_CALL canio_envvar_get_info(canio_handle handle, uint32_t word_c, uint32_t word_a,
                                                        uint32_t word_b, void *data,
                                                        int32_t length) CANIO_NOEXCEPT;


CANIO_STATIC_ASSERT(sizeof(canio_handle) == 8, handle_is_64_bits);

#if defined(__cplusplus)
}
#endif

#endif /* CANIO_H */
