// The virtual card model's request handler, as the kernel driver hands it
// the requests of any caller: the input chooses a sequence of opens (by the
// objects' names, in any letter case, or by bytes), closes, requests with
// any code, any lengths and exact-size buffers (apart, in place, or absent),
// time passing, and resets. After every call the target checks what the
// model promises its shell: a request never reports more bytes than the
// output length and writes nothing past what it reports, a failed request
// writes nothing at all, the input is never written, a closed or stale
// token is refused, and an instance has one holder at a time.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <strings.h>
#include <vector>

#include "fuzz_support.h"
#include "virtual/model.h"

using namespace canio;
using namespace canio::fuzz;
using vcard::result;

namespace {

std::uint32_t now_ms = 0;
std::uint32_t clock_now(void*) noexcept { return now_ms; }

vcard::model cards;  // static storage, as in the driver

// A buffer of exactly `size` bytes on the heap, so that AddressSanitizer
// sees the first byte past its end; null for size 0 when asked.
struct exact {
    std::uint8_t* p = nullptr;
    std::size_t size = 0;
    exact(std::size_t n, bool null_when_empty) : size(n) {
        if (n || !null_when_empty) p = static_cast<std::uint8_t*>(std::malloc(n ? n : 1));
        if ((n || !null_when_empty) && !p) std::abort();
    }
    ~exact() { std::free(p); }
    exact(const exact&) = delete;
    exact& operator=(const exact&) = delete;
    std::vector<std::uint8_t> bytes() const { return p ? std::vector<std::uint8_t>(p, p + size) : std::vector<std::uint8_t>{}; }
};

// Lengths at the edges of the requests' sizes, and any up to a little over
// the largest request.
std::uint32_t length(input& in) {
    switch (in.below(3)) {
    case 0:
        return in.pick<std::uint32_t>({0, 1, 3, 4, 7, 8, 11, 12, 15, 16, 19, 20, 23, 24, 28, 31, 32, 36, 40, 48, 63,
                                       64, 68, 72, 92, 96, 100, 104, 128, 200, 256, 344, 376, 512, 1023, 1024,
                                       1025, 4095, 4096, 4097, 4104, 4108, 4112});
    case 1: return in.byte();
    default: return in.u16() % 4200;
    }
}

// Request codes: mostly the card driver's family, where every known code
// lies, sometimes any word.
std::uint32_t request_code(input& in) {
    if (in.below(8) == 0) return in.u32();
    return 0x80002000u + 4u * (in.u16() % 0x300u) + (in.below(8) == 0 ? in.below(4) : 0);
}

struct open_token {
    std::uint64_t token;
    std::uint32_t object;
};

struct run {
    explicit run(input& from) : in(from) {}

    input& in;
    std::vector<open_token> held;         // instances and info devices open now
    std::vector<std::uint64_t> refused;  // closed, or given out before a reset
    std::vector<bool> instance_held = std::vector<bool>(vcard::object_count, false);

    bool is_info(std::uint32_t object) const { return object % vcard::objects_per_card == 0; }

    // The object a path names as the driver names its objects (the "\\.\"
    // prefix optional, any letter case), or object_count for none.
    static std::uint32_t object_of(const char* path) {
        if (std::strncmp(path, "\\\\.\\", 4) == 0) path += 4;
        for (std::uint32_t i = 0; i < vcard::object_count; ++i) {
            char name[32];
            if (vcard::object_name(i, name, sizeof name) && strcasecmp(name, path) == 0) return i;
        }
        return vcard::object_count;
    }

    void open() {
        std::uint32_t object = in.u16() % (vcard::object_count + 8);
        char name[48] = {};
        if (object < vcard::object_count) {
            char plain[32];
            FUZZ_CHECK(vcard::object_name(object, plain, sizeof plain), "object_name");
            std::string path = (in.byte() & 1) ? std::string("\\\\.\\") + plain : std::string(plain);
            const std::uint8_t upper = in.byte();
            for (std::size_t i = 0; i < path.size() && i < sizeof name - 1; ++i)
                name[i] = (upper >> (i % 8)) & 1 ? static_cast<char>(std::toupper(static_cast<unsigned char>(path[i])))
                                                 : path[i];
        } else {
            const auto raw = in.take(in.below(sizeof name));
            std::copy(raw.begin(), raw.end(), name);
            name[sizeof name - 1] = 0;
            object = object_of(name);
        }
        std::uint64_t token = 0;
        const result r = cards.open(name, &token);
        if (object == vcard::object_count) {
            FUZZ_CHECK(r == result::not_found, "open of a name no object has");
            return;
        }
        if (!is_info(object) && instance_held[object]) {
            FUZZ_CHECK(r == result::access_denied, "a held instance opened twice");
            return;
        }
        FUZZ_CHECK(r == result::ok && token != 0, "open of a free object");
        for (const open_token& h : held) FUZZ_CHECK(h.token != token || is_info(object), "a token given out twice");
        for (std::uint64_t t : refused) FUZZ_CHECK(t != token || is_info(object), "a closed token given out again");
        if (!is_info(object)) instance_held[object] = true;
        held.push_back({token, object});
    }

    void close() {
        std::size_t at = held.size();
        if (held.empty() || in.below(8) == 0) {
            // Any token: the model ignores it unless it is one of ours.
            const std::uint64_t token = static_cast<std::uint64_t>(edge_word(in)) << 32 | edge_word(in);
            at = static_cast<std::size_t>(
                std::find_if(held.begin(), held.end(), [&](const open_token& h) { return h.token == token; }) -
                held.begin());
            if (at == held.size()) {
                cards.close(token);
                return;
            }
        } else {
            at = in.byte() % held.size();
        }
        const open_token h = held[at];
        held.erase(held.begin() + static_cast<std::ptrdiff_t>(at));
        cards.close(h.token);
        if (!is_info(h.object)) {
            instance_held[h.object] = false;
            refused.push_back(h.token);
        }
    }

    std::uint64_t pick_token(bool* must_refuse) {
        *must_refuse = false;
        const std::uint32_t how = in.below(8);
        if (how < 5 && !held.empty()) return held[in.byte() % held.size()].token;
        if (how < 7 && !refused.empty()) {
            *must_refuse = true;
            return refused[in.byte() % refused.size()];
        }
        return static_cast<std::uint64_t>(edge_word(in)) << 32 | edge_word(in);
    }

    void request() {
        bool must_refuse = false;
        const std::uint64_t token = pick_token(&must_refuse);
        const std::uint32_t code = request_code(in);
        const std::uint32_t in_len = length(in), out_len = length(in);
        const std::uint32_t shape = in.below(4);  // 0 apart, 1 in place, 2 no input, 3 no output
        const bool in_place = shape == 1;
        exact shared(in_place ? std::max(in_len, out_len) : 0, true);
        exact input_buffer(in_place || shape == 2 ? 0 : in_len, shape == 2 || in.below(4) == 0);
        exact output_buffer(in_place || shape == 3 ? 0 : out_len, shape == 3 || in.below(4) == 0);
        std::uint8_t* in_p = in_place ? shared.p : input_buffer.p;
        std::uint8_t* out_p = in_place ? shared.p : output_buffer.p;
        const std::uint32_t sent_len = in_p ? in_len : 0, room = out_p ? out_len : 0;
        // The input: words at the edges up front, then bytes, then zeros.
        if (in_p) {
            std::memset(in_p, 0, sent_len);
            std::uint32_t at = 0;
            for (; at + 4 <= sent_len && at < 32; at += 4) {
                const std::uint32_t w = edge_word(in);
                std::memcpy(in_p + at, &w, 4);
            }
            const auto rest = in.take(std::min<std::uint32_t>(sent_len - at, in.byte()));
            std::copy(rest.begin(), rest.end(), in_p + at);
        }
        if (out_p && !in_place) std::memset(out_p, in.byte(), room);
        const std::vector<std::uint8_t> sent = in_place ? shared.bytes() : input_buffer.bytes();
        const std::vector<std::uint8_t> before = in_place ? shared.bytes() : output_buffer.bytes();

        std::uint32_t returned = 0xDEADBEEF;
        const result r = cards.control(token, code, in_p, sent_len, out_p, room, &returned);

        const std::vector<std::uint8_t> after = in_place ? shared.bytes() : output_buffer.bytes();
        FUZZ_CHECK(returned <= room, "more bytes returned than the output holds");
        if (!in_place) FUZZ_CHECK(input_buffer.bytes() == sent, "the input written");
        if (r != result::ok) {
            FUZZ_CHECK(returned == 0, "a failed request returned bytes");
            FUZZ_CHECK(after == before, "a failed request wrote its buffer");
        } else {
            FUZZ_CHECK(std::equal(after.begin() + returned, after.end(), before.begin() + returned),
                       "a request wrote past the bytes it returned");
        }
        if (must_refuse) FUZZ_CHECK(r == result::invalid_handle, "a closed token was served");
    }

    // Power-on again: nothing is held, and no token given out before names
    // anything after.
    void reset() {
        cards.reset(&clock_now, nullptr);
        for (const open_token& h : held)
            if (!is_info(h.object)) refused.push_back(h.token);
        held.clear();
        std::fill(instance_held.begin(), instance_held.end(), false);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    input in(data, size);
    now_ms = in.u32();
    run r(in);
    r.reset();
    r.refused.clear();  // tokens of earlier inputs: a new run knows none
    for (int step = 0; step < 512 && !in.empty(); ++step) {
        switch (in.below(16)) {
        case 0: case 1: case 2: r.open(); break;
        case 3: r.close(); break;
        case 4: now_ms += in.u16(); break;
        case 5:
            if (in.below(16) == 0) r.reset();
            break;
        default: r.request(); break;
        }
    }
    return 0;
}
