/*
 * Replaces the global operator new and delete with malloc and free, and sends both forms of new
 * through one function that can throw std::bad_alloc on request. A test arms a minimum size, runs
 * the operation under test, then asks whether the failure struck, which also disarms it.
 */
#include "allocation_failure.h"

#include <cstdlib>
#include <new>

namespace {

bool armed = false;
bool fired = false;
std::size_t threshold = 0;

void* allocate(std::size_t size) {
    if (armed && size >= threshold) {
        // Disarmed before the throw, so allocations made while the exception is handled succeed.
        armed = false;
        fired = true;
        throw std::bad_alloc();
    }
    // malloc(0) may return null, which would look like exhausted memory, so one byte is asked for.
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}

}  // namespace

namespace halvorn::testing {

void failNextAllocationOfAtLeast(std::size_t bytes) {
    threshold = bytes;
    fired = false;
    armed = true;
}

bool allocationFailed() {
    armed = false;
    return fired;
}

}  // namespace halvorn::testing

// The replacements every new-expression and standard container of this program uses.
void* operator new(std::size_t size) {
    return allocate(size);
}
void* operator new[](std::size_t size) {
    return allocate(size);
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
