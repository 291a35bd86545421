// The containers of the seam's layers (replay, faults, the tracer), the trace
// format and the tools, on the private heap (platform/private_heap.h). Every
// one of them survives a failed allocation: it then says so (failed()) and
// keeps what it held, so that a tool short of memory loses a line or a
// recording, never the host's call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

#include "platform/private_heap.h"

namespace canio::base {

// Growing bytes. Once an append fails, later appends are dropped until
// clear().
class text_buffer {
public:
    text_buffer() noexcept = default;
    // Over `size` bytes of the caller's (on the stack, where no memory may be
    // taken): an append past them fails.
    text_buffer(char* storage, std::size_t size) noexcept : data_(storage), capacity_(size), borrowed_(true) {}
    text_buffer(const text_buffer&) = delete;
    text_buffer& operator=(const text_buffer&) = delete;
    text_buffer(text_buffer&& other) noexcept { take(other); }
    text_buffer& operator=(text_buffer&& other) noexcept {
        if (this != &other) {
            if (!borrowed_) platform::private_heap::release(data_);
            take(other);
        }
        return *this;
    }
    ~text_buffer() {
        if (!borrowed_) platform::private_heap::release(data_);
    }

    void append(const char* p, std::size_t n) noexcept {
        if (n == 0 || !room(n)) return;
        std::memcpy(data_ + size_, p, n);
        size_ += n;
    }
    void append(std::string_view s) noexcept { append(s.data(), s.size()); }
    text_buffer& operator+=(std::string_view s) noexcept {
        append(s);
        return *this;
    }
    text_buffer& operator+=(char c) noexcept {
        if (room(1)) data_[size_++] = c;
        return *this;
    }
    // Room for `n` more bytes, written through end() and taken with grow().
    bool room(std::size_t n) noexcept {
        if (failed_) return false;
        if (capacity_ - size_ >= n) return true;
        if (borrowed_ || n > (std::size_t{1} << 40)) return fail();
        std::size_t want = capacity_ < 256 ? 256 : capacity_ * 2;
        while (want - size_ < n) want *= 2;
        void* p = platform::private_heap::reallocate(data_, want);
        if (!p) return fail();
        data_ = static_cast<char*>(p);
        capacity_ = want;
        return true;
    }
    // Room for `n` more bytes without taking memory.
    bool has_room(std::size_t n) const noexcept { return !failed_ && capacity_ - size_ >= n; }
    char* begin() noexcept { return data_; }
    char* end() noexcept { return data_ + size_; }
    void grow(std::size_t n) noexcept { size_ += n; }
    void resize_down(std::size_t n) noexcept {
        if (n < size_) size_ = n;
    }

    void clear() noexcept {
        size_ = 0;
        failed_ = false;
    }
    // Gives the memory back when it has grown past `keep` bytes.
    void shrink(std::size_t keep) noexcept {
        if (capacity_ <= keep || borrowed_) return;
        platform::private_heap::release(data_);
        data_ = nullptr;
        size_ = capacity_ = 0;
    }
    bool failed() const noexcept { return failed_; }
    bool fail() noexcept {
        failed_ = true;
        return false;
    }
    const char* data() const noexcept { return data_ ? data_ : ""; }
    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    std::string_view view() const noexcept { return {data(), size_}; }

private:
    void take(text_buffer& other) noexcept {
        data_ = other.data_;
        size_ = other.size_;
        capacity_ = other.capacity_;
        failed_ = other.failed_;
        borrowed_ = other.borrowed_;
        other.data_ = nullptr;
        other.size_ = other.capacity_ = 0;
        other.failed_ = other.borrowed_ = false;
    }

    char* data_ = nullptr;
    std::size_t size_ = 0, capacity_ = 0;
    bool failed_ = false;
    bool borrowed_ = false;  // data_ is the caller's
};

// Text on the stack, cut at N bytes: for what runs where no memory may be
// taken (as the process ends).
template <std::size_t N>
class fixed_text {
public:
    fixed_text& operator+=(std::string_view s) noexcept {
        const std::size_t n = s.size() < N - size_ ? s.size() : N - size_;
        std::memcpy(data_ + size_, s.data(), n);
        size_ += n;
        return *this;
    }
    fixed_text& number(std::uint64_t v) noexcept {
        char digits[20];
        int n = 20;
        do {
            digits[--n] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v);
        return *this += std::string_view(digits + n, static_cast<std::size_t>(20 - n));
    }
    std::string_view view() const noexcept { return {data_, size_}; }

private:
    char data_[N];
    std::size_t size_ = 0;
};

// A growing array of plain values.
template <class T>
class array {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

public:
    array() noexcept = default;
    array(const array&) = delete;
    array& operator=(const array&) = delete;
    array(array&& other) noexcept { take(other); }
    array& operator=(array&& other) noexcept {
        if (this != &other) {
            platform::private_heap::release(data_);
            take(other);
        }
        return *this;
    }
    ~array() { platform::private_heap::release(data_); }

    // False, the array unchanged, when there is no memory for it.
    bool push(const T& value) noexcept {
        if (size_ == capacity_) {
            std::size_t want = capacity_ ? capacity_ * 2 : 16;
            void* p = platform::private_heap::reallocate(data_, want * sizeof(T));
            if (!p) return false;
            data_ = static_cast<T*>(p);
            capacity_ = want;
        }
        data_[size_++] = value;
        return true;
    }
    void pop() noexcept { --size_; }
    void clear() noexcept { size_ = 0; }
    // Removes the element at `i`, keeping the order of the rest.
    void erase(std::size_t i) noexcept {
        std::memmove(static_cast<void*>(data_ + i), data_ + i + 1, (size_ - i - 1) * sizeof(T));
        --size_;
    }
    T& operator[](std::size_t i) noexcept { return data_[i]; }
    const T& operator[](std::size_t i) const noexcept { return data_[i]; }
    T& back() noexcept { return data_[size_ - 1]; }
    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    T* begin() noexcept { return data_; }
    T* end() noexcept { return data_ + size_; }
    const T* begin() const noexcept { return data_; }
    const T* end() const noexcept { return data_ + size_; }

private:
    void take(array& other) noexcept {
        data_ = other.data_;
        size_ = other.size_;
        capacity_ = other.capacity_;
        other.data_ = nullptr;
        other.size_ = other.capacity_ = 0;
    }

    T* data_ = nullptr;
    std::size_t size_ = 0, capacity_ = 0;
};

// Bytes kept at stable addresses until clear(): the texts and data that the
// views of a read trace point into.
class pool {
public:
    pool() noexcept = default;
    pool(const pool&) = delete;
    pool& operator=(const pool&) = delete;
    pool(pool&& other) noexcept : chunks_(other.chunks_), used_(other.used_) {
        other.chunks_ = nullptr;
        other.used_ = 0;
    }
    pool& operator=(pool&& other) noexcept {
        if (this != &other) {
            clear();
            chunks_ = other.chunks_;
            used_ = other.used_;
            other.chunks_ = nullptr;
            other.used_ = 0;
        }
        return *this;
    }
    ~pool() { clear(); }

    // `n` bytes (not initialised), null when there is no memory for them.
    void* take(std::size_t n) noexcept {
        n = (n + 7) & ~std::size_t{7};
        if (!chunks_ || chunks_->size - used_ < n) {
            const std::size_t size = n > chunk_size / 4 ? n : chunk_size;
            auto* c = static_cast<chunk*>(platform::private_heap::allocate(sizeof(chunk) + size));
            if (!c) return nullptr;
            c->size = size;
            // A block bigger than a chunk's quarter gets a chunk of its own,
            // kept behind the current one so that its room is not lost.
            if (chunks_ && size != chunk_size) {
                c->next = chunks_->next;
                chunks_->next = c;
                return c + 1;
            }
            c->next = chunks_;
            chunks_ = c;
            used_ = 0;
        }
        void* p = reinterpret_cast<char*>(chunks_ + 1) + used_;
        used_ += n;
        return p;
    }
    // A copy of `n` bytes, null when there is no memory (or n is 0).
    const void* copy(const void* p, std::size_t n) noexcept {
        if (n == 0) return nullptr;
        void* q = take(n);
        if (q) std::memcpy(q, p, n);
        return q;
    }
    void clear() noexcept {
        while (chunks_) {
            chunk* c = chunks_;
            chunks_ = c->next;
            platform::private_heap::release(c);
        }
        used_ = 0;
    }

private:
    static constexpr std::size_t chunk_size = std::size_t{64} << 10;
    struct alignas(16) chunk {
        chunk* next;
        std::size_t size;
    };
    chunk* chunks_ = nullptr;
    std::size_t used_ = 0;
};

}  // namespace canio::base
