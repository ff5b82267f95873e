// Memory pressure on demand: this test program replaces the global allocation
// functions, so a test can make the next allocation of at least a given size fail
// with std::bad_alloc, once, as it would when memory runs out mid-operation.
#pragma once

#include <cstddef>

namespace halvorn::testing {

// The next allocation of `bytes` or more throws std::bad_alloc; later ones succeed.
void failNextAllocationOfAtLeast(std::size_t bytes);
// Whether the armed failure has happened (and disarms it if not).
bool allocationFailed();

}  // namespace halvorn::testing
