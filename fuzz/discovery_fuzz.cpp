// Discovery and the channel table: the input sets the registry, answers
// every open and request of the probing, the refreshes and the channel
// handles, and chooses a sequence of the discovery, table, handle and
// lookup exports with their arguments.
#include "fuzz_support.h"

using namespace canio;
using namespace canio::fuzz;

namespace {

constexpr std::size_t record_size = sizeof(canio_channel_entry);

// The table's records as the host reads them: the count within 64, every
// text ending inside its field.
void check_table(const char* where) {
    const channel_table_state& t = channel_table();
    FUZZ_CHECK(t.count >= 0 && t.count <= channel_table_capacity, where);
    for (std::int32_t i = 0; i < t.count; ++i) {
        const canio_channel_entry& r = t.records[i];
        FUZZ_CHECK(r.listed == 1, where);
        FUZZ_CHECK(field_terminated(r.channel_name, name_field_size), where);
        FUZZ_CHECK(field_terminated(r.device_path, sizeof r.device_path), where);
        FUZZ_CHECK(field_terminated(r.status_text, sizeof r.status_text), where);
        FUZZ_CHECK(field_terminated(r.card_text, sizeof r.card_text), where);
        // The build makes a record only for a name it did not find.
        for (std::int32_t j = 0; j < i; ++j)
            FUZZ_CHECK(std::strcmp(t.records[j].channel_name, r.channel_name) != 0, where);
    }
}

// A record argument: one of the table's (or null past its count), the
// caller's own copy, or null.
canio_channel_entry* record_argument(input& in, guarded& copy) {
    switch (in.below(3)) {
    case 0: return canio_get_channel(static_cast<std::int32_t>(in.below(66)));
    case 1: return copy.as<canio_channel_entry>();
    default: return nullptr;
    }
}

// The caller's copy: a table record, or a name from the input, terminated
// or filling the whole field.
void fill_copy(input& in, guarded& copy) {
    auto* r = copy.as<canio_channel_entry>();
    if (const canio_channel_entry* from = canio_get_channel(static_cast<std::int32_t>(in.below(66)))) {
        std::memcpy(r, from, record_size);
        return;
    }
    std::memset(r, 0, record_size);
    r->handle = CANIO_INVALID_HANDLE;
    auto name = in.take(in.pick<std::size_t>({0, 5, 7, 31, 40, 64}));
    if (!name.empty()) std::memcpy(r->channel_name, name.data(), name.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    input in(data, size);
    scripted_driver driver(in);
    const std::int64_t baseline = fresh_state(driver);
    script_registry(in);
    std::uint32_t tick = in.pick<std::uint32_t>({0, 1000, 0xFFFFFF00, in.u32()});
    standin::set_tick(tick);

    guarded copy(record_size);
    fill_copy(in, copy);

    for (int step = 0; step < 48 && !in.empty(); ++step) {
        const std::size_t handles = standin::open_handles();
        long opened = 0;  // handles the call may leave open (+) or close (-)
        const char* where = "";
        switch (in.below(16)) {
        case 0:
            where = "canioBuildChannelListEx";
            FUZZ_CHECK(plain_status(canioBuildChannelListEx()), where);
            break;
        case 1:
            where = "canio_build_channel_list";
            FUZZ_CHECK(plain_status(canio_build_channel_list()), where);
            break;
        case 2: {
            where = "canio_update_channel_entry";
            const std::uint32_t index = in.pick<std::uint32_t>({0, 1, 63, 64, 0xFFFFFFFF, in.byte()});
            canio_status s = canio_update_channel_entry(index);
            FUZZ_CHECK(s == (index < static_cast<std::uint32_t>(channel_table().count) ? CANIO_OK : CANIO_FAIL), where);
            break;
        }
        case 3:
            where = "canio_update_channel_info";
            FUZZ_CHECK(plain_status(canio_update_channel_info(record_argument(in, copy))), where);
            break;
        case 4:
            where = "canio_update_channel_status";
            FUZZ_CHECK(plain_status(canio_update_channel_status(record_argument(in, copy))), where);
            break;
        case 5: {
            where = "canio_open_channel";
            canio_status s = canio_open_channel(record_argument(in, copy), in.pick<std::int32_t>({0, 1, -1}));
            FUZZ_CHECK(plain_status(s), where);
            opened = s == CANIO_OK ? 1 : 0;
            break;
        }
        case 6:
            where = "canio_close_channel";
            FUZZ_CHECK(canio_close_channel(record_argument(in, copy)) == CANIO_OK, where);
            opened = -1;
            break;
        case 7: {
            where = "canio_get_channel";
            const auto index = static_cast<std::int32_t>(in.pick<std::uint32_t>({0, 63, 64, 0xFFFFFFFF, in.byte()}));
            const channel_table_state& t = channel_table();
            const canio_channel_entry* r = canio_get_channel(index);
            FUZZ_CHECK(r == (index >= 0 && index < t.count ? &t.records[index] : nullptr), where);
            break;
        }
        case 8: {
            where = "canio_find_channel_by_name";
            auto wanted = in.take(in.below(40));
            guarded name(wanted.size() + 1, 0);
            if (!wanted.empty()) std::memcpy(name.data(), wanted.data(), wanted.size());
            // The records must exist: the table's 64, or the caller's one.
            const canio_channel_entry* records = canio_get_channel(0);
            std::int32_t n = in.pick<std::int32_t>({0, 1, -1, channel_table().count, 64});
            if (!records) {
                records = copy.as<canio_channel_entry>();
                n = n > 1 ? 1 : n;
            }
            std::int32_t found = canio_find_channel_by_name(records, n, name.text());
            FUZZ_CHECK(found >= -1 && found < (n > 0 ? n : 0), where);
            name.check(where);
            break;
        }
        case 9: {
            where = "canio_find_first_channel_by_hw_type";
            const canio_channel_entry* records = canio_get_channel(0);
            if (!records) records = copy.as<canio_channel_entry>();  // the count is 0: nothing is read
            std::int32_t found = canio_find_first_channel_by_hw_type(records, in.pick<std::int32_t>({0, 1, 2, -1}));
            FUZZ_CHECK(found >= -1 && found < channel_table().count, where);
            break;
        }
        case 10:
        case 11: {
            where = "canio_get_first/next_valid_ch_name";
            guarded buffer(in.pick<std::size_t>({1, 2, 4, 31, 32, 40, 0}));
            canio_status s = (step % 2 == 0) ? canio_get_first_valid_ch_name(buffer.text(), buffer.size())
                                             : canio_get_next_valid_ch_name(buffer.text(), buffer.size());
            FUZZ_CHECK(plain_status(s), where);
            FUZZ_CHECK(s != CANIO_OK || buffer.terminated(), where);
            buffer.check(where);
            break;
        }
        case 12:
            where = "canio_is_channel_list_built";
            FUZZ_CHECK(canio_is_channel_list_built() == (lists().cards ? 1 : 0), where);
            break;
        case 13:
            where = "canio_deallocate";
            canio_deallocate();
            FUZZ_CHECK(lists().cards == nullptr && lists().channels == nullptr, where);
            break;
        case 14:
            where = "tick";
            tick += in.pick<std::uint32_t>({0, 1, 999, 1000, 0x80000000, in.u32()});
            standin::set_tick(tick);
            if (in.byte() & 1) fill_copy(in, copy);
            break;
        default:
            where = "fail_allocation";
            standin::fail_allocation(in.below(8));  // 0 turns it off
            break;
        }
        copy.check(where);
        check_table(where);
        // The heap holds the name lists' nodes and nothing else.
        FUZZ_CHECK(standin::live_allocations() == baseline + name_nodes(where), where);
        // Only the channel handles may leave an instance open or close one;
        // everything else closes what it opened.
        const auto now = static_cast<long>(standin::open_handles());
        const auto before = static_cast<long>(handles);
        FUZZ_CHECK(opened > 0 ? now - before <= 1 && now >= before
                              : (opened < 0 ? before - now <= 1 && now <= before : now == before),
                   where);
    }
    standin::fail_allocation(0);
    canio_deallocate();
    FUZZ_CHECK(standin::live_allocations() == baseline, "end");
    return 0;
}
