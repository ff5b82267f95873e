// Linked into a test program, this keeps every block the program frees through
// operator delete or OpenSSL's allocator exactly as it was, and never hands it out
// again. A copy of a secret that is let go without a wipe then stays where it was for a
// memory search to find, instead of surviving or not by the luck of the allocator
// (which overwrites the first bytes of a freed block and soon reuses it).
//
// The memory is never given back: only for short test programs.
#include <malloc.h>
#include <openssl/crypto.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "freed_memory_kept.h"

namespace {

void* allocate(std::size_t size) {
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

void* allocateAligned(std::size_t size, std::align_val_t alignment) {
    const auto a = static_cast<std::size_t>(alignment);
    void* p = std::aligned_alloc(a, (size + a - 1) / a * a);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

void* opensslMalloc(std::size_t size, const char*, int) {
    return std::malloc(size == 0 ? 1 : size);
}

void* opensslRealloc(void* old, std::size_t size, const char*, int) {
    if (old == nullptr) return std::malloc(size == 0 ? 1 : size);
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) return nullptr;
    const std::size_t kept = malloc_usable_size(old);
    std::memcpy(p, old, kept < size ? kept : size);
    return p;
}

void opensslFree(void*, const char*, int) {}

// Before anything of OpenSSL runs: static initialisation of this file comes before main,
// and nothing in the test programs uses OpenSSL during its own static initialisation.
const bool kOpensslAllocatorSet =
    CRYPTO_set_mem_functions(opensslMalloc, opensslRealloc, opensslFree) == 1;

}  // namespace

void* operator new(std::size_t size) {
    return allocate(size);
}
void* operator new[](std::size_t size) {
    return allocate(size);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    return allocateAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return allocateAligned(size, alignment);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return std::malloc(size == 0 ? 1 : size);
}
void operator delete(void*) noexcept {}
void operator delete[](void*) noexcept {}
void operator delete(void*, std::size_t) noexcept {}
void operator delete[](void*, std::size_t) noexcept {}
void operator delete(void*, std::align_val_t) noexcept {}
void operator delete[](void*, std::align_val_t) noexcept {}
void operator delete(void*, std::size_t, std::align_val_t) noexcept {}
void operator delete[](void*, std::size_t, std::align_val_t) noexcept {}
void operator delete(void*, const std::nothrow_t&) noexcept {}
void operator delete[](void*, const std::nothrow_t&) noexcept {}

bool halvorn::testing::freedOpensslMemoryIsKept() {
    return kOpensslAllocatorSet;
}
