#include "allocation_watch.h"

#include <atomic>
#include <cstdlib>
#include <limits>
#include <new>

namespace {

std::atomic<bool> watching{false};
std::atomic<std::size_t> largest{0};

void note(std::size_t size) noexcept {
    if (!watching.load(std::memory_order_relaxed)) return;
    std::size_t seen = largest.load(std::memory_order_relaxed);
    while (size > seen && !largest.compare_exchange_weak(seen, size)) {
    }
}

}  // namespace

namespace halvorn {

void startWatchingAllocations() {
    largest = 0;
    watching = true;
}

std::size_t stopWatchingAllocations() {
    watching = false;
    return largest.load();
}

bool watchSeesMalloc() {
    // Through a volatile pointer, so the call is really made.
    void* (*volatile allocate)(std::size_t) = std::malloc;
    constexpr std::size_t kProbe = 3u << 20;
    startWatchingAllocations();
    void* p = allocate(kProbe);
    const bool seen = stopWatchingAllocations() >= kProbe;
    std::free(p);
    return seen;
}

}  // namespace halvorn

// Kept in a file of their own: inlined into callers, GCC mistakes free() here for a mismatch.
void* operator new(std::size_t size) {
    note(size);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return ::operator new(size);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

#if !defined(HALVORN_SANITIZED)
// glibc supports replacing its allocator by defining these four; ours forward to its own.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void __libc_free(void* p);

void* malloc(std::size_t size) noexcept {
    note(size);
    return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) noexcept {
    note(size != 0 && count > std::numeric_limits<std::size_t>::max() / size
             ? std::numeric_limits<std::size_t>::max()
             : count * size);
    return __libc_calloc(count, size);
}
void* realloc(void* p, std::size_t size) noexcept {
    note(size);
    return __libc_realloc(p, size);
}
void free(void* p) noexcept {
    __libc_free(p);
}
}
#endif
