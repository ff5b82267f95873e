// Measures how much more memory a piece of code holds through operator new, at its
// peak, than before it ran. Linking peak_memory.cpp replaces the global operator
// new/delete of the test program (allocations made with malloc directly, as ICU and
// OpenSSL do, are not counted).
#pragma once

#include <cstddef>
#include <functional>

namespace halvorn::testing {

std::size_t peakExtraBytes(const std::function<void()>& run);

}  // namespace halvorn::testing
