// Watches the largest single allocation request, so a test can show that a guard acts before
// any pixel or coefficient buffer exists. Linking allocation_watch.cpp replaces the global
// operator new/delete of the test program and, outside the sanitizer builds, malloc, calloc
// and realloc, which the codec libraries call.
#pragma once

#include <cstddef>

namespace halvorn {

void startWatchingAllocations();
// Stops watching and returns the largest request seen since the start.
std::size_t stopWatchingAllocations();

// Whether requests the codec libraries make through malloc are seen. They are not under
// AddressSanitizer, whose own allocator must stay in place, nor under valgrind, which
// replaces every allocation function of the program.
bool watchSeesMalloc();

}  // namespace halvorn
