/*
 * Wraps OpenSSL's EVP interface and the ML-KEM module in small types and functions that report
 * failure as PrimitiveError. Digests, the KDF and the cipher are fetched once and kept for the
 * life of the process, while contexts belong to a call, a thread or a Sha512 object. X25519 and
 * Ed25519 private keys stay inside an EVP_PKEY owned by the key object, with the raw public half
 * read out at construction. Fixed-size inputs are length-checked before their pointers reach
 * OpenSSL, and failed OpenSSL calls end in an exception with the error queue cleared.
 */
#include "crypto/primitives.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <cstring>

#include "crypto/errors.h"
#include "crypto/evp_digests.h"
#include "crypto/mlkem/mlkem1024.h"

namespace halvorn::crypto {
namespace {

// Empties the thread's OpenSSL error queue before throwing, so that a later, unrelated call does
// not find stale entries. Callers release their raw handles first, since nothing after this call
// runs.
[[noreturn]] void fail(const char* what) {
    ERR_clear_error();
    throw PrimitiveError(what);
}

// Owns a digest context. Allocation may have failed, so users test ctx for null; freeing null is
// harmless.
struct MdCtx {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    ~MdCtx() { EVP_MD_CTX_free(ctx); }
};

void digestOnce(const EVP_MD* type, ByteView data, std::span<std::uint8_t> out, bool xof) {
    // One context per thread is reused across calls, which saves an allocation per hash and needs
    // no lock. The init call resets it, so an earlier hash that failed halfway leaves nothing
    // behind in the next result.
    thread_local MdCtx holder;
    EVP_MD_CTX* ctx = holder.ctx;
    if (ctx == nullptr || EVP_DigestInit_ex2(ctx, type, nullptr) != 1 ||
        EVP_DigestUpdate(ctx, data.data(), data.size()) != 1) {
        fail("Hash computation failed.");
    }
    int ok;
    if (xof) {
        // An extendable-output function produces as many bytes as out holds. The fixed-length
        // branch instead writes the digest's own size, so out must be at least that large.
        ok = EVP_DigestFinalXOF(ctx, out.data(), out.size());
    } else {
        unsigned int len = 0;
        ok = EVP_DigestFinal_ex(ctx, out.data(), &len);
    }
    if (ok != 1) fail("Hash computation failed.");
}

EVP_KDF* hkdfKdf() {
    // Initialised once, even when threads race to the first call, and never freed. A failed fetch
    // stays null, and hkdfSha512 then fails when it creates its context.
    static EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
    return kdf;
}

// Returns an owned key, or null on failure. The error queue is left alone here; the key
// constructors see the null and report it through fail.
EVP_PKEY* generateKey(int type) {
    EVP_PKEY* key = nullptr;
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(type, nullptr);
    if (ctx == nullptr || EVP_PKEY_keygen_init(ctx) != 1 || EVP_PKEY_keygen(ctx, &key) != 1) {
        EVP_PKEY_CTX_free(ctx);
        return nullptr;
    }
    EVP_PKEY_CTX_free(ctx);
    return key;
}

std::array<std::uint8_t, 32> rawPublic(EVP_PKEY* key) {
    std::array<std::uint8_t, 32> raw{};
    // Passed in as the capacity and returned as the number of bytes written, which is why it is
    // compared again afterwards.
    std::size_t len = raw.size();
    if (EVP_PKEY_get_raw_public_key(key, raw.data(), &len) != 1 || len != raw.size()) {
        fail("Could not read the raw public key.");
    }
    return raw;
}

}  // namespace

// ---- Message digests ---------------------------------------------------------------

const EVP_MD* fetchedDigest(DigestAlgorithm algorithm) {
    static constexpr const char* kNames[] = {"SHA512", "SHA3-256", "SHA3-512", "SHAKE128",
                                             "SHAKE256"};
    // Fetched together on first use, because looking an algorithm up by name for each hash would
    // be slow. The entries must stay in the order of the enum's values, which index both arrays.
    // One missing algorithm only affects requests for that one.
    static EVP_MD* const fetched[] = {
        EVP_MD_fetch(nullptr, kNames[0], nullptr), EVP_MD_fetch(nullptr, kNames[1], nullptr),
        EVP_MD_fetch(nullptr, kNames[2], nullptr), EVP_MD_fetch(nullptr, kNames[3], nullptr),
        EVP_MD_fetch(nullptr, kNames[4], nullptr)};
    const auto index = static_cast<std::size_t>(algorithm);
    if (fetched[index] == nullptr) {
        ERR_clear_error();
        throw PrimitiveError(std::string(kNames[index]) + " is not available from OpenSSL.");
    }
    return fetched[index];
}

// ---- Randomness --------------------------------------------------------------------

void randomBytes(std::span<std::uint8_t> out) {
    if (out.empty()) return;
    if (RAND_bytes(out.data(), static_cast<int>(out.size())) != 1) {
        fail("The system random number generator failed.");
    }
}

Bytes randomBytes(std::size_t count) {
    Bytes out(count);
    randomBytes(out);
    return out;
}

// ---- SHA-512 -----------------------------------------------------------------------

Sha512::Sha512() : ctx_(nullptr) {
    // Done before the context is allocated, because it can throw and there would be nobody to free
    // the context.
    const EVP_MD* sha512 = fetchedDigest(DigestAlgorithm::sha512);
    ctx_ = EVP_MD_CTX_new();
    if (ctx_ == nullptr || EVP_DigestInit_ex2(ctx_, sha512, nullptr) != 1) {
        // The destructor does not run for an object whose constructor throws, so the context is
        // released by hand.
        EVP_MD_CTX_free(ctx_);
        fail("SHA-512 could not be initialised.");
    }
}

Sha512::~Sha512() {
    EVP_MD_CTX_free(ctx_);
}

Sha512& Sha512::update(ByteView data) {
    if (EVP_DigestUpdate(ctx_, data.data(), data.size()) != 1) fail("SHA-512 update failed.");
    // Returning the object allows chained calls. Successive pieces are hashed as one continuous
    // message, with no mark where one ends.
    return *this;
}

Digest512 Sha512::finalize() {
    Digest512 out{};
    unsigned int len = 0;
    // The second call starts a new message in the same context, so the object can be used again
    // right after finalize.
    if (EVP_DigestFinal_ex(ctx_, out.data(), &len) != 1 ||
        EVP_DigestInit_ex2(ctx_, fetchedDigest(DigestAlgorithm::sha512), nullptr) != 1) {
        fail("SHA-512 finalisation failed.");
    }
    return out;
}

// One-shot form that uses the thread's shared context instead of creating a Sha512 object. The
// result is a separate local, so a caller may assign it over its own input, as a hash chain does.
Digest512 Sha512::hash(ByteView data) {
    Digest512 out{};
    digestOnce(fetchedDigest(DigestAlgorithm::sha512), data, out, false);
    return out;
}

// ---- SHA-3 and SHAKE ---------------------------------------------------------------

std::array<std::uint8_t, 32> sha3_256(ByteView data) {
    std::array<std::uint8_t, 32> out{};
    digestOnce(fetchedDigest(DigestAlgorithm::sha3_256), data, out, false);
    return out;
}

std::array<std::uint8_t, 64> sha3_512(ByteView data) {
    std::array<std::uint8_t, 64> out{};
    digestOnce(fetchedDigest(DigestAlgorithm::sha3_512), data, out, false);
    return out;
}

// The length of out decides how many bytes are squeezed.
void shake128(ByteView data, std::span<std::uint8_t> out) {
    digestOnce(fetchedDigest(DigestAlgorithm::shake128), data, out, true);
}
void shake256(ByteView data, std::span<std::uint8_t> out) {
    digestOnce(fetchedDigest(DigestAlgorithm::shake256), data, out, true);
}

// ---- HKDF-SHA-512 ------------------------------------------------------------------

SecretBytes hkdfSha512(ByteView inputKeyMaterial, ByteView info, std::size_t outputByteCount) {
    // HKDF numbers its output blocks with a single byte, so it can expand to at most 255 blocks of
    // 64 bytes, 16320 in total.
    if (outputByteCount == 0 || outputByteCount > 255 * 64) {
        throw PrimitiveError("HKDF-SHA-512 cannot derive " + std::to_string(outputByteCount) +
                             " bytes (at most 16320).");
    }
    SecretBytes out(outputByteCount);
    EVP_KDF_CTX* ctx = EVP_KDF_CTX_new(hkdfKdf());
    if (ctx == nullptr) fail("HKDF-SHA-512 could not be initialised.");
    char digest[] = "SHA512";
    // Four settings and the end marker fill the array exactly; another parameter needs a larger
    // one.
    OSSL_PARAM params[5];
    int p = 0;
    // A length of 0 tells OpenSSL to measure the string itself. No salt is passed, which HKDF
    // defines as 64 zero bytes for SHA-512, the same value the empty-key branch uses as its HMAC
    // key.
    params[p++] = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0);
    // OpenSSL refuses an empty input key; for that case extract by hand
    // (PRK = HMAC-SHA-512 under 64 zero bytes of the empty message) and only expand.
    std::array<std::uint8_t, 64> prk{};
    int mode = EVP_KDF_HKDF_MODE_EXTRACT_AND_EXPAND;
    ByteView key = inputKeyMaterial;
    if (inputKeyMaterial.empty()) {
        const std::array<std::uint8_t, 64> zeroSalt{};
        std::size_t prkLen = 0;
        if (EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA512", nullptr, zeroSalt.data(), zeroSalt.size(),
                      nullptr, 0, prk.data(), prk.size(), &prkLen) == nullptr) {
            EVP_KDF_CTX_free(ctx);
            fail("HKDF-SHA-512 derivation failed.");
        }
        mode = EVP_KDF_HKDF_MODE_EXPAND_ONLY;
        // key now points into prk, so prk must stay intact until the derivation has run.
        key = prk;
    }
    // The parameters store addresses, not values: mode, digest, the key and info all have to
    // outlive EVP_KDF_derive.
    params[p++] = OSSL_PARAM_construct_int(OSSL_KDF_PARAM_MODE, &mode);
    params[p++] = OSSL_PARAM_construct_octet_string(
        OSSL_KDF_PARAM_KEY, const_cast<std::uint8_t*>(key.data()), key.size());
    params[p++] = OSSL_PARAM_construct_octet_string(
        OSSL_KDF_PARAM_INFO, const_cast<std::uint8_t*>(info.data()), info.size());
    params[p] = OSSL_PARAM_construct_end();
    const int ok = EVP_KDF_derive(ctx, out.data(), out.size(), params);
    EVP_KDF_CTX_free(ctx);
    // Wiped before the result is tested, so the failure path clears it as well.
    secureWipe(prk.data(), prk.size());
    if (ok != 1) fail("HKDF-SHA-512 derivation failed.");
    return out;
}

PkeyHandle::~PkeyHandle() {
    EVP_PKEY_free(key_);
}

PkeyHandle& PkeyHandle::operator=(PkeyHandle&& o) noexcept {
    // The inner exchange takes the other handle's key and leaves null there; the outer one
    // installs it and hands back the old key to be freed. Each key thus keeps exactly one owner,
    // and the self-assignment test keeps an object from freeing its own key.
    if (this != &o) EVP_PKEY_free(std::exchange(key_, std::exchange(o.key_, nullptr)));
    return *this;
}

// ---- X25519 ------------------------------------------------------------------------

X25519PublicKey::X25519PublicKey(ByteView raw) {
    if (raw.size() != raw_.size()) {
        throw PrimitiveError("Invalid X25519 public key: expected 32 bytes, got " +
                             std::to_string(raw.size()) + ".");
    }
    std::memcpy(raw_.data(), raw.data(), raw_.size());
}

X25519PrivateKey::X25519PrivateKey() : X25519PrivateKey(generateKey(EVP_PKEY_X25519)) {}

// Takes ownership of key. Null is allowed in: a placeholder of 32 zero bytes lets public_ be
// constructed, and the body then throws, so no object with the placeholder survives.
X25519PrivateKey::X25519PrivateKey(evp_pkey_st* key)
    : key_(key), public_(key ? X25519PublicKey(rawPublic(key)) : X25519PublicKey(Bytes(32))) {
    if (key == nullptr) fail("X25519 key generation failed.");
}

X25519PrivateKey X25519PrivateKey::fromRaw(ByteView rawPrivate) {
    if (rawPrivate.size() != 32)
        throw PrimitiveError("Invalid X25519 private key: expected 32 bytes.");
    // Returns null on failure, so the key is tested before the constructor, whose message speaks
    // of key generation, takes it over.
    EVP_PKEY* key = EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, rawPrivate.data(),
                                                 rawPrivate.size());
    if (key == nullptr) fail("Invalid X25519 private key.");
    return X25519PrivateKey(key);
}

SecretBytes X25519PrivateKey::sharedSecretFromKeyAgreement(const X25519PublicKey& peer) const {
    const auto& raw = peer.rawRepresentation();
    EVP_PKEY* peerKey =
        EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, raw.data(), raw.size());
    if (peerKey == nullptr) fail("Invalid X25519 public key.");
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, key_.get(), nullptr);
    SecretBytes secret(32);
    std::size_t len = secret.size();
    // The && chain stops at the first failing step, and the result is kept in ok so that both
    // handles are freed before anything throws.
    const bool ok = ctx != nullptr && EVP_PKEY_derive_init(ctx) == 1 &&
                    EVP_PKEY_derive_set_peer_ex(ctx, peerKey, 0) == 1 &&
                    EVP_PKEY_derive(ctx, secret.data(), &len) == 1 && len == 32;
    EVP_PKEY_CTX_free(ctx);
    EVP_PKEY_free(peerKey);
    if (!ok) fail("X25519 key agreement failed.");
    // A low-order peer key gives the all-zero secret; OpenSSL refuses it already, and
    // this keeps the rule whatever the library version does.
    std::uint8_t acc = 0;
    // The loop ORs the whole secret together without leaving early, so its duration does not
    // depend on where the first nonzero byte is.
    for (std::size_t i = 0; i < secret.size(); ++i) acc |= secret[i];
    if (acc == 0) throw PrimitiveError("X25519 key agreement failed.");
    return secret;
}

// ---- Ed25519 -----------------------------------------------------------------------

Ed25519PrivateKey::Ed25519PrivateKey() : Ed25519PrivateKey(generateKey(EVP_PKEY_ED25519)) {}

Ed25519PrivateKey::Ed25519PrivateKey(evp_pkey_st* key) : key_(key) {
    if (key == nullptr) fail("Ed25519 key generation failed.");
    public_ = rawPublic(key);
}

// Deterministic: the 32-byte seed is the raw private key, and the same seed gives the same key
// pair.
Ed25519PrivateKey Ed25519PrivateKey::fromSeed(ByteView seed) {
    if (seed.size() != 32) throw PrimitiveError("Invalid Ed25519 seed: expected 32 bytes.");
    EVP_PKEY* key =
        EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size());
    if (key == nullptr) fail("Invalid Ed25519 seed.");
    return Ed25519PrivateKey(key);
}

Bytes Ed25519PrivateKey::sign(ByteView message) const {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    Bytes sig(64);
    std::size_t len = sig.size();
    // Ed25519 hashes internally, so no digest is named, and OpenSSL only offers it as a one-shot
    // call over the complete message.
    const bool ok = ctx != nullptr &&
                    EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key_.get()) == 1 &&
                    EVP_DigestSign(ctx, sig.data(), &len, message.data(), message.size()) == 1;
    EVP_MD_CTX_free(ctx);
    if (!ok) fail("Ed25519 signing failed.");
    return sig;
}

// ---- ML-KEM-1024 -------------------------------------------------------------------

MLKEM1024PublicKey::MLKEM1024PublicKey(ByteView raw) {
    // The check runs before anything is stored, so an existing object holds a 1568-byte key whose
    // values passed the modulus check.
    if (!mlkem::encapsulationKeyIsValid(raw)) {
        throw PrimitiveError(
            "Invalid ML-KEM-1024 public key: fails unless a valid 1568-byte key (got " +
            std::to_string(raw.size()) + " bytes).");
    }
    raw_.assign(raw.begin(), raw.end());
}

MLKEMEncapsulationResult MLKEM1024PublicKey::encapsulate() const {
    auto e = mlkem::encapsulate(raw_);
    return {std::move(e.sharedSecret), std::move(e.ciphertext)};
}

// The public half goes through the checking constructor of MLKEM1024PublicKey, so a malformed ek
// throws here too.
MLKEM1024PrivateKey::MLKEM1024PrivateKey(Bytes ek, SecretBytes dk)
    : dk_(std::move(dk)), public_(ek) {}

MLKEM1024PrivateKey MLKEM1024PrivateKey::generate() {
    auto pair = mlkem::keyGen();
    return MLKEM1024PrivateKey(std::move(pair.encapsulationKey), std::move(pair.decapsulationKey));
}

MLKEM1024PrivateKey MLKEM1024PrivateKey::fromSeeds(ByteView d, ByteView z) {
    // The fixed-size spans built below do not check the length themselves; a shorter seed would be
    // read past its end.
    if (d.size() != mlkem::kSeedBytes || z.size() != mlkem::kSeedBytes) {
        throw PrimitiveError("ML-KEM-1024 seeds must be 32 bytes each.");
    }
    auto pair = mlkem::keyGenInternal(std::span<const std::uint8_t, 32>(d.data(), 32),
                                      std::span<const std::uint8_t, 32>(z.data(), 32));
    return MLKEM1024PrivateKey(std::move(pair.encapsulationKey), std::move(pair.decapsulationKey));
}

// Throws on a ciphertext of the wrong length. One of the right length but made for another key
// returns a pseudorandom secret, so success here does not mean that the sender used this key.
SecretBytes MLKEM1024PrivateKey::decapsulate(ByteView encapsulated) const {
    return mlkem::decapsulate(dk_.view(), encapsulated);
}

// ---- ChaCha20-Poly1305 -------------------------------------------------------------

namespace chachapoly {
namespace {

EVP_CIPHER* cipher() {
    static EVP_CIPHER* c = EVP_CIPHER_fetch(nullptr, "ChaCha20-Poly1305", nullptr);
    return c;
}

struct CipherCtx {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ~CipherCtx() { EVP_CIPHER_CTX_free(ctx); }
};

// OpenSSL receives the key and nonce as bare pointers and reads their fixed sizes, so the lengths
// must be settled before the init call.
void checkKeyNonce(ByteView key, ByteView nonce) {
    if (key.size() != kKeyBytes) throw PrimitiveError("ChaCha20-Poly1305 needs a 32-byte key.");
    if (nonce.size() != kNonceBytes)
        throw PrimitiveError("ChaCha20-Poly1305 needs a 12-byte nonce.");
}

}  // namespace

// The layout is nonce, ciphertext, tag, and fromCombined relies on that order. A 10192-byte
// plaintext gives 12 + 10192 + 16 = 10220 bytes.
Bytes SealedBox::combined() const {
    Bytes out;
    out.reserve(nonce.size() + ciphertext.size() + tag.size());
    out.insert(out.end(), nonce.begin(), nonce.end());
    out.insert(out.end(), ciphertext.begin(), ciphertext.end());
    out.insert(out.end(), tag.begin(), tag.end());
    return out;
}

SealedBox SealedBox::fromCombined(ByteView combined) {
    // Keeps the iterator arithmetic below in range. Exactly 28 bytes is accepted and gives an
    // empty ciphertext.
    if (combined.size() < kNonceBytes + kTagBytes) {
        throw PrimitiveError("Invalid ChaCha20-Poly1305 sealed box: fewer than 28 bytes.");
    }
    SealedBox box;
    box.nonce.assign(combined.begin(), combined.begin() + kNonceBytes);
    box.ciphertext.assign(combined.begin() + kNonceBytes, combined.end() - kTagBytes);
    box.tag.assign(combined.end() - kTagBytes, combined.end());
    return box;
}

SealedBox seal(ByteView plaintext, ByteView key, ByteView aad) {
    std::array<std::uint8_t, kNonceBytes> nonce{};
    // A nonce must not be used twice with the same key, so one is drawn at random for each box and
    // travels inside it.
    randomBytes(nonce);
    return sealWithNonce(plaintext, key, nonce, aad);
}

SealedBox sealWithNonce(ByteView plaintext, ByteView key, ByteView nonce, ByteView aad) {
    checkKeyNonce(key, nonce);
    CipherCtx holder;
    EVP_CIPHER_CTX* ctx = holder.ctx;
    SealedBox box;
    box.nonce.assign(nonce.begin(), nonce.end());
    // The cipher works as a stream, so the ciphertext is as long as the plaintext, without
    // padding.
    box.ciphertext.resize(plaintext.size());
    box.tag.resize(kTagBytes);
    int len = 0;
    bool ok = ctx != nullptr &&
              EVP_EncryptInit_ex2(ctx, cipher(), key.data(), nonce.data(), nullptr) == 1;
    // A null output pointer marks the data as authenticated only. It has to go in before the
    // plaintext, and open must be given the same bytes or its tag check fails.
    if (ok && !aad.empty())
        ok = EVP_EncryptUpdate(ctx, nullptr, &len, aad.data(), static_cast<int>(aad.size())) == 1;
    if (ok && !plaintext.empty()) {
        ok = EVP_EncryptUpdate(ctx, box.ciphertext.data(), &len, plaintext.data(),
                               static_cast<int>(plaintext.size())) == 1;
    }
    // The tag can only be read once the final call has completed it. That call adds no ciphertext
    // bytes, so pointing just past the end of the buffer is fine.
    ok = ok && EVP_EncryptFinal_ex(ctx, box.ciphertext.data() + box.ciphertext.size(), &len) == 1 &&
         EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_GET_TAG, kTagBytes, box.tag.data()) == 1;
    if (!ok) fail("ChaCha20-Poly1305 encryption failed.");
    return box;
}

SecretBytes open(const SealedBox& box, ByteView key, ByteView aad) {
    checkKeyNonce(key, box.nonce);
    if (box.tag.size() != kTagBytes) throw PrimitiveError("ChaCha20-Poly1305 needs a 16-byte tag.");
    CipherCtx holder;
    EVP_CIPHER_CTX* ctx = holder.ctx;
    // Filled before the tag has been verified, so it must not leave this function until the final
    // call succeeds.
    SecretBytes plain(box.ciphertext.size());
    int len = 0;
    bool ok = ctx != nullptr &&
              EVP_DecryptInit_ex2(ctx, cipher(), key.data(), box.nonce.data(), nullptr) == 1;
    if (ok && !aad.empty())
        ok = EVP_DecryptUpdate(ctx, nullptr, &len, aad.data(), static_cast<int>(aad.size())) == 1;
    if (ok && !box.ciphertext.empty()) {
        ok = EVP_DecryptUpdate(ctx, plain.data(), &len, box.ciphertext.data(),
                               static_cast<int>(box.ciphertext.size())) == 1;
    }
    // The expected tag has to be set before the final call, which does the comparison. The
    // const_cast is there because the control function takes a plain pointer; setting the tag only
    // reads it.
    ok = ok && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_SET_TAG, kTagBytes,
                                   const_cast<std::uint8_t*>(box.tag.data())) == 1;
    if (!ok) fail("ChaCha20-Poly1305 decryption failed.");
    // Kept apart from the test above so that a tag mismatch gets its own message, distinct from a
    // failure to set up or run the cipher.
    if (EVP_DecryptFinal_ex(ctx, plain.data() + plain.size(), &len) != 1) {
        ERR_clear_error();
        throw PrimitiveError(
            "ChaCha20-Poly1305 authentication failed: the message was altered or sealed for "
            "another key.");
    }
    return plain;
}

}  // namespace chachapoly

}  // namespace halvorn::crypto
