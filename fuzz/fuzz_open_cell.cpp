// Opening sealed cells past authentication: the fuzzer's bytes are really sealed to a
// fixed engine, so opening reaches the padded-block reader and the UTF-8 decoding that
// a pasted envelope from a stranger can only reach with a valid tag.
//
// The first byte chooses what the rest is:
//   even: a message, sealed and opened again, which must come back as its lossy UTF-8
//         decoding (or be refused as too long, before anything is sealed);
//   odd:  a padded block itself (length field, message, padding), sealed with the cell's
//         key derivation written out here, and opened by the engine, which must answer
//         exactly as its block reader does.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "crypto/base64.h"
#include "crypto/pq_crypto_engine.h"
#include "crypto/primitives.h"
#include "crypto/text.h"

namespace {

using namespace halvorn;

const PQCryptoEngine& engine() {
    static const auto e = std::make_unique<PQCryptoEngine>();
    return *e;
}

ByteView bytesOf(std::string_view s) {
    return ByteView(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

// A cell whose AEAD payload is `block`, sealed to the engine's own keys.
HybridSealedCell sealBlock(ByteView block) {
    const HybridIdentity& id = engine().identity();
    const crypto::MLKEM1024PublicKey mlkemKey(id.mlkemPublicKey);
    const crypto::X25519PublicKey x25519Key(id.x25519PublicKey);
    crypto::MLKEMEncapsulationResult kem = mlkemKey.encapsulate();
    const crypto::X25519PrivateKey ephemeral;
    const SecretBytes kx = ephemeral.sharedSecretFromKeyAgreement(x25519Key);
    const auto& ephemeralPublic = ephemeral.publicKey().rawRepresentation();
    Bytes ikm(kx.view().begin(), kx.view().end());
    ikm.insert(ikm.end(), kem.sharedSecret.view().begin(), kem.sharedSecret.view().end());
    ikm.insert(ikm.end(), ephemeralPublic.begin(), ephemeralPublic.end());
    const SecretBytes key = crypto::hkdfSha512(ikm, bytesOf("halvorn-v1/hybrid-cell"), 32);
    const crypto::chachapoly::SealedBox box = crypto::chachapoly::seal(block, key.view());

    HybridSealedCell cell;
    cell.cellSizeBytes = PQCryptoEngine::cellSizeBytes;
    cell.mlkemCiphertextBytes = static_cast<std::int64_t>(kem.encapsulated.size());
    cell.x25519EphemeralBytes = 32;
    cell.mlkemCiphertextBase64 = base64Encode(kem.encapsulated);
    cell.x25519EphemeralPublicKeyBase64 = base64Encode(ephemeralPublic);
    cell.aeadCombinedBase64 = base64Encode(box.combined());
    cell.powElapsedMs = 1;
    cell.powDigestHexPrefix = "00000000";
    return cell;
}

// The text an operation returned, or the description of the error it raised, marked.
template <class F>
std::string outcome(F&& run) {
    try {
        std::string marked = "ok:";
        marked += run().view();
        return marked;
    } catch (const CryptoError& e) {
        return "error:" + e.description();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const ByteView rest(data + 1, size - 1);
    if (data[0] % 2 == 0) {
        const std::string message(rest.begin(), rest.end());
        try {
            const HybridSealedCell cell =
                engine().sealHybridCell(message, std::nullopt, std::nullopt);
            if (rest.size() > PQCryptoEngine::maxMessageBytes) __builtin_trap();
            // Through the envelope's text form as well: JSON, Base64 and back.
            const HybridSealedCell read =
                PQCryptoEngine::cellFromJson(PQCryptoEngine::cellToJson(cell));
            if (engine().openHybridCell(read) != text::decodeUtf8Lossy(rest)) __builtin_trap();
        } catch (const PQCryptoError& e) {
            if (e.errorCase() != PQCryptoError::Case::invalidCellSize ||
                rest.size() <= PQCryptoEngine::maxMessageBytes)
                __builtin_trap();
        }
        return 0;
    }
    const HybridSealedCell cell = sealBlock(rest);
    const std::string opened = outcome([&] { return engine().openHybridCell(cell); });
    const std::string expected =
        outcome([&] { return PQCryptoEngine::messageFromPaddedBlock(rest); });
    if (opened != expected) __builtin_trap();
    return 0;
}
