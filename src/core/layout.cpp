// The catalogue of requests: a list that every CANIO_REQUEST joins as the
// library loads, read only by the tracer and replay.
#include "core/layout.h"

#include <atomic>

namespace canio {
namespace {

const request_info* catalogue = nullptr;

}  // namespace

request_info::request_info(std::uint32_t c, const char* n, const layout_info* (*i)() noexcept,
                           const layout_info* (*o)() noexcept) noexcept
    : code(c), name(n), in(i), out(o), next(catalogue) {
    catalogue = this;
}

const request_info* first_request() noexcept { return catalogue; }

namespace {
// The entries found so far, by the code's function number: the catalogue
// is a list the tracer and replay look codes up in on every request.
constexpr std::uint32_t remembered_count = 4096;
std::atomic<const request_info*> remembered[remembered_count];
}  // namespace

const request_info* find_request(std::uint32_t code) noexcept {
    std::atomic<const request_info*>& slot = remembered[(code >> 2) % remembered_count];
    const request_info* known = slot.load(std::memory_order_acquire);
    if (known && known->code == code) return known;
    for (const request_info* r = catalogue; r; r = r->next)
        if (r->code == code) {
            slot.store(r, std::memory_order_release);
            return r;
        }
    return nullptr;
}

}  // namespace canio
