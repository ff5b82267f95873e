// ML-KEM-1024 decapsulation on a fixed key, checked against the deterministic path.
// The input's first 32 bytes are the encapsulation's randomness m; the genuine
// ciphertext of m is then changed by XOR with the rest of the input. Decapsulation must
// return the encapsulated secret when nothing changed, and otherwise the implicit
// rejection secret J(z || c) = SHAKE256(z || c, 32): re-encrypting the decrypted
// message can only give back the genuine ciphertext.
#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <cstring>

#include "crypto/mlkem/mlkem1024.h"

namespace {

using namespace halvorn;

constexpr std::array<std::uint8_t, 32> kD = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11,
                                             12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22,
                                             23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
constexpr std::array<std::uint8_t, 32> kZ = {
    0x5a, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a, 0xa5, 0xa5, 0xa5, 0xa5, 0xa5, 0xa5, 0xa5, 0xa5,
    0x3c, 0x3c, 0x3c, 0x3c, 0x3c, 0x3c, 0x3c, 0x3c, 0xc3, 0xc3, 0xc3, 0xc3, 0xc3, 0xc3, 0xc3, 0xc3};

const mlkem::KeyPair& keys() {
    static const mlkem::KeyPair pair = mlkem::keyGenInternal(kD, kZ);
    return pair;
}

std::array<std::uint8_t, 32> rejectionSecret(ByteView ciphertext) {
    std::array<std::uint8_t, 32> out{};
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    if (ctx == nullptr || EVP_DigestInit_ex(ctx, EVP_shake256(), nullptr) != 1 ||
        EVP_DigestUpdate(ctx, kZ.data(), kZ.size()) != 1 ||
        EVP_DigestUpdate(ctx, ciphertext.data(), ciphertext.size()) != 1 ||
        EVP_DigestFinalXOF(ctx, out.data(), out.size()) != 1)
        __builtin_trap();
    EVP_MD_CTX_free(ctx);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 32) return 0;
    std::array<std::uint8_t, 32> m{};
    std::memcpy(m.data(), data, m.size());
    const mlkem::Encapsulation genuine = mlkem::encapsulateInternal(keys().encapsulationKey, m);

    Bytes ciphertext = genuine.ciphertext;
    bool changed = false;
    for (std::size_t i = 32; i < size && i - 32 < ciphertext.size(); ++i) {
        ciphertext[i - 32] ^= data[i];
        changed = changed || data[i] != 0;
    }
    const SecretBytes k = mlkem::decapsulate(keys().decapsulationKey.view(), ciphertext);
    if (!changed) {
        if (!k.equals(genuine.sharedSecret.view())) __builtin_trap();
    } else if (!k.equals(rejectionSecret(ciphertext))) {
        __builtin_trap();
    }
    return 0;
}
