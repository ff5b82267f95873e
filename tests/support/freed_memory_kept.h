// See freed_memory_kept.cpp: linking it keeps every freed block as it was.
#pragma once

namespace halvorn::testing {

// Whether OpenSSL's frees are kept too (false if OpenSSL allocated before main).
bool freedOpensslMemoryIsKept();

}  // namespace halvorn::testing
