// The primitives the engine is built from, each a thin layer over OpenSSL 3.0
// (and our own ML-KEM-1024). Every failure is a PrimitiveError with its own text.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>

#include "crypto/bytes.h"

struct evp_pkey_st;
struct evp_md_ctx_st;

namespace halvorn {
// Reads private keys for the tests that check that no copy of one outlives it; the
// program itself defines no such thing.
struct SecretsProbe;
}  // namespace halvorn

namespace halvorn::crypto {

// ---- Randomness (OpenSSL's CSPRNG) ------------------------------------------------
void randomBytes(std::span<std::uint8_t> out);
Bytes randomBytes(std::size_t count);

// ---- SHA-512 (incremental) --------------------------------------------------------
using Digest512 = std::array<std::uint8_t, 64>;

class Sha512 {
  public:
    Sha512();
    ~Sha512();
    Sha512(const Sha512&) = delete;
    Sha512& operator=(const Sha512&) = delete;

    Sha512& update(ByteView data);
    Sha512& update(std::string_view text) {
        return update(ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    }
    // Finishes the digest; the object starts over afterwards and can be reused.
    Digest512 finalize();

    static Digest512 hash(ByteView data);

  private:
    evp_md_ctx_st* ctx_;
};

// ---- SHA-3 and SHAKE --------------------------------------------------------------
std::array<std::uint8_t, 32> sha3_256(ByteView data);
std::array<std::uint8_t, 64> sha3_512(ByteView data);
// OpenSSL 3.0 squeezes once per context: ask for all the output at once.
void shake128(ByteView data, std::span<std::uint8_t> out);
void shake256(ByteView data, std::span<std::uint8_t> out);

// ---- HKDF-SHA-512 with an absent salt (RFC 5869: 64 zero bytes) --------------------
// Throws PrimitiveError when more than 255 × 64 bytes are asked for.
SecretBytes hkdfSha512(ByteView inputKeyMaterial, ByteView info, std::size_t outputByteCount);

// Owns one OpenSSL key: move-only, freed on destruction (OpenSSL cleanses the
// private part).
class PkeyHandle {
  public:
    PkeyHandle() = default;
    explicit PkeyHandle(evp_pkey_st* key) noexcept : key_(key) {}
    ~PkeyHandle();
    PkeyHandle(PkeyHandle&& o) noexcept : key_(std::exchange(o.key_, nullptr)) {}
    PkeyHandle& operator=(PkeyHandle&& o) noexcept;
    PkeyHandle(const PkeyHandle&) = delete;
    PkeyHandle& operator=(const PkeyHandle&) = delete;
    evp_pkey_st* get() const noexcept { return key_; }

  private:
    evp_pkey_st* key_ = nullptr;
};

// ---- X25519 -----------------------------------------------------------------------
class X25519PublicKey {
  public:
    // Throws PrimitiveError unless exactly 32 bytes.
    explicit X25519PublicKey(ByteView rawRepresentation);
    const std::array<std::uint8_t, 32>& rawRepresentation() const noexcept { return raw_; }

  private:
    std::array<std::uint8_t, 32> raw_{};
};

class X25519PrivateKey {
  public:
    X25519PrivateKey();  // a fresh key pair
    // A key from its 32 raw private bytes (known-answer tests).
    static X25519PrivateKey fromRaw(ByteView rawPrivate);
    X25519PrivateKey(X25519PrivateKey&&) noexcept = default;
    X25519PrivateKey& operator=(X25519PrivateKey&&) noexcept = default;
    X25519PrivateKey(const X25519PrivateKey&) = delete;
    X25519PrivateKey& operator=(const X25519PrivateKey&) = delete;

    const X25519PublicKey& publicKey() const noexcept { return public_; }
    // 32-byte secret. Throws PrimitiveError when the agreement fails, including the
    // all-zero result of a low-order peer key.
    SecretBytes sharedSecretFromKeyAgreement(const X25519PublicKey& peer) const;

  private:
    friend struct halvorn::SecretsProbe;
    explicit X25519PrivateKey(evp_pkey_st* key);
    PkeyHandle key_;
    X25519PublicKey public_;
};

// ---- Ed25519 (only the public key is used; nothing is signed) ----------------------
class Ed25519PrivateKey {
  public:
    Ed25519PrivateKey();                               // a fresh key pair
    static Ed25519PrivateKey fromSeed(ByteView seed);  // known-answer tests
    Ed25519PrivateKey(Ed25519PrivateKey&&) noexcept = default;
    Ed25519PrivateKey& operator=(Ed25519PrivateKey&&) noexcept = default;
    Ed25519PrivateKey(const Ed25519PrivateKey&) = delete;
    Ed25519PrivateKey& operator=(const Ed25519PrivateKey&) = delete;

    const std::array<std::uint8_t, 32>& publicKeyRaw() const noexcept { return public_; }
    Bytes sign(ByteView message) const;

  private:
    friend struct halvorn::SecretsProbe;
    explicit Ed25519PrivateKey(evp_pkey_st* key);
    PkeyHandle key_;
    std::array<std::uint8_t, 32> public_{};
};

// ---- ML-KEM-1024 ------------------------------------------------------------------
struct MLKEMEncapsulationResult {
    SecretBytes sharedSecret;  // 32 bytes
    Bytes encapsulated;        // 1568 bytes
};

class MLKEM1024PublicKey {
  public:
    // Throws PrimitiveError unless a valid 1568-byte key (length and modulus check).
    explicit MLKEM1024PublicKey(ByteView rawRepresentation);
    const Bytes& rawRepresentation() const noexcept { return raw_; }
    MLKEMEncapsulationResult encapsulate() const;

  private:
    Bytes raw_;
};

class MLKEM1024PrivateKey {
  public:
    // A fresh key pair; throws PrimitiveError on failure.
    static MLKEM1024PrivateKey generate();
    // The key pair of the seeds d and z (known-answer tests).
    static MLKEM1024PrivateKey fromSeeds(ByteView d, ByteView z);
    const MLKEM1024PublicKey& publicKey() const noexcept { return public_; }
    // Throws PrimitiveError on malformed input (wrong length); a wrong ciphertext of
    // the right length yields the implicit-rejection secret.
    SecretBytes decapsulate(ByteView encapsulated) const;

  private:
    friend struct halvorn::SecretsProbe;
    MLKEM1024PrivateKey(Bytes ek, SecretBytes dk);
    SecretBytes dk_;
    MLKEM1024PublicKey public_;
};

// ---- ChaCha20-Poly1305 (RFC 8439: 32-byte key, 12-byte nonce, 16-byte tag) ----------
namespace chachapoly {

inline constexpr std::size_t kKeyBytes = 32;
inline constexpr std::size_t kNonceBytes = 12;
inline constexpr std::size_t kTagBytes = 16;

struct SealedBox {
    Bytes nonce;
    Bytes ciphertext;
    Bytes tag;
    Bytes combined() const;  // nonce ‖ ciphertext ‖ tag

    // Throws PrimitiveError when fewer than 28 bytes.
    static SealedBox fromCombined(ByteView combined);
};

// Seals under a fresh random nonce.
SealedBox seal(ByteView plaintext, ByteView key, ByteView aad = {});
// Seals under the given nonce (known-answer tests). Throws unless a 12-byte nonce.
SealedBox sealWithNonce(ByteView plaintext, ByteView key, ByteView nonce, ByteView aad = {});
// Throws PrimitiveError when the tag does not verify; releases nothing then.
SecretBytes open(const SealedBox& box, ByteView key, ByteView aad = {});

}  // namespace chachapoly

}  // namespace halvorn::crypto
