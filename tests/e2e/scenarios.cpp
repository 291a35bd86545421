// End-to-end scenarios: canio's exports on the two virtual cards, called the
// way a host calls them, one line per scenario with the results and the
// out-values. The Linux build runs against libcanio.so and its in-process
// cards; the Windows build against canio.dll, the registry and the kernel
// driver canio-vcard.sys under wine. Both print the same lines, and a test
// compares them: a difference is a fault in one of the two paths.
//
// The scenarios run in order and build on each other (the table, then the
// instances they open, then everything done on those instances). Values
// that depend on the clock (both ticks run, but not in step) are printed as
// "t" when they are plausible, as numbers otherwise.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "canio.h"
#include "holds.h"

namespace {

// One output line: the scenario's name, then key=value pairs.
class line {
public:
    explicit line(const char* name) : text_(name) { text_ += ':'; }
    // The text goes out in one piece when the object leaves its scope, so whatever a scenario adds
    // before its closing brace is on the line, and lines cannot mix. A scenario that dies halfway
    // prints nothing of its line.
    ~line() { std::printf("%s\n", text_.c_str()); }

    line& num(const char* key, long long v) { return put(key, std::to_string(v)); }
    line& hex(const char* key, unsigned long long v) {
        // The longest value needs 19 bytes: "0x", 16 digits for 64 bits and the terminator.
        char b[24];
        std::snprintf(b, sizeof b, "0x%llx", v);
        return put(key, b);
    }
    // Up to `max` bytes of a text, to its terminator; bytes outside printable
    // ASCII escaped.
    line& text(const char* key, const void* s, std::size_t max) {
        const auto* p = static_cast<const unsigned char*>(s);
        std::string v = "\"";
        // The bound is tested before the byte is read, so a buffer that a call filled without a
        // terminator is printed up to max and not read past it.
        for (std::size_t i = 0; i < max && p[i]; ++i) {
            char b[8];
            // A quote or backslash in the value is escaped too (as \x22 and \x5c), so the closing
            // quote on the line cannot be mistaken for part of the text.
            if (p[i] >= 0x20 && p[i] < 0x7f && p[i] != '"' && p[i] != '\\')
                v += static_cast<char>(p[i]);
            else if (p[i] == '\n')
                v += "\\n";
            else {
                std::snprintf(b, sizeof b, "\\x%02x", p[i]);
                v += b;
            }
        }
        return put(key, v + "\"");
    }
    // A value measured by a clock: "t" up to `bound`, else the number.
    line& time(const char* key, std::uint32_t v, std::uint32_t bound) {
        // A value over the bound is printed as it is, so a clock that runs wild shows up as a
        // difference between the two builds instead of being hidden behind the "t".
        return v <= bound ? put(key, "t") : num(key, v);
    }
    line& flag(const char* key, bool v) { return put(key, v ? "yes" : "no"); }
    // The status an export returned; for CANIO_FAIL also why, as the
    // translated last error tells it. Where the library fails a call without
    // a failed system call the last error says nothing (and differs between
    // systems): such results are printed with num().
    line& status(const char* key, canio_status s) {
        // The last error is read here, after the call under test, so nothing that could change it
        // may come between that call and this one. Results other than CANIO_FAIL, refusals
        // included, are printed without an error.
        num(key, s);
        if (s == CANIO_FAIL) num("error", canio_get_last_error());
        return *this;
    }

private:
    // Every pair ends up here as a space, the key, "=" and the value. Returning the line lets
    // calls be chained. From C++17 on, the call left of a dot is finished before the arguments
    // right of it are evaluated, and the scenarios depend on that where a chain makes a call and
    // then prints what the call wrote.
    line& put(const char* key, const std::string& v) {
        text_ += ' ';
        text_ += key;
        text_ += '=';
        text_ += v;
        return *this;
    }
    std::string text_;
};

constexpr std::uint32_t ms_bound = 600000;  // ten minutes of any run

// Reads four bytes in the machine's own byte order. The copy through memcpy makes any offset fine,
// aligned or not; the caller sees to it that offset + 4 stays within the buffer.
std::uint32_t word(const void* p, std::size_t offset) {
    std::uint32_t v;
    std::memcpy(&v, static_cast<const unsigned char*>(p) + offset, sizeof v);
    return v;
}

// The part of the path from its last dot, such as ".2" or ".init". The search runs from the end
// because the device prefix "\\.\" holds a dot of its own. The pointer leads into the record, so
// it shows whatever path the record has at the time it is read.
const char* suffix(const canio_channel_entry& r) {
    const char* dot = std::strrchr(r.device_path, '.');
    return dot ? dot : "";
}

// Opens an instance on a copy of a table record, and marks it held.
canio_status open_on(canio_channel_entry& r, int init) {
    canio_status s = canio_open_channel(&r, init);
    // Marked only after a successful open, when the path in the record names the instance that was
    // really taken. After a failure nothing is touched, so the caller can still read why it
    // failed.
    if (s == CANIO_OK) e2e::mark_held(r.device_path);
    return s;
}

void close_on(canio_channel_entry& r) {
    // The marker goes first, while the record still says that it is open and which instance it
    // holds. A record that is not open has no marker to remove, but the close is still passed on
    // to the library.
    if (r.is_open) e2e::mark_released(r.device_path);
    canio_close_channel(&r);
}

// Scenarios open copies, so that the handle and path of an instance they hold stay out of the
// table, which the refresh rewrites. An index outside the table gives a zeroed record.
canio_channel_entry copy_of(int index) {
    canio_channel_entry r{};
    if (const canio_channel_entry* t = canio_get_channel(index)) r = *t;
    return r;
}

// What an open leaves in a record, in the same form for successes and failures. Eight bytes are
// enough for the longest suffixes, ".init" and ".127".
line& opened(line& l, const canio_channel_entry& r) {
    return l.text("path", suffix(r), 8).num("is_open", r.is_open).num("is_init", r.is_init).flag(
        "handle", r.handle != CANIO_INVALID_HANDLE);
}

// Both controller parameter sets of a record.
void chip_fields(line& l, const canio_channel_entry& r) {
    l.num("p1", r.chip_p1).num("p2", r.chip_p2).num("p3", r.chip_p3).num("p4", r.chip_p4).num("p5", r.chip_p5);
    l.hex("c0", r.chip2_w0).hex("c4", r.chip2_w4).num("c8", r.chip2_w8).num("c12", r.chip2_w12);
}

// The whole record as one set of pairs. Of the path only the suffix is printed, and w120 goes
// through time() because it is the card's uptime. The four status bits are packed into one number,
// bit0 lowest: bit0 and bit3 set give 1 + 8 = 9.
void record_fields(line& l, const canio_channel_entry& r) {
    l.text("name", r.channel_name, sizeof r.channel_name)
        .text("path", suffix(r), 8)
        .flag("handle", r.handle != CANIO_INVALID_HANDLE)
        .num("is_open", r.is_open)
        .num("listed", r.listed)
        .num("info_valid", r.info_valid)
        .text("card_text", r.card_text, sizeof r.card_text)
        .text("status_text", r.status_text, sizeof r.status_text)
        .num("w36", r.status_word_36)
        .num("w112", r.card_word_112)
        .num("w32", r.status_word_32)
        .num("w64", r.card_word_64)
        .num("w104", r.card_word_104)
        .num("w116", r.card_word_116)
        .time("w120", r.card_word_120, ms_bound)
        .num("w52", r.status_word_52)
        .num("w200", r.card_word_200)
        .num("bits", r.status_bit0 | r.status_bit1 << 1 | r.status_bit2 << 2 | r.status_bit3 << 3)
        .hex("version", r.card_version)
        .hex("pair96", r.card_pair_96)
        .hex("pair72", r.card_pair_72)
        .num("timer", r.timer_eligibility);
    chip_fields(l, r);
}

// The instances the scenarios work on: a and b on the two channels of card
// 0, c a second instance of b's channel.
canio_channel_entry a, b, c;
// Counted once by build_channel_list() and used as the table's length by the scenarios up to
// update_entry(). It is not reset, so a second count has to use a variable of its own.
int channel_count = 0;

// Walks the names from the first to the first result that is not CANIO_OK. The end of the list and
// a failure look alike here; both just stop the count.
int count_names() {
    char name[64];
    int n = 0;
    for (canio_status s = canio_get_first_valid_ch_name(name, sizeof name); s == CANIO_OK;
         s = canio_get_next_valid_ch_name(name, sizeof name))
        ++n;
    return n;
}

// ---- discovery, the table and the lookups

void before_discovery() {
    // The text is there to see whether a refused call leaves the caller's buffer alone.
    char name[16] = "unchanged";
    line l("before_discovery");
    l.num("built", canio_is_channel_list_built()).flag("channel0", canio_get_channel(0) != nullptr);
    l.num("first_name", canio_get_first_valid_ch_name(name, sizeof name)).text("buffer", name, sizeof name);
}

// Builds the table the later scenarios copy their records from, and finds its length by asking for
// one index after another until there is no record. With no cards the count stays 0 and main()
// stops after this line.
void build_channel_list() {
    line l("build_channel_list");
    l.status("result", canio_build_channel_list()).num("built", canio_is_channel_list_built());
    while (canio_get_channel(channel_count)) ++channel_count;
    l.num("count", channel_count).flag("index_-1", canio_get_channel(-1) != nullptr);
}

void table_records() {
    for (int i = 0; i < channel_count; ++i) {
        std::string name = "record" + std::to_string(i);
        line l(name.c_str());
        // Each index below channel_count was found to have a record when the table was counted, so
        // the pointer needs no check. The line object lives for one turn of the loop, which gives
        // one output line per record.
        record_fields(l, *canio_get_channel(i));
    }
}

// Walks all names with a buffer that is large enough, then repeats the first and the next call
// with one that is too small, of size 0, and null. These last results are refusals without a
// failed system call, so they go through num().
void name_walk() {
    line l("name_walk");
    char name[64];
    std::string names;
    for (canio_status s = canio_get_first_valid_ch_name(name, sizeof name); s == CANIO_OK;
         s = canio_get_next_valid_ch_name(name, sizeof name))
        names += std::string(names.empty() ? "" : ",") + name;
    l.text("names", names.c_str(), names.size());
    // Exactly full: three letters and the terminator. A name like "vcan0a" needs seven bytes, so
    // the text printed afterwards tells whether it was cut to fit or the buffer left as it was.
    char small[4] = "xyz";
    l.num("first_size4", canio_get_first_valid_ch_name(small, sizeof small)).text("cut", small, sizeof small);
    l.num("next_size4", canio_get_next_valid_ch_name(small, sizeof small)).text("cut", small, sizeof small);
    l.num("size0", canio_get_next_valid_ch_name(small, 0)).num("null", canio_get_next_valid_ch_name(nullptr, 8));
}

// The lookups take the table as an array, so the pointer to record 0 and the count stand for all
// of it. The cases are an exact name, the same name in capitals, a count of 0 with a name that the
// table does have, and a card number beyond the two cards.
void lookups() {
    const canio_channel_entry* records = canio_get_channel(0);
    line l("lookups");
    l.num("vcan1a", canio_find_channel_by_name(records, channel_count, "vcan1a"))
        .num("VCAN1A", canio_find_channel_by_name(records, channel_count, "VCAN1A"))
        .num("count0", canio_find_channel_by_name(records, 0, "vcan0a"))
        .num("absent", canio_find_channel_by_name(records, channel_count, "vcan2a"))
        .num("hw_closed", canio_find_first_channel_by_hw_type(records, 0))
        .num("hw_open", canio_find_first_channel_by_hw_type(records, 1));
}

void update_entry() {
    line l("update_entry");
    // The second index is one past the last record, the smallest that has to be turned down.
    l.num("index0", canio_update_channel_entry(0))
        .num("index_count", canio_update_channel_entry(static_cast<std::uint32_t>(channel_count)));
    // Taken after the updates, from the table itself and not a copy: the point is what the refresh
    // leaves in the record, including whether its own instance is closed again.
    const canio_channel_entry& r = *canio_get_channel(0);
    l.text("path", suffix(r), 8).flag("handle", r.handle != CANIO_INVALID_HANDLE).num("is_open", r.is_open);
    l.num("info_valid", r.info_valid).num("w116", r.card_word_116);
    // The table's record has no open instance of its own, so this asks for card information on a
    // closed record; the next line passes no record at all.
    l.num("info_closed", canio_update_channel_info(canio_get_channel(0)));
    l.num("status_null", canio_update_channel_status(nullptr));
}

// ---- channel handles

void open_numbered() {
    // This instance stays open until close_all(). The scenarios in between work on it, and what
    // they set on it (modes, bit timing, application name) carries over from one to the next.
    a = copy_of(0);
    line l("open_numbered");
    l.status("result", open_on(a, 0));
    opened(l, a);
}

// Instance 2 is held (by a): the library takes 3.
void open_next_free() {
    canio_channel_entry second = copy_of(0);
    line l("open_next_free");
    l.status("result", open_on(second, 0));
    opened(l, second);
    // Closed before the end of the scenario so that number 3 is free again for the ones that
    // follow.
    close_on(second);
    l.num("closed_is_open", second.is_open).flag("closed_handle", second.handle != CANIO_INVALID_HANDLE);
}

// The refresh opens its own short-lived instance past the held ones.
void refresh_with_held() {
    // With a on instance 2 and this one on 3, the next free number is 4. The path and the instance
    // count printed below tell whether the refresh got past both.
    canio_channel_entry second = copy_of(0);
    open_on(second, 0);
    line l("refresh_with_held");
    l.num("result", canio_update_channel_entry(0));
    const canio_channel_entry& r = *canio_get_channel(0);
    l.text("path", suffix(r), 8).num("open_instances", r.card_word_116).num("info_valid", r.info_valid);
    close_on(second);
}

// The ".init" instance of vcan0a held, a second open of it fails at once;
// the record it fails on (a copy of a's, with a's instance open) keeps
// is_open and is_init.
void open_init() {
    // other has the same handle as a, since it is a plain copy of an open record. It must not be
    // closed here: that would close a's instance under the later scenarios and remove its marker.
    canio_channel_entry init = copy_of(0), other = a;
    line l("open_init");
    l.status("result", open_on(init, 1));
    opened(l, init);
    l.status("second", open_on(other, 1));
    opened(l, other);  // is_open and is_init as they were
    close_on(init);
    l.num("closed_is_open", init.is_open).num("closed_is_init", init.is_init);
    // Calls the library directly, on a record that has just been closed, to show what a repeated
    // close returns.
    l.num("close_again", canio_close_channel(&init));
}

void closed_handle() {
    canio_channel_entry r = copy_of(2);
    open_on(r, 0);
    // Saved before the close, because the record does not keep it. Nothing may be opened between
    // the close and the call below: the system could give the new instance the same handle value,
    // and the call would then succeed.
    canio_handle old = r.handle;
    close_on(r);
    line l("closed_handle");
    l.status("activate", canio_activate_channel(old));
}

// Every numbered instance of vcan1b held: the search ends at 127, and the
// refresh clears the record, keeping it in the table.
void all_instances_held() {
    // Numbers 2 to 127 make 126 instances. The array is static because so many records would take
    // a lot of stack.
    static canio_channel_entry held[126];
    int opened_count = 0;
    for (canio_channel_entry& h : held) {
        h = copy_of(3);
        if (open_on(h, 0) == CANIO_OK) ++opened_count;
    }
    line l("all_instances_held");
    // If all opens worked, element 125 has the last number, 125 + 2 = 127.
    l.num("held", opened_count).text("last_held", suffix(held[125]), 8);
    canio_channel_entry more = copy_of(3);
    l.status("open", open_on(more, 0)).text("path", suffix(more), 8).flag("handle", more.handle != CANIO_INVALID_HANDLE);
    l.num("update", canio_update_channel_entry(3));
    // A reference into the table, kept across the second update at the end. It is the same record
    // that is read there, rewritten by the refresh.
    const canio_channel_entry& r = *canio_get_channel(3);
    l.text("path", suffix(r), 8).flag("handle", r.handle != CANIO_INVALID_HANDLE);
    l.num("info_valid", r.info_valid).hex("version", r.card_version).hex("pair96", r.card_pair_96);
    l.num("w116", r.card_word_116).num("timer", r.timer_eligibility);
    l.text("card_text", r.card_text, sizeof r.card_text).num("w64", r.card_word_64).num("p1", r.chip_p1);
    // All of them have to be released before the next update, which shows that a record cleared
    // for want of a free instance is filled again once there is one.
    for (canio_channel_entry& h : held) close_on(h);
    l.num("update_freed", canio_update_channel_entry(3)).num("info_valid", r.info_valid).text("path", suffix(r), 8);
}

// ---- bus activation, bit timing and modes (a: vcan0a.2, b: vcan0b.2)

void bus_on_off() {
    // Stays open until close_all(), like a.
    b = copy_of(1);
    open_on(b, 0);
    line l("bus_on_off");
    // A value that no call is expected to return. If a call fails without writing its result,
    // 0xdead appears in the line; other scenarios preset their variables the same way.
    std::uint32_t flags = 0xdead;
    l.status("activate", canio_activate_channel(a.handle));
    l.status("status", canio_get_channel_status(a.handle, &flags)).hex("flags", flags);
    // Fills the status fields of the scenario's own record a; the table's record of the channel
    // stays as it was until its next refresh.
    l.status("update_status", canio_update_channel_status(&a)).text("text", a.status_text, 32).num("bit0", a.status_bit0);
    l.status("deactivate", canio_deactivate_channel(a.handle));
    canio_get_channel_status(a.handle, &flags);
    l.hex("flags", flags);
}

void bit_timing() {
    std::uint32_t p[5] = {};
    line l("bit_timing");
    l.status("bitrate", canio_set_bitrate(a.handle, 0x01, 0x1c));
    l.status("get", canio_get_chip_param(a.handle, &p[0], &p[1], &p[2], &p[3], &p[4]));
    for (std::uint32_t v : p) l.num("p", v);
    // 0x100 is the first value that does not fit in one byte. The second value is the one that was
    // accepted above, so only the first can make the difference.
    l.status("bitrate_bad", canio_set_bitrate(a.handle, 0x100, 0x1c));
    l.status("chip", canio_set_chip_param(a.handle, 125000, 13, 2, 1, 1));
    l.status("get", canio_get_chip_param(a.handle, &p[0], &p[1], &p[2], &p[3], &p[4]));
    for (std::uint32_t v : p) l.num("p", v);
    // The same values as the accepted call except for the 0. The information read next then shows
    // whether a refused setting has changed what the card holds: p1 should still be the 125000 set
    // before.
    l.status("chip_bad", canio_set_chip_param(a.handle, 0, 13, 2, 1, 1));
    l.status("update_info", canio_update_channel_info(&a));
    chip_fields(l, a);
    l.hex("version", a.card_version).num("open_instances", a.card_word_116);
}

// Sets each mode and reads back those that can be read. The pairs have different numbers (3 and 4,
// 5 and 6, 7 and 8), so that two swapped arguments would show.
void modes() {
    line l("modes");
    std::uint32_t mode = 0xdead, x = 0xdead, y = 0xdead, flags = 0;
    l.status("output", canio_set_output_mode(a.handle, 1));
    l.status("get_output", canio_get_output_mode(a.handle, &mode)).num("mode", mode);
    l.status("channel_mode", canio_set_channel_mode(a.handle, 3, 4));
    l.status("receive_mode", canio_set_receive_mode(a.handle, 5, 6));
    // Left on for good: virtual_bus() counts on it when it looks for a's own burst in a's receive
    // queue.
    l.status("txecho", canio_set_txecho(a.handle, 1));
    canio_get_channel_status(a.handle, &flags);
    l.hex("flags", flags);
    l.status("transceiver", canio_set_transceiver_mode(a.handle, 7, 8));
    l.status("get_transceiver", canio_get_transceiver_mode(a.handle, &x, &y)).num("a", x).num("b", y);
    l.status("transceiver_info", canio_get_transceiver_info(a.handle, &x, &y)).num("type", x).num("caps", y);
    l.status("chip_state", canio_request_chip_state(a.handle));
    l.status("open_mode", canio_set_open_mode(&a, 3));
    l.status("output_off", canio_set_output_mode(a.handle, 0));
}

void acceptance() {
    line l("acceptance");
    l.status("reset", canio_reset_acceptance(a.handle, 0)).status("reset_flagged", canio_reset_acceptance(a.handle, 1));
    l.status("set", canio_set_acceptance(a.handle, 0x100, 0x7ff));
    // Here the flag is bit 31 of the code itself, while the range calls take it as a separate
    // argument. That is why a range start with bit 31 set is tried below as a case of its own.
    l.status("set_flagged", canio_set_acceptance(a.handle, 0x80000100u, 0x1fffffff));
    l.status("range", canio_set_acceptance_range(a.handle, 0x100, 0x200, 0));
    l.status("range_flagged", canio_set_acceptance_range(a.handle, 0x100, 0x200, 1));
    l.num("range_bit31", canio_set_acceptance_range(a.handle, 0x80000000u, 0x200, 0));
    l.status("range_reversed", canio_set_acceptance_range(a.handle, 0x300, 0x200, 0));
}

// ---- queues

void queue_settings() {
    line l("queue_settings");
    // Filled so that an unwritten reply can be told from a real one: the level would print as
    // 16843009 (0x01010101) and the flags as 0x9090909.
    unsigned char status[8] = {1, 1, 1, 1, 9, 9, 9, 9};
    std::uint32_t interval = 5;
    l.status("size", canio_set_rx_queue_size(a.handle, 16)).status("size0", canio_set_rx_queue_size(a.handle, 0));
    l.num("level", canio_get_rx_queue_level(a.handle));
    l.status("flush_rx", canio_flush_rx_queue(a.handle)).status("flush_tx", canio_flush_tx_queue(a.handle));
    l.status("lock", canio_lock_queue(a.handle));
    l.status("check", canio_check_queue_status(a.handle, status)).num("level", word(status, 0)).hex("flags", word(status, 4));
    l.status("unlock", canio_unlock_queue(a.handle));
    // The variable goes in as the new interval and comes back as the one it replaced. That is why
    // it has to be set again before the second call, which sends 7 and should report the 5 sent
    // here.
    l.status("interval", canio_tx_interval(a.handle, &interval)).num("old", interval);
    interval = 7;
    l.status("interval", canio_tx_interval(a.handle, &interval)).num("old", interval);
    l.num("interval_null", canio_tx_interval(a.handle, nullptr));
    void* mapped = canio_map_rx_queue(a.handle);
    l.flag("mapped", mapped != nullptr).num("error", canio_get_last_error());
}

// Both channels of a card are on one virtual bus: a burst from a reaches b,
// and a itself while it echoes.
void virtual_bus() {
    line l("virtual_bus");
    canio_activate_channel(a.handle);
    canio_activate_channel(b.handle);
    std::int32_t n = canio_objbuf_allocate(a.handle, 1);
    l.num("objbuf", n).status("burst", canio_objbuf_send_burst(a.handle, n, 3));
    l.num("level_a", canio_get_rx_queue_level(a.handle)).num("level_b", canio_get_rx_queue_level(b.handle));
    // With room for 4, a burst of 6 cannot fit whatever was queued before. The level, the queue's
    // flags and the channel's flags printed next show how the overflow is reported.
    canio_set_rx_queue_size(b.handle, 4);
    l.status("burst", canio_objbuf_send_burst(a.handle, n, 6)).num("level_b", canio_get_rx_queue_level(b.handle));
    unsigned char status[8] = {};
    canio_check_queue_status(b.handle, status);
    l.num("check_level", word(status, 0)).hex("check_flags", word(status, 4));
    std::uint32_t flags = 0;
    canio_get_channel_status(b.handle, &flags);
    l.hex("flags_b", flags);
    // The counts printed next are fields of the records, and a record only changes when it is
    // refreshed.
    canio_update_channel_info(&a);
    canio_update_channel_info(&b);
    l.num("sent_a", a.status_word_36).num("received_b", b.status_word_52).num("bit3_b", b.status_bit3);
    // Gives the buffer back, so that object_buffers() starts with none in use. Both channels stay
    // on the bus on purpose: time_runs() and the application list look at that state later.
    canio_objbuf_free(a.handle, n);
}

// b has instance 2 of this channel, so c gets 3. It is attached to b's receive queue, which still
// has messages from the burst. After a flush through c the level is asked through b: if the queue
// is really shared, it is empty there too. c stays open for the scenarios that follow.
void reuse_rx_queue() {
    c = copy_of(1);
    open_on(c, 0);
    line l("reuse_rx_queue");
    opened(l, c);
    l.status("reuse", canio_reuse_rx_queue(c.handle, b.handle));
    l.num("level_c", canio_get_rx_queue_level(c.handle));
    canio_flush_rx_queue(c.handle);
    l.num("level_b", canio_get_rx_queue_level(b.handle));
    l.status("reuse_closed", canio_reuse_rx_queue(c.handle, CANIO_INVALID_HANDLE));
}

// ---- clock and timers

void clock_and_timers() {
    line l("clock");
    std::uint32_t v = 0xdead;
    l.status("reset", canio_reset_clock(a.handle));
    l.status("read", canio_read_clock(a.handle, &v)).time("clock", v, ms_bound);
    l.status("rate", canio_set_timer_rate(a.handle, 10));
    // A rate of 10 makes the clock count 1000 / 10 = 100 times as fast as a rate of 1000, so the
    // bound grows by the same factor, to 60000000.
    l.status("read", canio_read_clock(a.handle, &v)).time("clock", v, ms_bound * 100);
    l.status("rate0", canio_set_timer_rate(a.handle, 0));
    l.num("read_null", canio_read_clock(a.handle, nullptr));
    // Both clocks have to count at the same rate before they are set against each other, and the
    // calls above have changed a's.
    canio_set_timer_rate(a.handle, 1000);
    l.status("offset", canio_set_clock_offset(b.handle, a.handle));
    std::uint32_t clock_a = 0, clock_b = 0;
    canio_read_clock(a.handle, &clock_a);
    canio_read_clock(b.handle, &clock_b);
    // The smaller is taken from the larger because the values are unsigned: 5 - 7 would wrap to
    // 4294967294 and fail the bound although the clocks are only 2 apart.
    l.time("apart", clock_b > clock_a ? clock_b - clock_a : clock_a - clock_b, 1000);
    l.status("offset_closed", canio_set_clock_offset(b.handle, CANIO_INVALID_HANDLE));
}

void treflist() {
    line l("treflist");
    unsigned char list[300];
    std::memset(list, 0xcc, sizeof list);
    l.status("result", canio_read_treflist(b.handle, list, sizeof list));
    std::uint32_t n = word(list, 0);
    l.num("count", n);
    // The reply is a count and then pairs of eight bytes, instance first: entry 0 is at offsets 4
    // and 8, entry 1 at 12 and 16. The limit of 8 keeps the reads inside the buffer even when the
    // count is not a real one, such as the 0xcccccccc of an unwritten list.
    for (std::uint32_t i = 0; i < n && i < 8; ++i) l.num("instance", word(list, 4 + 8 * i)).time("clock", word(list, 8 + 8 * i), ms_bound);
    // The first word past the 256 bytes of the list. It prints as 0xcccccccc if the call wrote no
    // more than that, although it was told of 300. The next call, with 255, is one byte short.
    l.hex("after", word(list, 256));
    l.num("size255", canio_read_treflist(b.handle, list, 255));
}

// The card's clock and the table's refresh follow the system's tick: the
// clock has run after a pause, and the channel that the bus scenarios left
// on the bus shows so in its record (off the bus when the table was built)
// at the first refresh a second later.
void time_runs() {
    line l("time_runs");
    canio_set_timer_rate(a.handle, 1000);
    // Starts from 0 at a rate of 1000, so the 50 ms pause should give a count of around 50. Only
    // "greater than 0" is printed, since the exact number differs from run to run.
    canio_reset_clock(a.handle);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::uint32_t v = 0;
    l.status("read", canio_read_clock(a.handle, &v)).flag("clock_ran", v > 0);
    // A little more than the second after which a refresh reads the card again. With a shorter
    // pause the build below could leave the old text in the record.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    l.status("build", canio_build_channel_list()).text("text", canio_get_channel(0)->status_text, 32);
}

// ---- events and device utilities

void events() {
    // The event numbers are made up and belong to no real event object; the line records only how
    // each request is answered. All numbers within a call differ, except where there is just one.
    line l("events");
    l.status("notification", canio_set_notification_event(a.handle, 0x1234, 2));
    l.status("ext", canio_set_ext_notification(a.handle, 1, 2, 3, 4, 5, 6));
    l.status("exit", canio_set_exit_event(a.handle, 0x5678));
    l.status("subscription", canio_device_messages_subscription(a.handle, 1, 2));
    l.status("statistic", canio_request_statistic(a.handle));
}

void utilities() {
    line l("utilities");
    std::uint32_t v = 0xdead, w = 0xdead;
    l.status("beep", canio_beep(a.handle, 440, 100)).status("leds", canio_control_leds(a.handle, 1, 2));
    l.status("self_test", canio_self_test(a.handle, &v)).num("result", v);
    l.status("ping", canio_ping_request(a.handle, &v)).num("ping", v);
    // One ping on each channel, then a's latest: its sequence number shows whether the channels
    // count their pings separately.
    l.status("ping", canio_ping_request(b.handle, &v)).num("ping", v);
    l.status("latest", canio_ping_get_latest(a.handle, &v, &w)).num("sequence", v).num("round_trip", w);
    l.status("throttle", canio_set_usb_throttle(a.handle, 5));
    v = 0;
    // The last argument chooses what is done: 1 reads the value, here the 5 set by the call above,
    // and 2 sets the default, which the read after it shows. 3 is neither and is refused.
    l.status("throttle_get", canio_usb_throttle_ex(a.handle, &v, 1)).num("value", v);
    v = 9;
    l.status("throttle_default", canio_usb_throttle_ex(a.handle, &v, 2));
    l.status("throttle_get", canio_usb_throttle_ex(a.handle, &v, 1)).num("value", v);
    l.num("throttle_mode3", canio_usb_throttle_ex(a.handle, &v, 3));
    l.status("channel_index", canio_set_channel_index(a.handle, 1));
    // The three names are what app_list() prints later, so that scenario has to come after this
    // one: a short name, one of more than 63 characters that has to be cut, and none at all.
    l.status("app_a", canio_set_app_name(a.handle, "e2e host"));
    l.status("app_b", canio_set_app_name(b.handle,
                                         "a host name of more than sixty-three characters, cut by the library"));
    l.status("app_c", canio_set_app_name(c.handle, nullptr));
}

// ---- card and channel information

void card_info_2() {
    canio_card_info_2 info;
    // The pattern makes a field that the call forgets print as 3435973836 (0xcccccccc), and it
    // lets the check of the reserved bytes below find any that were not cleared.
    std::memset(&info, 0xcc, sizeof info);
    line l("card_info_2");
    l.status("result", canio_get_card_info_2(b.handle, &info));
    l.num("w16", info.word_16).num("w20", info.word_20).num("w24", info.word_24).num("w28", info.word_28);
    l.num("w32", info.word_32).num("w80", info.word_80).num("w36", info.word_36).num("w40", info.word_40);
    l.text("text", info.text, sizeof info.text).num("w76", info.word_76).num("w84", info.word_84);
    l.hex("value0", info.value_0);
    bool zero = true;
    for (std::uint8_t byte : info.reserved_80) zero = zero && byte == 0;
    l.flag("reserved_zero", zero);
}

void card_text_queries() {
    line l("card_text_queries");
    char text[80];
    // No terminator anywhere in the buffer: the text printed ends early only if the call wrote
    // one.
    std::memset(text, 'x', sizeof text);
    l.status("devdescr", canio_get_card_devdescr(a.handle, text, sizeof text)).text("text", text, sizeof text);
    char small[8];
    l.status("devdescr8", canio_get_card_devdescr(a.handle, small, sizeof small)).text("text", small, sizeof small);
    l.num("devdescr1", canio_get_card_devdescr(a.handle, small, 1));
    char name[40];
    std::memset(name, 0, sizeof name);
    l.status("name", canio_get_device_name(a.handle, name, 32)).text("text", name, 32);
    // One byte less than the size used just before, to find the exact limit.
    l.num("name31", canio_get_device_name(a.handle, name, 31));
}

void channel_quality() {
    line l("channel_quality");
    std::uint32_t v4 = 0xdead, v16 = 0xdead, v8 = 0xdead, v20 = 0xdead, v24 = 0xdead;
    // Each result may be left out by passing null. The order of the arguments is not that of the
    // numbers in their names: 16 comes before 8. The second call asks only for the last two, and
    // their 0xdead shows whether they were written.
    l.status("result", canio_get_channel_quality(a.handle, &v4, &v16, &v8, nullptr, nullptr));
    l.num("v4", v4).num("v16", v16).num("v8", v8);
    l.num("with_20_24", canio_get_channel_quality(a.handle, nullptr, nullptr, nullptr, &v20, &v24));
    l.hex("v20", v20).hex("v24", v24);
}

void fw_capabilities() {
    line l("fw_capabilities");
    unsigned char block[128];
    std::memset(block, 0xcc, sizeof block);
    l.status("result", canio_get_fw_capabilities(a.handle, block));
    // Ten words, offsets 0 to 36, all under the same key; the position in the line tells them
    // apart. The other 88 bytes, from 40 to 127, have to be zero, which the 0xcc pattern makes a
    // real test.
    for (std::size_t at = 0; at <= 36; at += 4) l.num("w", word(block, at));
    bool zero = true;
    for (std::size_t i = 40; i < sizeof block; ++i) zero = zero && block[i] == 0;
    l.flag("rest_zero", zero);
}

void misc_info() {
    line l("misc_info");
    unsigned char buffer[128] = {};
    // The first byte of the buffer selects the item, and the answer comes back in the same buffer
    // from offset 8 on. So the buffer is cleared and the item set again before each new request. c
    // is used because its instance number differs from the 2 that a and b have.
    buffer[0] = 1;
    l.status("location", canio_get_misc_info(c.handle, 0, buffer, sizeof buffer));
    l.num("card", word(buffer, 8)).num("channel", word(buffer, 12)).num("instance", word(buffer, 16));
    std::memset(buffer, 0, sizeof buffer);
    buffer[0] = 2;
    l.status("uptime", canio_get_misc_info(c.handle, 0, buffer, sizeof buffer)).time("ms", word(buffer, 8), ms_bound);
    std::memset(buffer, 0, sizeof buffer);
    buffer[0] = 7;
    l.status("item7", canio_get_misc_info(c.handle, 0, buffer, sizeof buffer));
    l.status("short", canio_get_misc_info(c.handle, 0, buffer, 64));
    l.num("size3", canio_get_misc_info(c.handle, 0, buffer, 3));
}

void user_params() {
    line l("user_params");
    unsigned char value[128];
    for (std::uint32_t number = 0; number <= 3; ++number) {
        std::memset(value, 0, sizeof value);
        l.status("param", canio_read_user_param(a.handle, number, 0, value, sizeof value));
        // Number 1 is a text, the others are words; printed as a word it would be hard to read.
        if (number == 1)
            l.text("text", value, sizeof value);
        else
            l.num("w0", word(value, 0)).num("w4", word(value, 4)).num("w8", word(value, 8));
    }
    // The 1 in fourth place... asks to set instead of read; the value is still the reply to number
    // 3 from the loop.
    l.status("set1", canio_read_user_param(a.handle, 0, 1, value, sizeof value));
    l.num("null", canio_read_user_param(a.handle, 0, 0, nullptr, 8));
}

void hw_status_strings() {
    line l("hw_status_strings");
    char text[64];
    for (std::uint32_t code : {0u, 1u, 65535u, 12345u}) {
        std::memset(text, 0, sizeof text);
        // These strings are looked up by code alone, without a handle. The buffer is cleared for
        // each code, so a code without a text cannot show the previous one.
        l.num("known", canio_get_hw_status_strings(code, text, sizeof text)).text("text", text, sizeof text);
    }
}

void extinfo() {
    line l("extinfo");
    char text[200];
    for (std::uint32_t type = 1; type <= 4; ++type) {
        std::memset(text, 'x', sizeof text);
        l.status("type", canio_get_extinfo_str(a.handle, type, text, sizeof text)).text("text", text, sizeof text);
    }
    std::memset(text, 'x', sizeof text);
    // Only 16 of the 200 bytes are offered, and only 16 are printed: a text cut without a
    // terminator would end in the wrong place here, not run on.
    l.status("len16", canio_get_extinfo_str(a.handle, 1, text, 16)).text("text", text, 16);
    l.num("len3", canio_get_extinfo_str(a.handle, 1, text, 3));
    std::uint32_t value = 0xdead;
    l.status("remote", canio_get_remote_info(a.handle, 1, &value, sizeof value)).num("value", value);
    l.num("remote_item2", canio_get_remote_info(a.handle, 2, &value, sizeof value));
}

// ---- debug strings and the application list

void debug_strings() {
    line l("debug_strings");
    const char* last = canio_get_debug_string();
    // There may be no string at all, and a null pointer must not reach text().
    l.flag("string", last != nullptr).text("last", last ? last : "", 81);
    static char log[2048];
    l.status("all", canio_get_debug_strings(log, sizeof log)).text("log", log, sizeof log);
    char small[24];
    l.status("small", canio_get_debug_strings(small, sizeof small)).text("cut", small, sizeof small);
    l.num("size0", canio_get_debug_strings(small, 0));
    // Cleared at the end of the scenario, after both reads: the last call shows the empty log, and
    // log is printed again to see that the earlier text is gone from the buffer.
    canio_clear_debug_strings();
    l.status("cleared", canio_get_debug_strings(log, sizeof log)).text("log", log, sizeof log);
}

void app_list() {
    line l("app_list");
    // A list of applications, each with a list of its own instances. The instances are those that
    // a, b and c hold, under the names set in utilities(). The line copies what it prints, and
    // after the delete none of these pointers may be used.
    canio_app_info* list = canio_build_app_info_list();
    for (canio_app_info* app = list; app; app = app->next) {
        l.text("app", app->name, sizeof app->name);
        for (canio_app_entry* e = app->first; e; e = e->next)
            l.num("card", e->word_80).num("channel", e->word_72).num("instance", e->word_76).num("on_bus", e->word_84)
                .time("ms", e->word_88, ms_bound);
    }
    canio_delete_app_info_list(list);
}

// ---- object buffers

void object_buffers() {
    line l("object_buffers");
    unsigned char data[64];
    for (int i = 0; i < 64; ++i) data[i] = static_cast<unsigned char>(i);
    std::int32_t n = canio_objbuf_allocate(a.handle, 1), m = canio_objbuf_allocate(a.handle, 2);
    l.num("periodic", n).num("response", m);
    // Allocation returns a number and not a status, so its failure cannot go through status(), and
    // the last error is printed separately.
    l.num("bad_kind", canio_objbuf_allocate(a.handle, 3)).num("error", canio_get_last_error());
    l.status("filter", canio_objbuf_set_filter(a.handle, n, 0x100, 0x7ff));
    l.status("flags", canio_objbuf_set_flags(a.handle, n, 3));
    l.status("period", canio_objbuf_set_period(a.handle, n, 100));
    l.status("msg_count", canio_objbuf_set_msg_count(a.handle, n, 10));
    l.status("enable", canio_objbuf_enable(a.handle, n)).status("disable", canio_objbuf_disable(a.handle, n));
    l.status("write", canio_objbuf_write(a.handle, n, 1, data, 2, 3));
    l.status("write_zeros", canio_objbuf_write(a.handle, m, 1, nullptr, 2, 3));
    // n belongs to a. Asking through b's handle, and next for a number nobody has allocated, shows
    // that ownership is checked for each request.
    l.status("other_owner", canio_objbuf_enable(b.handle, n));
    l.status("not_allocated", canio_objbuf_set_period(a.handle, 7, 100));
    // Ends the bus activity that has gone on since virtual_bus(); the burst that follows has to
    // find the channel off the bus.
    canio_deactivate_channel(a.handle);
    canio_deactivate_channel(b.handle);
    l.status("burst_off_bus", canio_objbuf_send_burst(a.handle, n, 1));
    l.status("free", canio_objbuf_free(a.handle, m)).status("free_again", canio_objbuf_free(a.handle, m));
    l.status("free_all", canio_objbuf_free_all(a.handle));
    // Allocates until a call fails, to count the buffers an instance can have. The limit of 20
    // ends the loop if none ever fails. last keeps the failing result, and the error is read
    // before any other call is made.
    int allocated = 0;
    std::int32_t last = 0;
    while ((last = canio_objbuf_allocate(b.handle, 1)) >= 0 && allocated < 20) ++allocated;
    l.num("until_full", allocated).num("full", last).num("error", canio_get_last_error());
    l.status("free_all", canio_objbuf_free_all(b.handle));
}

// ---- I/O pins

void pins() {
    line l("pins");
    unsigned char out[20];
    // Reads the first word of the buffer at the moment it is called, so that it can stand in the
    // same chain as the call that fills it.
    auto value = [&] { return word(out, 0); };
    l.status("count", canio_get_number_of_pins(a.handle, out)).num("pins", value());
    for (std::uint32_t pin = 0; pin < 5; ++pin) {
        std::memset(out, 0xcc, sizeof out);
        l.status("info", canio_get_pin_info(a.handle, pin, 0, out, sizeof out));
        for (std::size_t at = 0; at < 20; at += 4) l.num("w", word(out, at));
    }
    const char user[] = "pin note";
    // Written through a and read through b, to show that the note belongs to the card and not to
    // the channel. The size includes the terminator, 9 bytes in all, so the text ends properly
    // when read back.
    l.status("set_info", canio_set_pin_info(a.handle, 1, 1, user, sizeof user));
    l.status("get_info", canio_get_pin_info(b.handle, 1, 1, out, sizeof out)).text("note", out, sizeof out);
    l.status("set_info_0", canio_set_pin_info(a.handle, 1, 0, user, sizeof user));
    l.status("set_digital", canio_pin_set_digital(a.handle, 1, 1));
    // Pin 1 was set and pin 0 is read; the analog pair below does the same with 3 and 2. The calls
    // named get_output further down ask for the state of the set pins themselves.
    l.status("get_digital", canio_pin_get_digital(a.handle, 0, out)).num("value", value());
    l.status("set_digital_in", canio_pin_set_digital(a.handle, 0, 1));
    l.status("set_relay", canio_pin_set_relay(a.handle, 4, 1));
    l.status("set_relay_wrong", canio_pin_set_relay(a.handle, 2, 1));
    l.status("set_analog", canio_pin_set_analog(a.handle, 3, 2.5f));
    // The float's bits are printed rather than a decimal, so both builds must agree exactly: 2.5
    // is 0x40200000.
    l.status("get_analog", canio_pin_get_analog(a.handle, 2, out)).hex("bits", value());
    // What pin 3 holds afterwards is seen in out_analog below: 0x40200000 if the 12 was refused,
    // 0x41400000 if it was taken.
    l.status("set_analog_high", canio_pin_set_analog(a.handle, 3, 12.0f));
    l.status("confirm", canio_confirm_config(a.handle));
    l.status("out_relay", canio_pin_get_output_relay(a.handle, 4, out)).num("value", value());
    l.status("out_analog", canio_pin_get_output_analog(a.handle, 3, out)).hex("bits", value());
    l.status("out_digital", canio_pin_get_output_digital(a.handle, 1, out)).num("value", value());
    l.status("out_digital_wrong", canio_pin_get_output_digital(a.handle, 4, out));
    const unsigned char ports[4] = {1, 2, 3, 4};
    l.status("set_ports", canio_pin_set_module_ports(a.handle, 0, ports, sizeof ports, 1));
    std::memset(out, 0xcc, sizeof out);
    // The four port bytes 1, 2, 3, 4 read back as one word give 0x4030201 on a little-endian
    // machine; w4 shows what the call does with the rest of the larger buffer.
    l.status("get_ports", canio_pin_get_module_ports(a.handle, 0, out, sizeof out, 1)).hex("w0", value()).hex("w4", word(out, 4));
    l.status("bad_pin", canio_pin_get_digital(a.handle, 9, out));
    l.num("length0", canio_set_pin_info(a.handle, 1, 1, user, 0));
}

// ---- scripts and environment variables

void scripts() {
    line l("scripts");
    unsigned char data[12] = {1, 2, 3, 4};
    l.status("set_value", canio_script_control(a.handle, 0, 2, 0, 0, 0, nullptr, 0, 7));
    l.status("event", canio_script_control(a.handle, 0, 4, 0, 1, 2, data, 4, 0));
    std::memset(data, 0xcc, sizeof data);
    // The buffer that carries the data in also takes the answer, hence the pattern put into it
    // just before.
    l.status("query", canio_script_control(a.handle, 1, 6, 0, 0, 0, data, 4, 0)).hex("answer", word(data, 0));
    l.status("unknown_sub", canio_script_control(a.handle, 0, 9, 0, 0, 0, nullptr, 0, 0));
    l.status("bad_slot", canio_script_control(a.handle, 9, 6, 0, 0, 0, nullptr, 0, 0));
    // One byte more than the 4 accepted above. data has 12, so the length itself is valid memory
    // and only the library's limit is tested.
    l.num("too_long", canio_script_control(a.handle, 0, 4, 0, 0, 0, data, 5, 0));
    l.status("format", canio_file_disk_format(a.handle));
}

void envvars() {
    line l("envvars");
    const char hello[] = "hello, bus";
    char out[32];
    l.status("set", canio_script_set_envvar(a.handle, 1, hello, sizeof hello));
    std::memset(out, 0, sizeof out);
    l.status("get", canio_script_get_envvar(b.handle, 1, out, 0, sizeof hello)).text("value", out, sizeof out);
    std::memset(out, 0, sizeof out);
    // Offset 7 of "hello, bus" is the b, so three bytes from there give "bus". out was cleared
    // before, which supplies the terminator.
    l.status("get_from_7", canio_script_get_envvar(a.handle, 1, out, 7, 3)).text("value", out, sizeof out);
    unsigned char info[24] = {};
    l.status("info_size", canio_envvar_get_info(a.handle, 1, 1, 0, info, sizeof info));
    l.num("length", word(info, 0)).num("capacity", word(info, 4));
    std::memset(info, 0, sizeof info);
    l.status("info_head", canio_envvar_get_info(a.handle, 1, 2, 0, info, 5)).text("head", info, sizeof info);
    l.status("unknown", canio_script_get_envvar(a.handle, 99, out, 0, 4));
    // Together with variable 1 these fill the card's four places, so that the fifth finds no room.
    // The same number on the other card still works.
    for (std::uint32_t id = 2; id <= 4; ++id) l.status("set", canio_script_set_envvar(a.handle, id, "x", 1));
    l.status("no_room", canio_script_set_envvar(a.handle, 5, "x", 1));
    canio_channel_entry other = copy_of(2);  // vcan1a: card 1 keeps variables of its own
    open_on(other, 0);
    l.status("other_card", canio_script_set_envvar(other.handle, 1, "y", 1));
    std::memset(out, 0, sizeof out);
    l.status("other_get", canio_script_get_envvar(other.handle, 1, out, 0, 1)).text("value", out, sizeof out);
    close_on(other);
    // hello has 11 bytes, so this length has to be refused before the data is read. 4097 is one
    // more than 4096.
    l.num("too_long", canio_script_set_envvar(a.handle, 1, hello, 4097));
    l.num("null_data", canio_script_set_envvar(a.handle, 1, nullptr, 1));
}

// ---- closing, and discovery again

void close_all() {
    line l("close_all");
    close_on(c);
    close_on(b);
    close_on(a);
    l.num("a_is_open", a.is_open).flag("a_handle", a.handle != CANIO_INVALID_HANDLE);
    // With every instance closed, this shows whether there is still a list to be had.
    canio_app_info* list = canio_build_app_info_list();
    l.flag("app_list", list != nullptr);
    canio_delete_app_info_list(list);
    // A fresh instance after all others are gone: the path should be back at the first number and
    // the instance count at 1. p1 and c0 show what has become of the bit timing that a had set.
    canio_channel_entry again = copy_of(0);
    l.status("reopen", open_on(again, 0)).text("path", suffix(again), 8);
    l.status("update_info", canio_update_channel_info(&again)).num("open_instances", again.card_word_116);
    l.num("p1", again.chip_p1).hex("c0", again.chip2_w0);
    close_on(again);
}

void discovery_again() {
    line l("discovery_again");
    // Frees the table, so pointers and references from canio_get_channel() are dead from here on.
    // The scenarios kept copies, and all of them are closed by now. The checks that follow repeat
    // those of before_discovery(), so the two lines should say the same.
    canio_deallocate();
    char name[16] = "unchanged";
    l.num("built", canio_is_channel_list_built()).num("first_name", canio_get_first_valid_ch_name(name, sizeof name));
    l.flag("channel0", canio_get_channel(0) != nullptr);
    l.status("build", canio_build_channel_list()).num("built", canio_is_channel_list_built()).num("names", count_names());
    // Runs on a table that is already built; the names are counted again to see that none are
    // doubled or lost.
    l.status("ex", canioBuildChannelListEx()).num("names", count_names());
    int count = 0;
    while (canio_get_channel(count)) ++count;
    l.num("count", count);
}

}  // namespace

// The order is part of the test. a is open from open_numbered() to close_all(), b from
// bus_on_off() and c from reuse_rx_queue(), and a scenario moved out of that span would work on a
// closed record. A failed call does not change the exit code: it appears in the output, which is
// what gets compared.
int main() {
    before_discovery();
    build_channel_list();
    // The scenarios work on the four virtual channels.
    if (!canio_get_channel(0)) {
        // Without this check update_entry() would follow a null pointer and the opens would run on
        // zeroed records.
        std::puts("no channel: the scenarios need the virtual cards");
        return 1;
    }
    table_records();
    name_walk();
    lookups();
    update_entry();
    open_numbered();
    open_next_free();
    refresh_with_held();
    open_init();
    closed_handle();
    all_instances_held();
    bus_on_off();
    bit_timing();
    modes();
    acceptance();
    queue_settings();
    virtual_bus();
    reuse_rx_queue();
    clock_and_timers();
    treflist();
    time_runs();
    events();
    utilities();
    card_info_2();
    card_text_queries();
    channel_quality();
    fw_capabilities();
    misc_info();
    user_params();
    hw_status_strings();
    extinfo();
    debug_strings();
    app_list();
    object_buffers();
    pins();
    scripts();
    envvars();
    close_all();
    discovery_again();
    return 0;
}
