// OpenSSL's secure heap: locked memory (never swapped), excluded from core dumps and
// fenced by guard pages, where SecretBytes and OpenSSL's own private keys live once it
// is set up. The programs set it up first thing, before any key exists.
#pragma once

#include <cstddef>
#include <string_view>

namespace halvorn::crypto {

// What a key needs at most at one time: an engine holds its ML-KEM decapsulation key
// (3168 bytes, a 4 KiB block in the heap's power-of-two allocator) and two small
// OpenSSL private keys; opening or sealing a cell adds the 10,192-byte padded block
// (16 KiB) and a few 32-byte secrets. At most three engines live at once (the current
// one, its replacement during a regeneration, the add-contact sheet's sample peer):
// about 32 KiB. Eight times that leaves room for fragmentation and stays far below
// the 8 MiB a desktop session lets an ordinary user lock.
inline constexpr std::size_t secureHeapBytes = 256 * 1024;

enum class SecureHeap {
    locked,    // set up and locked in memory
    unlocked,  // set up, but the memory could not be locked (a low RLIMIT_MEMLOCK)
    absent,    // could not be set up: secrets live in ordinary (still wiped) memory
};

// Sets the secure heap up; later calls report the first one's result.
SecureHeap initSecureHeap() noexcept;

// The one line a program prints when the heap is not locked.
std::string_view secureHeapWarning(SecureHeap state) noexcept;

// Bytes of the secure heap in use now (0 when there is none).
std::size_t secureHeapUsed() noexcept;

}  // namespace halvorn::crypto
