// The application usage list: every listed card's application reports,
// merged by name into a list the caller owns.
#include <cstring>

#include "core/device.h"
#include "core/export_impl.h"
#include "core/text.h"
#include "discovery/discovery.h"
#include "info/info_device.h"
#include "platform/platform.h"

namespace canio {
namespace {

CANIO_LAYOUT_BEGIN

// IOCTL_CANIO_GET_APP_INFO, 92 bytes.
#define CANIO_FIELDS_app_info_request(F)                           \
    F(index, u32, 0, 4)  /* the report asked for, per card */      \
    F(name, text, 4, 68)  /* sent empty; the application's name */ \
    F(word_72, u32, 72, 4)                                         \
    F(word_76, u32, 76, 4)                                         \
    F(word_80, u32, 80, 4)                                         \
    F(word_84, u32, 84, 4)                                         \
    F(word_88, u32, 88, 4)
CANIO_LAYOUT(app_info_request, 92);

CANIO_LAYOUT_END

CANIO_REQUEST(IOCTL_CANIO_GET_APP_INFO, 0x826, 0x80002098, app_info_request, app_info_request);

template <class Record>
Record* allocate_zeroed() noexcept {
    auto* record = static_cast<Record*>(platform::allocate(sizeof(Record)));
    if (record) std::memset(record, 0, sizeof(Record));
    return record;
}

struct app_list {
    canio_app_info* first = nullptr;
    canio_app_info* last = nullptr;

    canio_app_info* find(const char* name) const noexcept {
        for (canio_app_info* app = first; app; app = app->next)
            if (std::strcmp(app->name, name) == 0) return app;
        return nullptr;
    }

    // The record of `name`, appended when it is new; null when out of memory.
    canio_app_info* record_of(const char (&name)[sizeof(canio_app_info::name)]) noexcept {
        if (canio_app_info* app = find(name)) return app;
        auto* app = allocate_zeroed<canio_app_info>();
        if (!app) return nullptr;
        std::memcpy(app->name, name, sizeof app->name);
        (last ? last->next : first) = app;
        last = app;
        return app;
    }
};

// Adds the reply's usage entry unless one with the same first three words
// is there already; false when out of memory.
bool add_entry(canio_app_info& app, const app_info_request& reply) noexcept {
    for (const canio_app_entry* e = app.first; e; e = e->next)
        if (e->word_80 == reply.word_80 && e->word_72 == reply.word_72 && e->word_76 == reply.word_76) return true;
    auto* entry = allocate_zeroed<canio_app_entry>();
    if (!entry) return false;
    entry->word_80 = reply.word_80;
    entry->word_72 = reply.word_72;
    entry->word_76 = reply.word_76;
    entry->word_84 = reply.word_84;
    entry->word_88 = reply.word_88;
    (app.last ? app.last->next : app.first) = entry;
    app.last = entry;
    return true;
}

// Asks one card for its reports until a request fails; false when out of
// memory.
bool collect(handle device, app_info_request& request, app_list& list) noexcept {
    for (std::uint32_t index = 0;;) {
        request.index = index;
        request.name[0] = 0;
        if (!exchange(device, IOCTL_CANIO_GET_APP_INFO, request)) return true;
        ++index;
        // A name longer than a record holds, or unterminated, is cut.
        char name[sizeof(canio_app_info::name)];
        copy_text(name, request.name);
        if (name[0] == 0) continue;
        canio_app_info* app = list.record_of(name);
        if (!app || !add_entry(*app, request)) return false;
    }
}

}  // namespace
}  // namespace canio

using namespace canio;

extern "C" canio_app_info* CANIO_CALL CANIO_EXPORT_IMPL(canio_build_app_info_list)(void) noexcept {
    app_list list;
    app_info_request request;  // one buffer for every request of the call
    clear(request);
    for (const canio_card_node* card = lists().cards; card; card = card->next) {
        handle device = open_card_info(*card);
        if (device == invalid_handle) continue;
        bool complete = collect(device, request, list);
        platform::close_device(device);
        if (!complete) {
            // A partial list would look like a complete one: give none.
            CANIO_EXPORT_IMPL(canio_delete_app_info_list)(list.first);
            return nullptr;
        }
    }
    return list.first;
}

extern "C" void CANIO_CALL CANIO_EXPORT_IMPL(canio_delete_app_info_list)(canio_app_info* list) noexcept {
    while (list) {
        canio_app_info* next_app = list->next;
        for (canio_app_entry* entry = list->first; entry;) {
            canio_app_entry* next_entry = entry->next;
            platform::release(entry);
            entry = next_entry;
        }
        platform::release(list);
        list = next_app;
    }
}
