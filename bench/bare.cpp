/*
 * Builds each benchmarked device request by hand, usually as a small array on the stack that
 * platform::device_control takes as input and overwrites with the reply. The call's outcome
 * becomes the status, and some replies also carry a status word of their own, which counts only
 * once the call has succeeded. Nothing is kept between calls, so the functions need no order among
 * themselves, only an open handle. app_info_list is the exception: it walks the cards in lists(),
 * opens their info devices itself and frees what it gathers.
 */
#include "bench/bare.h"

#include <cstring>

#include "core/device.h"
#include "core/text.h"
#include "discovery/discovery.h"
#include "platform/platform.h"

namespace canio::bench::bare {
namespace {

// One buffer in place, as every request below is sent.
template <class T>
bool in_place(canio_handle h, std::uint32_t code, T& buffer) {
    // T is deduced as the whole array, so sizeof covers the full request: std::uint32_t r[6] goes
    // out as 24 bytes. A pointer passed here would send only the pointer's own bytes. The reply
    // lands on top of the request.
    return platform::device_control(h, code, &buffer, sizeof buffer, &buffer, sizeof buffer);
}
canio_status plain(bool ok) { return ok ? CANIO_OK : CANIO_FAIL; }

struct pair_words {
    std::uint32_t first, second;
};

}  // namespace

canio_status set_bitrate(canio_handle h, std::uint32_t btr0, std::uint32_t btr1) {
    pair_words r{btr0, btr1};
    return plain(in_place(h, 0x8000200c, r));
}

// Kept apart from set_bitrate: noipa forbids the compiler to fold the two.
[[gnu::noipa]] canio_status set_bitrate_copy(canio_handle h, std::uint32_t btr0, std::uint32_t btr1) {
    // Must stay word for word the body of set_bitrate: the noise row compares the two, and a
    // difference in the code would be measured as noise.
    pair_words r{btr0, btr1};
    return plain(in_place(h, 0x8000200c, r));
}

canio_status get_chip_param(canio_handle h, std::uint32_t* p1, std::uint32_t* p2, std::uint32_t* p3,
                            std::uint32_t* p4, std::uint32_t* p5) {
    // Six words travel but r[5] is not handed on. The outputs are written only after success, so a
    // failed request leaves the caller's values alone.
    std::uint32_t r[6] = {};
    if (!in_place(h, 0x80002014, r)) return CANIO_FAIL;
    *p1 = r[0];
    *p2 = r[1];
    *p3 = r[2];
    *p4 = r[3];
    *p5 = r[4];
    return CANIO_OK;
}

canio_status set_open_mode(const canio_channel_entry* record, std::uint32_t mode) {
    // The initialiser zeroes the ten words after these two, so r[3] is nonzero below only if the
    // reply wrote it.
    std::uint32_t r[12] = {mode, 1};
    return in_place(record->handle, 0x80002914, r) && r[3] != 0 ? CANIO_FAIL : CANIO_OK;
}

canio_status set_acceptance_range(canio_handle h, std::uint32_t first, std::uint32_t second, std::uint32_t flag) {
    pair_words r{first, second};
    // The flag picks the request code and does not travel in the buffer. Any nonzero value selects
    // 0x800020d4.
    return plain(in_place(h, flag ? 0x800020d4 : 0x800020cc, r));
}

canio_status set_acceptance(canio_handle h, std::uint32_t first, std::uint32_t second) {
    // The top bit of either word picks the first request: 0x11 | 0x22 is 0x33, top bit clear, so
    // 0x8000201c is sent, while 0x80000011 in either place would send 0x80002020.
    const bool flagged = ((first | second) & 0x80000000u) != 0;
    // Carries no data, and its outcome is not looked at: the status returned is that of the second
    // request alone.
    platform::device_control(h, flagged ? 0x80002020 : 0x8000201c, nullptr, 0, nullptr, 0);
    // The reverse of the argument order, unlike set_acceptance_range.
    pair_words r{second, first};
    return plain(in_place(h, 0x80002018, r));
}

std::int32_t get_rx_queue_level(canio_handle h) {
    std::uint32_t r = 0;
    return in_place(h, 0x8000207c, r) ? static_cast<std::int32_t>(r) : -1;
}

canio_status reuse_rx_queue(canio_handle target, canio_handle source) {
    std::uint64_t r = 0;
    if (!in_place(source, 0x80002068, r)) {
        // The failed attempt used r as its output too, so it is cleared before the single retry.
        r = 0;
        if (!in_place(source, 0x80002068, r)) return CANIO_FAIL;
    }
    return plain(in_place(target, 0x8000206c, r));
}

canio_status read_clock(canio_handle h, std::uint32_t* time) {
    // The request is 44 bytes long, though only the first word of the reply is used.
    std::uint32_t r[11] = {};
    if (!in_place(h, 0x800020d8, r)) return CANIO_FAIL;
    *time = r[0];
    return CANIO_OK;
}

canio_status read_treflist(canio_handle h, void* buffer, std::uint32_t) {
    std::uint8_t r[256];
    clear(r);
    if (!platform::device_control(h, 0x8000290c, nullptr, 0, r, sizeof r)) return CANIO_FAIL;
    // Copies 256 bytes whatever size the caller names, so the buffer must hold that many. It is
    // not touched when the request fails.
    std::memcpy(buffer, r, sizeof r);
    return CANIO_OK;
}

canio_status set_clock_offset(canio_handle target, canio_handle source) {
    std::uint64_t r = 0;
    // The value passes unread from source to target; if the source fails, the target is sent
    // nothing.
    if (!in_place(source, 0x80002040, r)) return CANIO_FAIL;
    return plain(in_place(target, 0x80002044, r));
}

canio_status set_ext_notification(canio_handle h, std::uint64_t n1, std::uint64_t n2, std::uint64_t n3,
                                  std::uint64_t n4, std::uint64_t n5, std::uint64_t n6) {
    // The first two values change places in the request: n2 goes before n1.
    std::uint64_t r[6] = {n2, n1, n3, n4, n5, n6};
    return plain(in_place(h, 0x80002804, r));
}

canio_status beep(canio_handle h, std::uint32_t frequency, std::uint32_t duration) {
    std::uint32_t r[10] = {frequency, duration};
    return plain(in_place(h, 0x8000286c, r));
}

canio_status set_app_name(canio_handle h, const char* name) {
    char r[65];
    clear(r);
    // At most 63 of the 65 bytes are filled, so the cleared tail ends the text even when the name
    // is cut.
    std::memcpy(r, name, bounded_length(name, 63));
    return plain(in_place(h, 0x80002094, r));
}

canio_status get_card_info_2(canio_handle h, canio_card_info_2* info) {
    // Cleared before the request, so a failure leaves zeros and not the caller's old contents.
    clear(*info);
    std::uint8_t r[128];
    clear(r);
    if (!in_place(h, 0x80002810, r)) return CANIO_FAIL;
    std::uint32_t w[22];
    std::memcpy(w, r, 88);
    info->word_16 = w[4];
    info->word_20 = w[5];
    // With w[5] zero these three words stay at the zero set above, whatever the reply held there.
    if (w[5]) {
        info->word_24 = w[6];
        info->word_28 = w[7];
        info->word_32 = w[8];
    }
    info->word_80 = w[20];
    info->word_36 = w[9];
    info->word_40 = w[10];
    // Bytes 44 to 74 of the reply, which ends just before w[19] at byte 76.
    std::memcpy(info->text, r + 44, 31);
    info->word_76 = w[19];
    info->word_84 = w[21];
    std::memcpy(&info->value_0, r, 8);
    return CANIO_OK;
}

canio_status get_channel_quality(canio_handle h, std::uint32_t* value_4, std::uint32_t* value_16,
                                 std::uint32_t* value_8, std::uint32_t* value_20, std::uint32_t* value_24) {
    std::uint32_t r[8] = {0, ~0u, ~0u, ~0u, ~0u, 0, 0, 0};
    if (!in_place(h, 0x800028ec, r)) return CANIO_ERR_INTERNAL;
    canio_status s = CANIO_OK;
    std::uint32_t* const to[5] = {value_4, value_16, value_8, value_20, value_24};
    const int at[5] = {1, 4, 2, 5, 6};
    const std::uint32_t flag[5] = {0x02, 0x10, 0x04, 0x20, 0x40};
    for (int i = 0; i < 5; ++i) {
        // Each output has its own bit in r[7]. An output whose bit is clear is left unwritten and
        // turns the status, but the others are still delivered. A reply equal to the request has
        // r[7] zero, so nothing is written and CANIO_ERR_NOT_IMPLEMENTED comes back.
        if (r[7] & flag[i])
            *to[i] = r[at[i]];
        else
            s = CANIO_ERR_NOT_IMPLEMENTED;
    }
    return s;
}

// From the heap, as the export must take it: its size is the caller's.
canio_status get_card_devdescr(canio_handle h, char* text, std::int32_t len) {
    const auto units = static_cast<std::uint32_t>(len);
    auto* r = static_cast<char16_t*>(platform::allocate(2 * units));
    if (!r) return CANIO_ERR_NO_MEMORY;
    std::memset(r, 0, 2 * units);
    canio_status s = CANIO_OK;
    if (platform::device_control(h, 0x80002850, nullptr, 0, r, 2 * units)) {
        r[units / 2 - 1] = 0;
        platform::utf16_to_ansi(r, -1, text, len);
        // Ends the text within the caller's buffer even if the conversion filled it.
        text[len - 1] = 0;
    } else {
        // Fetched before the release below, so that no later platform call comes between the
        // failure and the reading of its error.
        s = canio_get_last_error();
    }
    platform::release(r);
    return s;
}

canio_status get_remote_info(canio_handle h, std::uint32_t, std::uint32_t* value, std::uint32_t) {
    std::uint32_t r[32];
    clear(r);
    r[0] = 20;
    r[2] = 32;
    if (!in_place(h, 0x800028a8, r)) return canio_get_last_error();
    if (r[1] != 0) return CANIO_ERR_INTERNAL;
    *value = r[3] ? r[4] : 1;
    return CANIO_OK;
}

// One piece of text: the reply's count is taken as it comes, at most 22.
canio_status get_extinfo_str(canio_handle h, std::uint32_t type, char* text, std::uint32_t len) {
    std::uint32_t r[32];
    clear(r);
    r[0] = 22;
    r[2] = 32;
    r[11] = 32;
    r[13] = type;  // the type at offset 52, the position 0 beside it
    if (!in_place(h, 0x800028a8, r)) return canio_get_last_error();
    // Byte 14 is the upper half of r[3] on a little-endian machine; the text itself starts at byte
    // 18.
    std::uint16_t n;
    std::memcpy(&n, reinterpret_cast<std::uint8_t*>(r) + 14, 2);
    if (n > 22) n = 22;
    // Leaves room for the terminator, so len must be at least 1. With len 8, a count of 22 is cut
    // to 7 and text[7] ends the string.
    if (n > len - 1) n = static_cast<std::uint16_t>(len - 1);
    std::memcpy(text, reinterpret_cast<std::uint8_t*>(r) + 18, n);
    text[n] = 0;
    return r[1] == 15 ? CANIO_ERR_NOT_IMPLEMENTED : CANIO_OK;
}

canio_status objbuf_set_filter(canio_handle h, std::int32_t number, std::uint32_t code, std::uint32_t mask) {
    std::uint32_t r[22];
    clear(r);
    r[0] = static_cast<std::uint32_t>(number);
    r[1] = code;
    r[2] = mask;
    return plain(in_place(h, 0x80002828, r));
}

canio_status objbuf_write(canio_handle h, std::int32_t number, std::uint32_t word_1, const void* data,
                          std::uint32_t word_2, std::uint32_t word_3) {
    std::uint32_t r[64];
    clear(r);
    r[0] = static_cast<std::uint32_t>(number);
    r[1] = word_1;
    r[2] = word_2;
    r[3] = word_3;
    // Takes 64 bytes from data, into r[4] to r[19]; the remaining 44 words go out as zeros.
    std::memcpy(r + 4, data, 64);
    return plain(in_place(h, 0x80002920, r));
}

canio_status pin_get_digital(canio_handle h, std::uint32_t pin, void* out) {
    std::uint32_t r[9] = {10, 0, pin};
    if (!in_place(h, 0x8000294c, r)) return canio_get_last_error();
    // Done before the status word is checked: a refused request leaves zero in out, a failed call
    // leaves out as it was.
    std::memset(out, 0, 4);
    if (r[1] != 0) return CANIO_ERR_INTERNAL;
    std::memcpy(out, &r[4], 4);
    return CANIO_OK;
}

canio_status pin_set_analog(canio_handle h, std::uint32_t pin, float value) {
    std::uint32_t r[9] = {13, 0, pin};
    // Copies the float's bits, where an assignment would convert 1.5 to the integer 1.
    std::memcpy(&r[4], &value, 4);
    if (!in_place(h, 0x8000294c, r)) return canio_get_last_error();
    return r[1] == 0 ? CANIO_OK : CANIO_ERR_INTERNAL;
}

// Sub-command 4 with four data bytes, the case measured.
canio_status script_control(canio_handle h, std::uint32_t first_word, std::uint32_t sub_command,
                            std::uint32_t second_word, std::uint32_t extra_1, std::uint32_t extra_2, void* data,
                            std::int32_t, std::uint8_t) {
    std::uint32_t r[7] = {first_word, sub_command, second_word, 0, extra_1, extra_2};
    // Four bytes are read from data whatever length the caller gives.
    std::memcpy(&r[6], data, 4);
    if (!in_place(h, 0x800028bc, r)) return canio_get_last_error();
    return r[3] == 0 ? CANIO_OK : CANIO_ERR_SCRIPT_GENERIC;
}

canio_status script_set_envvar(canio_handle h, std::uint32_t word, const void* data, std::int32_t length) {
    std::uint32_t r[1027];  // the word, 4096 data bytes, the length, the status
    clear(r);
    r[0] = word;
    // The length must not exceed 4096, or the data would run into r[1025] and r[1026].
    copy_bytes<4096>(&r[1], data, static_cast<std::size_t>(length));
    r[1025] = static_cast<std::uint32_t>(length);
    if (!in_place(h, 0x800028c4, r)) return canio_get_last_error();
    return r[1026] == 0 ? CANIO_OK : CANIO_ERR_SCRIPT_GENERIC;
}

canio_status envvar_get_info(canio_handle h, std::uint32_t word_c, std::uint32_t word_a, std::uint32_t word_b,
                             void* data, std::int32_t length) {
    std::uint32_t r[11] = {word_a, word_b, word_c};
    copy_bytes<24>(&r[3], data, static_cast<std::size_t>(length));
    // Goes out as the caller's length and comes back as the reply's.
    r[9] = static_cast<std::uint32_t>(length);
    if (!in_place(h, 0x800028c0, r)) return canio_get_last_error();
    if (r[10] != 0) return CANIO_ERR_SCRIPT_GENERIC;
    // The smaller of the two lengths, compared as signed values, so that a negative one from the
    // reply is stopped by the test below. With 8 sent and 8 returned, 8 bytes are copied back.
    const std::int32_t n = static_cast<std::int32_t>(r[9]) < length ? static_cast<std::int32_t>(r[9]) : length;
    if (n > 0) copy_bytes<24>(data, &r[3], static_cast<std::size_t>(n));
    return CANIO_OK;
}

// Every listed card's reports: one buffer for all the requests, of which
// only the index and the name's first byte are set each time, as the export
// sends them; each report with a name becomes a record of the application
// and one of the report, on the heap where the export must keep the list,
// freed again as canio_delete_app_info_list frees it. (The export also
// merges the reports of one name; here each report has its own record.)
void app_info_list() {
    struct report {
        std::uint32_t index;
        char name[68];
        std::uint32_t word_72, word_76, word_80, word_84, word_88;
    };
    static_assert(sizeof(report) == 92);
    canio_app_info* first = nullptr;
    // Points at the link to fill next: first itself while the list is empty, then the last
    // record's next. No case for the first record is needed.
    canio_app_info** tail = &first;
    report r;
    clear(r);
    for (const canio_card_node* card = lists().cards; card; card = card->next) {
        char path[48];
        const std::size_t n = field_length(card->name);
        std::memcpy(path, device_prefix, device_prefix_length);
        copy_bytes<31>(path + device_prefix_length, card->name, n);
        std::memcpy(path + device_prefix_length + n, ".info", sizeof ".info");
        const canio_handle i = platform::open_device(path);
        if (i == CANIO_INVALID_HANDLE) continue;
        for (std::uint32_t index = 0;; ++index) {
            r.index = index;
            // The reply overwrites the buffer that also held the last report, so an old name must
            // not pass for a new one.
            r.name[0] = 0;
            // A failed request ends this card's reports, while a reply without a name only skips
            // its index.
            if (!in_place(i, 0x80002098, r)) break;
            if (r.name[0] == 0) continue;
            auto* app = static_cast<canio_app_info*>(platform::allocate(sizeof(canio_app_info)));
            auto* entry = static_cast<canio_app_entry*>(platform::allocate(sizeof(canio_app_entry)));
            if (!app || !entry) {
                platform::release(app);
                platform::release(entry);
                // Leaves the index loop only, so the device is still closed below.
                break;
            }
            std::memset(app, 0, sizeof *app);
            std::memset(entry, 0, sizeof *entry);
            copy_text(app->name, r.name);
            entry->word_80 = r.word_80;
            entry->word_72 = r.word_72;
            entry->word_76 = r.word_76;
            entry->word_84 = r.word_84;
            entry->word_88 = r.word_88;
            app->first = app->last = entry;
            *tail = app;
            tail = &app->next;
        }
        platform::close_device(i);
    }
    while (first) {
        // Read before the record that holds it is released.
        canio_app_info* next = first->next;
        platform::release(first->first);
        platform::release(first);
        first = next;
    }
}

}  // namespace canio::bench::bare
