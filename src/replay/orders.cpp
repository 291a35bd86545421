/*
 * Sorts a recording's ops into separate queues and hands each out from its front. build() numbers
 * the queues and counts their ops, then lays the op numbers out in one shared array, a range for
 * each queue. next() looks at the op under a queue's cursor and take() moves the cursor on. The
 * ops stay in the recording, which is only pointed to.
 */
#include "replay/orders.h"

#include "base/quoted.h"
#include "platform/platform.h"
#include "trace/json.h"

namespace canio::replay {

bool orders::build(const recording& rec) noexcept {
    clear();
    rec_ = &rec;
    // The registry's and the tick's orders take numbers 0 and 1, even when they stay empty;
    // devices follow from 2.
    if (!orders_.push(order{}) || !orders_.push(order{})) return false;
    trace::array<std::uint32_t> order_of;  // op number -> order
    std::uint32_t in_orders = 0;
    for (const recorded_op& r : rec.ops) {
        std::uint32_t o = of(r.o.kind, r.o.path.view());
        // of() gives none for a heap op as well, and that must not add an order.
        if (o == none && trace::stream_of(r.o.kind) == trace::op_stream::device) {
            order added;
            added.path = r.o.path;
            if (!orders_.push(added)) return false;
            o = static_cast<std::uint32_t>(orders_.size() - 1);
        }
        if (!order_of.push(o)) return false;
        if (o != none) {
            ++orders_[o].count;
            ++in_orders;
        }
    }
    std::uint32_t first = 0;
    for (order& o : orders_) {
        // Counts 2, 0, 3 give starts 0, 2, 2. The count then restarts at 0 as the write position
        // of the loop below, which brings it back to its value.
        o.first = first;
        first += o.count;
        o.count = 0;
    }
    for (std::uint32_t i = 0; i < in_orders; ++i)
        if (!ops_.push(0)) return false;
    // Goes through the ops as recorded, so each range keeps their sequence.
    for (std::uint32_t op = 0; op < rec.ops.size(); ++op) {
        if (order_of[op] == none) continue;
        order& o = orders_[order_of[op]];
        ops_[o.first + o.count++] = op;
    }
    return true;
}

void orders::clear() noexcept {
    rec_ = nullptr;
    orders_ = trace::array<order>{};
    ops_ = trace::array<std::uint32_t>{};
}

std::uint32_t orders::of(op_kind kind, std::string_view path) const noexcept {
    switch (trace::stream_of(kind)) {
    case trace::op_stream::registry: return registry;
    case trace::op_stream::tick: return tick;
    case trace::op_stream::heap: return none;
    case trace::op_stream::device: break;
    }
    for (std::uint32_t i = first_device; i < orders_.size(); ++i)
        if (platform::same_name(orders_[i].path.view(), path)) return i;
    return none;
}

trace::text orders::path(std::uint32_t o) const noexcept { return o < orders_.size() ? orders_[o].path : trace::text{}; }

const recorded_op* orders::next(std::uint32_t o) const noexcept {
    // `none` is larger than any order's number and ends here too.
    if (o >= orders_.size() || orders_[o].next >= orders_[o].count) return nullptr;
    return &rec_->ops[ops_[orders_[o].first + orders_[o].next]];
}

void orders::take(std::uint32_t o) noexcept {
    // At the end of an order nothing moves, so `next` does not pass `count`.
    if (next(o)) ++orders_[o].next;
}

void where(trace::text_buffer& out, const recording& rec, const recorded_op& r) noexcept {
    out += "line ";
    trace::json::unsigned_integer(out, r.line);
    if (r.export_index >= 0) {
        const recorded_export& e = rec.exports[static_cast<std::size_t>(r.export_index)];
        out += ", in ";
        base::escaped(out, e.e.name.view());  // read from the trace
        out += " (export line ";
        trace::json::unsigned_integer(out, e.line);
        out += ')';
    } else {
        out += ", outside any export";
    }
}

}  // namespace canio::replay
