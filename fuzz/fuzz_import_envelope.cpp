// The whole road of a pasted envelope: trim, prefix, Base64, JSON, open.
#include <cstdint>
#include <memory>
#include <string_view>

#include "crypto/base64.h"
#include "crypto/pq_crypto_engine.h"

namespace {
const halvorn::PQCryptoEngine& engine() {
    static const auto e = std::make_unique<halvorn::PQCryptoEngine>();
    return *e;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    try {
        (void)engine().importSealedEnvelope(input);
    } catch (const halvorn::CryptoError&) {
    }
    // The JSON reader on its own, reached without the Base64 wrapping.
    try {
        (void)halvorn::PQCryptoEngine::cellFromJson(input);
    } catch (const halvorn::CryptoError&) {
    }
    return 0;
}
