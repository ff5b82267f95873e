#include "crypto/bytes.h"

#include <openssl/crypto.h>

#include <cstring>
#include <new>
#include <stdexcept>

namespace halvorn {

void secureWipe(void* data, std::size_t size) noexcept {
    OPENSSL_cleanse(data, size);
}

__attribute__((noinline)) void wipeStackBelow() noexcept {
    // This frame lies right below the caller's, over the frames of what it called.
    alignas(64) unsigned char area[wipedStackBytes];
    std::memset(area, 0, sizeof area);
    // Makes the zeros observable, so the compiler cannot drop the memset of a dead array.
    __asm__ __volatile__("" : : "r"(area) : "memory");
}

void* allocateSecretMemory(std::size_t size) {
    if (size == 0) return nullptr;
    // The secure heap when it is set up and has room; ordinary memory otherwise, which
    // releaseSecretMemory wipes just the same.
    void* p = OPENSSL_secure_zalloc(size);
    if (p == nullptr) p = OPENSSL_zalloc(size);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

void releaseSecretMemory(void* data, std::size_t size) noexcept {
    // Wipes, then frees from whichever heap the bytes came from.
    if (data != nullptr) OPENSSL_secure_clear_free(data, size);
}

SecretBytes::SecretBytes(std::size_t size)
    : data_(static_cast<std::uint8_t*>(allocateSecretMemory(size))), size_(size) {}

SecretBytes::SecretBytes(ByteView data) : SecretBytes(data.size()) {
    if (!data.empty()) std::memcpy(data_, data.data(), data.size());
}

void SecretBytes::release() noexcept {
    releaseSecretMemory(data_, size_);
    data_ = nullptr;
    size_ = 0;
}

bool SecretBytes::equals(ByteView other) const noexcept {
    return other.size() == size_ && (size_ == 0 || CRYPTO_memcmp(other.data(), data_, size_) == 0);
}

std::string toHex(ByteView bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 0x0F]);
    }
    return out;
}

Bytes fromHex(std::string_view hex) {
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        throw std::invalid_argument("not a hexadecimal digit");
    };
    if (hex.size() % 2 != 0) throw std::invalid_argument("odd number of hexadecimal digits");
    Bytes out(hex.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i] = static_cast<std::uint8_t>(nibble(hex[2 * i]) << 4 | nibble(hex[2 * i + 1]));
    }
    return out;
}

}  // namespace halvorn
