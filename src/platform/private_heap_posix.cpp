// The tools' private heap on POSIX: blocks in size classes of powers of two
// carved from mapped slabs and kept on free lists, and large blocks mapped
// one by one. None of it comes from malloc. And the spin lock's yield.
#include <sched.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstring>

#include "platform/os.h"
#include "platform/private_heap.h"
#include "platform/thread_slot.h"
#include "platform/spin_lock.h"

namespace canio::platform {
namespace private_heap {
namespace {

constexpr std::size_t header_size = 16;  // keeps blocks 16-byte aligned
constexpr int smallest_class = 5;        // 32 bytes, header included
constexpr int largest_class = 20;        // 1 MiB; larger blocks are mapped alone
constexpr std::size_t slab_size = std::size_t{2} << 20;

struct header {
    std::size_t size;   // the block's whole size, header included
    header* next;       // free list, or the list of large blocks
};

struct slab {
    slab* next;
    std::size_t size;
};

struct heap_state {
    spin_lock lock;
    header* free_lists[largest_class + 1] = {};
    slab* slabs = nullptr;
    char* bump = nullptr;  // the free end of the newest slab
    char* bump_end = nullptr;
    header* large = nullptr;
    std::size_t mapped = 0;  // bytes taken from the system
    std::size_t used = 0;    // bytes handed out, headers included
    std::size_t limit = 0;
};

// Constant-initialised and trivially destructible: usable at any time.
heap_state state;

// Under the lock; the lock is held over a fork from the first map on.
void* map(std::size_t size) {
    (void)os::hold_over_fork(state.lock);
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

int class_of(std::size_t whole) {
    int c = smallest_class;
    while ((std::size_t{1} << c) < whole) ++c;
    return c;
}

bool within_limit(std::size_t more) { return state.limit == 0 || state.used + more <= state.limit; }

// Under the lock.
header* take(std::size_t size) {
    if (size > (std::size_t{1} << 62)) return nullptr;
    const std::size_t whole = size + header_size;
    if (whole > (std::size_t{1} << largest_class)) {
        const std::size_t mapped = (whole + 4095) & ~std::size_t{4095};
        if (!within_limit(mapped)) return nullptr;
        auto* h = static_cast<header*>(map(mapped));
        if (!h) return nullptr;
        h->size = mapped;
        h->next = state.large;
        state.large = h;
        state.mapped += mapped;
        state.used += mapped;
        return h;
    }
    const int c = class_of(whole);
    const std::size_t block = std::size_t{1} << c;
    if (!within_limit(block)) return nullptr;
    header* h = state.free_lists[c];
    if (h) {
        state.free_lists[c] = h->next;
    } else {
        if (static_cast<std::size_t>(state.bump_end - state.bump) < block) {
            auto* s = static_cast<slab*>(map(slab_size));
            if (!s) return nullptr;
            s->next = state.slabs;
            s->size = slab_size;
            state.slabs = s;
            state.mapped += slab_size;
            // The slab's record takes the first 64 bytes; blocks are multiples of 32 bytes
            // after it, so every block's data is 16-byte aligned.
            state.bump = reinterpret_cast<char*>(s) + 64;
            state.bump_end = reinterpret_cast<char*>(s) + slab_size;
        }
        h = reinterpret_cast<header*>(state.bump);
        state.bump += block;
    }
    h->size = block;
    h->next = nullptr;
    state.used += block;
    return h;
}

void give_back(header* h) {
    state.used -= h->size;
    if (h->size > (std::size_t{1} << largest_class)) {
        for (header** p = &state.large; *p; p = &(*p)->next)
            if (*p == h) {
                *p = h->next;
                break;
            }
        state.mapped -= h->size;
        ::munmap(h, h->size);
        return;
    }
    const int c = class_of(h->size);
    h->next = state.free_lists[c];
    state.free_lists[c] = h;
}

header* header_of(void* p) { return reinterpret_cast<header*>(static_cast<char*>(p) - header_size); }

}  // namespace

void* allocate(std::size_t size) noexcept {
    spin_guard held(state.lock);
    header* h = take(size);
    return h ? reinterpret_cast<char*>(h) + header_size : nullptr;
}

void* reallocate(void* p, std::size_t size) noexcept {
    if (!p) return allocate(size);
    spin_guard held(state.lock);
    header* old = header_of(p);
    const std::size_t room = old->size - header_size;
    if (size <= room && (size > room / 2 || room <= 64)) return p;
    header* h = take(size);
    if (!h) return nullptr;
    std::memcpy(reinterpret_cast<char*>(h) + header_size, p, size < room ? size : room);
    give_back(old);
    return reinterpret_cast<char*>(h) + header_size;
}

void release(void* p) noexcept {
    if (!p) return;
    spin_guard held(state.lock);
    give_back(header_of(p));
}

void destroy() noexcept {
    spin_guard held(state.lock);
    while (state.large) {
        header* h = state.large;
        state.large = h->next;
        ::munmap(h, h->size);
    }
    while (state.slabs) {
        slab* s = state.slabs;
        state.slabs = s->next;
        ::munmap(s, s->size);
    }
    for (auto& list : state.free_lists) list = nullptr;
    state.bump = state.bump_end = nullptr;
    state.mapped = state.used = 0;
}

void set_limit(std::size_t bytes) noexcept {
    spin_guard held(state.lock);
    state.limit = bytes;
}

std::size_t in_use() noexcept {
    spin_guard held(state.lock);
    return state.used;
}

}  // namespace private_heap

namespace {
// Initial-exec: static TLS, which a library loaded at run time gets without
// the loader allocating a block for it on a thread's first use.
__attribute__((tls_model("initial-exec"))) thread_local void* values_of_thread[thread_slot_count] = {};
}  // namespace

void* thread_value(thread_slot slot) noexcept { return values_of_thread[static_cast<unsigned>(slot)]; }
void set_thread_value(void* value, thread_slot slot) noexcept { values_of_thread[static_cast<unsigned>(slot)] = value; }
bool open_thread_value(thread_slot) noexcept { return true; }
void close_thread_value() noexcept {}

void yield_thread() noexcept { (void)::sched_yield(); }

}  // namespace canio::platform
