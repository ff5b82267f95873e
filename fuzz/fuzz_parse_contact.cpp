// Contact input as pasted or scanned: any bytes must parse or fail cleanly.
#include <cstdint>
#include <string_view>

#include "crypto/pq_crypto_engine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    try {
        const auto parsed = halvorn::PQCryptoEngine::parseContactInput(input);
        // A parsed bundle's keys must be usable as they are.
        if (parsed.mlkemPublicKey && parsed.mlkemPublicKey->rawRepresentation().size() != 1568)
            __builtin_trap();
        if (!parsed.accountId.starts_with("hvn1")) __builtin_trap();
    } catch (const halvorn::CryptoError&) {
    }
    return 0;
}
