// Masked needles for an engine's private keys, taken through the engine's test-only
// friend before the engine is dropped.
#pragma once

#include <vector>

#include "crypto/pq_crypto_engine.h"
#include "memory_scan.h"

namespace halvorn {

struct SecretsProbe {
    // The ML-KEM decapsulation key's secret parts: ByteEncode12(s_hat) in 32-byte pieces,
    // the same coefficients as 16-bit values (in order, and in the split layout both
    // implementations compute with), and z; the X25519 private key (without its first
    // and last byte, which clamping changes); the Ed25519 seed.
    static std::vector<testing::MaskedNeedle> privateKeyNeedles(const PQCryptoEngine& engine);
};

}  // namespace halvorn
