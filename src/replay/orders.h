// The orders in which replay matches a recording's ops, each taken from its
// first op on: the registry walk's, the tick's, and each device path's (its
// opens, requests and closes); the heap's ops belong to none. Replay serves
// a live call the next op of its order; canio-trace diff pairs the ops of two
// sessions the same way.
#pragma once

#include <cstdint>
#include <string_view>

#include "replay/reader.h"
#include "trace/buffer.h"

namespace canio::replay {

class orders {
public:
    static constexpr std::uint32_t none = 0xFFFFFFFFu;

    // Sorts the ops of `rec`, which must outlive this; false when there is
    // no memory.
    bool build(const recording& rec) noexcept;
    // Back to nothing, giving back the memory.
    void clear() noexcept;

    // The order a call of `kind` on the device `path` is matched in (paths
    // compare as the system compares names); none for the heap's ops and for
    // a device path the recording does not hold.
    std::uint32_t of(op_kind kind, std::string_view path) const noexcept;
    // A device order's path as recorded.
    trace::text path(std::uint32_t order) const noexcept;
    // The next op of the order not yet taken; null at its end and for none.
    const recorded_op* next(std::uint32_t order) const noexcept;
    // Moves the order past its next op.
    void take(std::uint32_t order) noexcept;
    // The ops in all orders.
    std::uint64_t size() const noexcept { return ops_.size(); }

private:
    struct order {
        trace::text path;  // a device order's, as recorded
        std::uint32_t first = 0, count = 0, next = 0;
    };
    static constexpr std::uint32_t registry = 0, tick = 1, first_device = 2;

    const recording* rec_ = nullptr;
    trace::array<order> orders_;
    trace::array<std::uint32_t> ops_;  // op numbers, order by order
};

// Where a recorded op of `rec` stands, for reports: "line N, in EXPORT
// (export line M)", or "line N, outside any export".
void where(trace::text_buffer& out, const recording& rec, const recorded_op& r) noexcept;

}  // namespace canio::replay
