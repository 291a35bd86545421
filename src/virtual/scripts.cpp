// Scripts and their environment variables.
#include "virtual/handlers.h"

#include "virtual/layouts.h"

namespace canio::vcard::detail {

using bytes::get32;
using bytes::put32;

// ---- scripts: slots that hold no script (the card has nothing to load)

result script(call& c) {
    namespace L = layout::script;
    // The slot is checked before the subcommand, so a slot out of range gives bad_argument even
    // when the subcommand is unknown too, and script_setting is indexed only by a valid slot.
    std::uint32_t slot = get32(c.req(), L::slot), sub = get32(c.req(), L::subcommand);
    std::uint8_t value = c.req()[L::payload];
    std::uint32_t status = L::ok;
    if (slot >= script_slots)
        status = L::bad_argument;
    else if (sub == L::set_value)
        c.k.script_setting[slot] = value;
    else if (sub == L::send_event)
        status = L::refused;  // no script runs to take it
    else if (sub != L::query)
        status = L::unknown;
    std::uint8_t* r = c.reply();
    put32(r, L::status, status);
    // Only a successful query writes a payload word; the other outcomes write the status alone.
    if (sub == L::query && status == L::ok) put32(r, L::payload, 0);  // the slot is empty
    return result::ok;
}

// Formatting comes down to one log line naming the card: script settings and environment variables
// keep their values.
result format_disk(call& c) {
    char line[32];
    bytes::text t(line, sizeof line);
    t.add(base_name).number(c.at.card).add(": disk formatted");
    log_line(c.s, line);
    return result::ok;
}


// ---- script environment variables, kept per card

namespace {

// An id counts only while its entry is in use, so a free entry that happens to hold the same id is
// passed over. Returns null when the card has no such variable.
envvar* find_envvar(card& k, std::uint32_t id) {
    for (envvar& v : k.envvars)
        if (v.used && v.id == id) return &v;
    return nullptr;
}

}  // namespace

// Creates a variable or overwrites the one with the same id. A free entry is looked for only when
// the id is not found, so one id does not take up two entries; the !v test keeps the first free
// one.
result set_envvar(call& c) {
    namespace L = layout::set_envvar;
    std::uint32_t id = get32(c.req(), L::id);
    std::int32_t length = static_cast<std::int32_t>(get32(c.req(), L::length));
    std::uint32_t status = layout::envvar_status::ok;
    envvar* v = find_envvar(c.k, id);
    if (!v)
        for (envvar& slot : c.k.envvars)
            if (!slot.used && !v) v = &slot;
    // The length is compared as a signed number, so 0xFFFFFFFF counts as -1 and is refused.
    // Nothing is stored before this check, and a bad length is reported even when the table is
    // full too.
    if (length < 0 || length > static_cast<std::int32_t>(envvar_capacity)) {
        status = layout::envvar_status::bad_argument;
    } else if (!v) {
        status = layout::envvar_status::no_room;
    } else {
        v->used = true;
        v->id = id;
        v->length = static_cast<std::uint32_t>(length);
        // Only the new length is copied. Bytes of a longer earlier value may remain behind it, so
        // readers must go by v->length.
        bytes::move(v->data, c.req() + L::data, v->length);
    }
    put32(c.reply(), L::status, status);
    return result::ok;
}

result get_envvar(call& c) {
    namespace L = layout::get_envvar;
    std::uint32_t id = get32(c.req(), L::id);
    std::int32_t length = static_cast<std::int32_t>(get32(c.req(), L::length));
    const envvar* v = find_envvar(c.k, id);
    std::uint8_t* r = c.reply();
    std::uint32_t status = layout::envvar_status::ok;
    if (length < 0 || length > static_cast<std::int32_t>(envvar_capacity)) {
        status = layout::envvar_status::bad_argument;
    } else if (!v) {
        status = layout::envvar_status::unknown;
    } else {
        // Clearing the whole area first makes the bytes after the value read as zero. The copy
        // fits because set_envvar stores no length above envvar_capacity.
        bytes::zero(r + L::data, envvar_capacity);
        bytes::move(r + L::data, v->data, v->length);
    }
    put32(r, L::status, status);
    return result::ok;
}

// Answers either a variable's sizes or the start of its value. The answer is built in a zeroed
// local block and copied out only on success, so a failure writes just the status.
result envvar_info(call& c) {
    namespace L = layout::envvar_info;
    std::uint32_t item = get32(c.req(), L::item), reserved = get32(c.req(), L::reserved);
    std::uint32_t id = get32(c.req(), L::id);
    std::int32_t length = static_cast<std::int32_t>(get32(c.req(), L::length));
    const envvar* v = find_envvar(c.k, id);
    std::uint8_t data[L::data_size] = {};
    std::uint32_t answered = 0;
    std::uint32_t status = layout::envvar_status::ok;
    if (reserved != 0 || length < 0 || length > static_cast<std::int32_t>(L::data_size) ||
        (item != L::item_size && item != L::item_head)) {
        status = layout::envvar_status::bad_argument;
    } else if (!v) {
        status = layout::envvar_status::unknown;
    } else if (item == L::item_size) {
        // Two words, the stored length and then the capacity, make up the 8 bytes reported as
        // answered.
        put32(data, 0, v->length);
        put32(data, 4, envvar_capacity);
        answered = 8;
    } else {
        // A value longer than the reply's data area is cut to fit, and answered tells the caller
        // how many bytes count; the rest of the block stays zero.
        answered = v->length < L::data_size ? v->length : L::data_size;
        bytes::move(data, v->data, answered);
    }
    std::uint8_t* r = c.reply();
    if (status == layout::envvar_status::ok) {
        bytes::move(r + L::data, data, L::data_size);
        put32(r, L::length, answered);
    }
    put32(r, L::status, status);
    return result::ok;
}

}  // namespace canio::vcard::detail
