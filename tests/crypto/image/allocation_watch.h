// Watches the largest single request to operator new (the source of the decoders' pixel
// buffers), so a test can show that a size guard acts before any pixel buffer exists.
// Linking allocation_watch.cpp replaces the global operator new/delete of the test program.
#pragma once

#include <cstddef>

namespace halvorn {

void startWatchingAllocations();
// Stops watching and returns the largest request seen since the start.
std::size_t stopWatchingAllocations();

}  // namespace halvorn
