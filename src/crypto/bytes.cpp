#include "crypto/bytes.h"

#include <openssl/crypto.h>

#include <stdexcept>

namespace halvorn {

void secureWipe(void* data, std::size_t size) noexcept {
    OPENSSL_cleanse(data, size);
}

bool SecretBytes::equals(ByteView other) const noexcept {
    return other.size() == bytes_.size() &&
           CRYPTO_memcmp(other.data(), bytes_.data(), bytes_.size()) == 0;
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
