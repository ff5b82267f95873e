// The device's crypto engine: the three private keys, the public identity derived
// from them, contact bundles, sealed hybrid cells, sealed envelopes and image
// stripping. An engine never changes after construction; replacing the identity
// means replacing the engine, whose destruction wipes its keys.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/bytes.h"
#include "crypto/errors.h"
#include "crypto/primitives.h"
#include "crypto/secret_text.h"

namespace halvorn {

struct HybridIdentity {
    Bytes mlkemPublicKey;                    // 1568 bytes
    Bytes x25519PublicKey;                   // 32 bytes
    Bytes ed25519PublicKey;                  // 32 bytes
    std::string accountId;                   // "hvn1" + 38 characters
    std::string safetyNumber;                // 60 digits, two lines of six blocks
    std::vector<std::string> recoveryWords;  // 24 words
};

struct ParsedContactBundle {
    std::string accountId;
    std::optional<crypto::MLKEM1024PublicKey> mlkemPublicKey;
    std::optional<crypto::X25519PublicKey> x25519PublicKey;
    std::optional<std::string> suggestedAlias;
    std::optional<std::string> rawBundle;
};

struct HybridSealedCell {
    std::int64_t cellSizeBytes = 0;
    std::int64_t mlkemCiphertextBytes = 0;
    std::int64_t x25519EphemeralBytes = 0;
    std::string mlkemCiphertextBase64;
    std::string x25519EphemeralPublicKeyBase64;
    std::string aeadCombinedBase64;
    std::int64_t powElapsedMs = 0;
    std::string powDigestHexPrefix;
};

struct PoWStamp {
    std::int64_t elapsedMs = 1;
    std::string digestHexPrefix;
};

class PQCryptoEngine {
  public:
    static constexpr std::int64_t cellSizeBytes = 16384;
    static constexpr std::int64_t cellPayloadCapacity = 10240;
    static constexpr std::string_view contactBundlePrefix = "hvn-contact:v1:";
    static constexpr std::string_view sealedEnvelopePrefix = "hvn-sealed:v1:";
    static constexpr std::size_t paddedBlockBytes = 10192;
    static constexpr std::size_t maxMessageBytes = paddedBlockBytes - 4;
    static constexpr int powMaxAttempts = 4000;
    // Texts far larger than any real one are refused before anything is decoded, with
    // the error of the format they claim to be. A bundle is about 2.2 KB (a long alias
    // adds a little) and an envelope about 21.7 KB; the limits leave room for aliases
    // and for members a newer writer may add.
    static constexpr std::size_t maxContactInputBytes = 16 * 1024;
    static constexpr std::size_t maxSealedEnvelopeBytes = 64 * 1024;
    // A cell's JSON is one flat object; members we do not know may nest, but not deeply.
    static constexpr int maxCellJsonDepth = 16;

    // A fresh identity. Only ML-KEM-1024 key generation can fail; its error is thrown.
    PQCryptoEngine();
    PQCryptoEngine(const PQCryptoEngine&) = delete;
    PQCryptoEngine& operator=(const PQCryptoEngine&) = delete;

    const HybridIdentity& identity() const noexcept { return identity_; }

    // ---- identity derivations ----
    static std::string deriveSafetyNumber(ByteView localKey, ByteView peerTag);
    static std::string encodeAccountId(ByteView digest);
    static std::vector<std::string> generateRecoveryWords(ByteView digest);

    // ---- contact bundles ----
    std::string exportContactBundle(std::string_view alias) const;
    // Throws PQCryptoError::invalidContactFormat (also for input over
    // maxContactInputBytes) or a key-import PrimitiveError.
    static ParsedContactBundle parseContactInput(std::string_view input);

    // ---- sealed cells ----
    // Absent keys fall back to this engine's own. Throws invalidCellSize or a PrimitiveError.
    HybridSealedCell sealHybridCell(
        std::string_view plaintext,
        const std::optional<crypto::MLKEM1024PublicKey>& peerMlkemPublicKey,
        const std::optional<crypto::X25519PublicKey>& peerX25519PublicKey) const;
    // Throws invalidSealedEnvelope or a PrimitiveError. The message is as secret as
    // the keys it was sealed to.
    SecretText openHybridCell(const HybridSealedCell& cell) const;
    static PoWStamp computeLocalPoWStamp(ByteView challenge);
    // The message inside a decrypted padded block: 4-byte big-endian length, then the
    // UTF-8 bytes (invalid sequences become U+FFFD). Throws invalidSealedEnvelope when
    // the block is shorter than its length field says.
    static SecretText messageFromPaddedBlock(ByteView block);

    // ---- sealed envelopes ----
    std::string exportSealedEnvelope(std::string_view plaintext,
                                     const std::optional<std::string>& peerBundle) const;
    SecretText importSealedEnvelope(std::string_view envelope) const;

    // JSON form of a cell: compact, every "/" written as "\/".
    static std::string cellToJson(const HybridSealedCell& cell);
    // Throws JsonError on anything but an object with the eight members of the right types.
    static HybridSealedCell cellFromJson(std::string_view json);

    // ---- images ----
    static Bytes stripImageMetadata(ByteView imageData);

  private:
    friend struct SecretsProbe;
    crypto::MLKEM1024PrivateKey mlkemPrivateKey_;
    crypto::X25519PrivateKey x25519PrivateKey_;
    crypto::Ed25519PrivateKey ed25519PrivateKey_;
    HybridIdentity identity_;
};

}  // namespace halvorn
