/*
 * Sets up OpenSSL's secure heap once per process and turns the outcome into a state, a warning
 * line and a usage figure.
 */
#include "crypto/secure_memory.h"

#include <openssl/crypto.h>

namespace halvorn::crypto {

SecureHeap initSecureHeap() noexcept {
    // The static initializer runs once, even with threads racing here; OpenSSL's init returns 0 on
    // a repeated call, which would read as absent.
    static const SecureHeap state = [] {
        // The smallest block is 16 bytes: enough for the 32-byte secrets to waste little.
        switch (CRYPTO_secure_malloc_init(secureHeapBytes, 16)) {
            case 1:
                return SecureHeap::locked;
            case 2:
                return SecureHeap::unlocked;
            default:
                return SecureHeap::absent;
        }
    }();
    return state;
}

std::string_view secureHeapWarning(SecureHeap state) noexcept {
    switch (state) {
        case SecureHeap::locked:
            return {};
        case SecureHeap::unlocked:
            return "warning: keys are not in locked memory (the locked-memory limit, "
                   "RLIMIT_MEMLOCK, is below 256 KiB); they may reach swap";
        // Leaves the switch, so a value outside the enum gets this same warning.
        case SecureHeap::absent:
            break;
    }
    return "warning: the secure heap could not be set up; keys live in ordinary memory "
           "and may reach swap";
}

std::size_t secureHeapUsed() noexcept {
    return CRYPTO_secure_malloc_initialized() ? CRYPTO_secure_used() : 0;
}

}  // namespace halvorn::crypto
