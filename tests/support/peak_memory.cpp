/*
 * Counts the bytes held through the global operator new and reports how far that count climbs
 * while a function runs. The new operators pass through allocate and track, which raise live and
 * then peak if needed; the delete operators pass through release, which lowers live. Both counters
 * are process-wide, so other threads' allocations count too, and measurements must not overlap.
 */
#include "peak_memory.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::size_t> live{0};
std::atomic<std::size_t> peak{0};

void* track(void* p) {
    if (p == nullptr) return nullptr;
    // The usable size can exceed the size asked for; release subtracts the same figure, so no size
    // needs storing.
    const std::size_t now = live.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
    std::size_t seen = peak.load();
    // A failed exchange reloads seen, so the loop ends once peak is at least now.
    while (now > seen && !peak.compare_exchange_weak(seen, now)) {
    }
    return p;
}

void release(void* p) noexcept {
    if (p == nullptr) return;
    // The size must be read before the block is freed.
    live.fetch_sub(malloc_usable_size(p));
    std::free(p);
}

void* allocate(std::size_t size, std::size_t alignment) {
    const std::size_t bytes = std::max<std::size_t>(size, 1);
    // aligned_alloc gets a multiple of the alignment: 100 bytes at 64 become (100 + 63) / 64 * 64
    // = 128.
    void* p = alignment <= alignof(std::max_align_t)
                  ? std::malloc(bytes)
                  : std::aligned_alloc(alignment, (bytes + alignment - 1) / alignment * alignment);
    return track(p);
}

}  // namespace

void* operator new(std::size_t size) {
    if (void* p = allocate(size, 0)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    if (void* p = allocate(size, static_cast<std::size_t>(alignment))) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return operator new(size, alignment);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size, 0);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size, 0);
}
void operator delete(void* p) noexcept {
    release(p);
}
void operator delete[](void* p) noexcept {
    release(p);
}
void operator delete(void* p, std::size_t) noexcept {
    release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    release(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    release(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    release(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    release(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    release(p);
}

namespace halvorn::testing {

std::size_t peakExtraBytes(const std::function<void()>& run) {
    const std::size_t before = live.load();
    peak.store(before);
    run();
    return peak.load() - before;
}

}  // namespace halvorn::testing
