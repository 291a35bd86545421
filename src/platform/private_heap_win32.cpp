// The tools' private heap on Win32: a heap of its own (HeapCreate), made on
// first use and destroyed as the library unloads; and a TLS slot for the
// thread's value. Neither takes memory from the C runtime. And the spin
// lock's yield.
#include <windows.h>

#include <atomic>

#include "platform/private_heap.h"
#include "platform/spin_lock.h"
#include "platform/thread_slot.h"

namespace canio::platform {
namespace private_heap {
namespace {

std::atomic<HANDLE> heap{nullptr};
std::atomic<std::size_t> used{0};
std::atomic<std::size_t> limit{0};

HANDLE the_heap() {
    HANDLE h = heap.load(std::memory_order_acquire);
    if (h) return h;
    HANDLE made = HeapCreate(0, 0, 0);
    if (!made) return nullptr;
    if (heap.compare_exchange_strong(h, made, std::memory_order_acq_rel)) return made;
    HeapDestroy(made);  // another thread made one first
    return h;
}

bool reserve(std::size_t size) {
    const std::size_t cap = limit.load(std::memory_order_relaxed);
    std::size_t now = used.load(std::memory_order_relaxed);
    do {
        if (cap != 0 && (size > cap || now > cap - size)) return false;
    } while (!used.compare_exchange_weak(now, now + size, std::memory_order_relaxed));
    return true;
}

}  // namespace

void* allocate(std::size_t size) noexcept {
    HANDLE h = the_heap();
    if (!h || !reserve(size)) return nullptr;
    void* p = HeapAlloc(h, 0, size ? size : 1);
    if (!p) used.fetch_sub(size, std::memory_order_relaxed);
    return p;
}

void* reallocate(void* p, std::size_t size) noexcept {
    if (!p) return allocate(size);
    HANDLE h = the_heap();
    const std::size_t old = HeapSize(h, 0, p);
    if (size > old && !reserve(size - old)) return nullptr;
    void* q = HeapReAlloc(h, 0, p, size ? size : 1);
    if (!q) {
        if (size > old) used.fetch_sub(size - old, std::memory_order_relaxed);
        return nullptr;
    }
    if (size < old) used.fetch_sub(old - size, std::memory_order_relaxed);
    return q;
}

void release(void* p) noexcept {
    if (!p) return;
    HANDLE h = heap.load(std::memory_order_acquire);
    used.fetch_sub(HeapSize(h, 0, p), std::memory_order_relaxed);
    HeapFree(h, 0, p);
}

void destroy() noexcept {
    HANDLE h = heap.exchange(nullptr, std::memory_order_acq_rel);
    if (h) HeapDestroy(h);
    used.store(0, std::memory_order_relaxed);
}

void set_limit(std::size_t bytes) noexcept { limit.store(bytes, std::memory_order_relaxed); }
std::size_t in_use() noexcept { return used.load(std::memory_order_relaxed); }

}  // namespace private_heap

namespace {
DWORD slots[thread_slot_count] = {TLS_OUT_OF_INDEXES, TLS_OUT_OF_INDEXES};
}  // namespace

// TlsGetValue clears the thread's last error; the host's is kept, around
// TlsSetValue as well.
void* thread_value(thread_slot slot) noexcept {
    const DWORD index = slots[static_cast<unsigned>(slot)];
    if (index == TLS_OUT_OF_INDEXES) return nullptr;
    const DWORD error = GetLastError();
    void* value = TlsGetValue(index);
    SetLastError(error);
    return value;
}

void set_thread_value(void* value, thread_slot slot) noexcept {
    const DWORD index = slots[static_cast<unsigned>(slot)];
    if (index == TLS_OUT_OF_INDEXES) return;
    const DWORD error = GetLastError();
    TlsSetValue(index, value);
    SetLastError(error);
}

bool open_thread_value(thread_slot slot) noexcept {
    DWORD& index = slots[static_cast<unsigned>(slot)];
    if (index == TLS_OUT_OF_INDEXES) index = TlsAlloc();
    return index != TLS_OUT_OF_INDEXES;
}

void close_thread_value() noexcept {
    for (DWORD& index : slots) {
        if (index == TLS_OUT_OF_INDEXES) continue;
        TlsFree(index);
        index = TLS_OUT_OF_INDEXES;
    }
}

void yield_thread() noexcept { (void)SwitchToThread(); }

}  // namespace canio::platform
