// The catalogue of requests: a list that every CANIO_REQUEST joins as the
// library loads, read only by the tracer.
#include "core/layout.h"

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

const request_info* find_request(std::uint32_t code) noexcept {
    for (const request_info* r = catalogue; r; r = r->next)
        if (r->code == code) return r;
    return nullptr;
}

}  // namespace canio
