// ML-KEM-1024 after FIPS 203 (August 2024): the scheme around K-PKE (input checks, the
// hashes G, H and J, implicit rejection) and the choice of the K-PKE implementation.
//
// Hashing: SHA3 and SHAKE come from OpenSSL (Hasher). The AVX2 implementation has its
// own four-way Keccak for the matrix and the noise, and runs the H(ek) and J(z || c) that
// encapsulation and decapsulation ask for alongside the matrix in the same sponges.
#include "crypto/mlkem/mlkem1024.h"

#include <openssl/evp.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

#include "crypto/errors.h"
#include "crypto/evp_digests.h"
#include "crypto/mlkem/ct_declassify.h"
#include "crypto/mlkem/internal.h"
#include "crypto/primitives.h"

// Weak, so that the constant-time check can substitute its own; never inlined for the
// same reason.
extern "C" __attribute__((weak, noinline)) void halvorn_mlkem_ct_declassify(const void*,
                                                                            std::size_t) {}

namespace halvorn::mlkem {
namespace detail {

// ---- Hashing over OpenSSL ----------------------------------------------------------------

namespace {

[[noreturn]] void hashFailure() {
    throw PrimitiveError("ML-KEM-1024 hash computation failed.");
}

}  // namespace

Hasher::~Hasher() {
    for (EVP_MD_CTX* ctx : ctx_) EVP_MD_CTX_free(ctx);
}

void Hasher::digest(Algorithm a, std::initializer_list<ByteView> parts, std::uint8_t* out,
                    std::size_t outSize) {
    using crypto::DigestAlgorithm;
    static constexpr DigestAlgorithm kDigests[] = {
        DigestAlgorithm::sha3_256, DigestAlgorithm::sha3_512, DigestAlgorithm::shake128,
        DigestAlgorithm::shake256};
    const EVP_MD* md = crypto::fetchedDigest(kDigests[a]);
    if (ctx_[a] == nullptr) {
        ctx_[a] = EVP_MD_CTX_new();
        if (ctx_[a] == nullptr) hashFailure();
    }
    EVP_MD_CTX* ctx = ctx_[a];
    if (EVP_DigestInit_ex2(ctx, md, nullptr) != 1) hashFailure();
    for (const ByteView& part : parts) {
        if (EVP_DigestUpdate(ctx, part.data(), part.size()) != 1) hashFailure();
    }
    const int ok = (a == kShake128 || a == kShake256) ? EVP_DigestFinalXOF(ctx, out, outSize)
                                                      : EVP_DigestFinal_ex(ctx, out, nullptr);
    if (ok != 1) hashFailure();
}

void Hasher::h(ByteView in, std::uint8_t out[32]) {
    digest(kSha3_256, {in}, out, 32);
}
void Hasher::g(ByteView a, ByteView b, std::uint8_t out[64]) {
    digest(kSha3_512, {a, b}, out, 64);
}
void Hasher::j(ByteView z, ByteView c, std::uint8_t out[32]) {
    digest(kShake256, {z, c}, out, 32);
}
void Hasher::prf(const std::uint8_t seed[32], std::uint8_t nonce, std::uint8_t out[kPrfBytes]) {
    digest(kShake256, {ByteView(seed, 32), ByteView(&nonce, 1)}, out, kPrfBytes);
}
void Hasher::xof(ByteView in, std::uint8_t* out, std::size_t size) {
    digest(kShake128, {in}, out, size);
}

}  // namespace detail

namespace {

using namespace detail;

// ---- The implementation in use -----------------------------------------------------------

bool portableForced() {
    // The same switch as the proof of work's: every vector path at once.
    const char* value = std::getenv("HALVORN_FORCE_PORTABLE");
    return value != nullptr && std::strcmp(value, "1") == 0;
}

// Looked up once: the CPU does not change, and the environment variable counts only when
// the process first uses ML-KEM.
const KpkeOps* usableAvx2() noexcept {
    static const KpkeOps* const ops = portableForced() ? nullptr : avx2Kpke();
    return ops;
}

std::atomic<const KpkeOps*>& current() noexcept {
    static std::atomic<const KpkeOps*> ops{usableAvx2() != nullptr ? usableAvx2()
                                                                   : &portableKpke()};
    return ops;
}

// Each operation reads this once, so a switch never mixes the two within one.
const KpkeOps& kpke() noexcept {
    return *current().load(std::memory_order_relaxed);
}

// Hides the value from the optimiser so the mask arithmetic below is not turned back into
// a comparison and branch.
inline std::uint8_t valueBarrier(std::uint8_t x) {
    __asm__ volatile("" : "+r"(x));
    return x;
}

// The hash check of a decapsulation key of the right length: H(ek) stored after ek.
bool hashCheckPasses(Hasher& hasher, ByteView dk) {
    std::uint8_t h[32];
    hasher.h(dk.subspan(kPolyVecBytes, kEncapsulationKeyBytes), h);
    // Both sides are public (ek and its hash).
    return std::memcmp(h, dk.data() + kPolyVecBytes + kEncapsulationKeyBytes, 32) == 0;
}

void throwInvalidEncapsulationKey() {
    throw PrimitiveError(
        "ML-KEM-1024 encapsulation fails unless a valid 1568-byte key is given (length and "
        "modulus check).");
}

}  // namespace

// ---- Implementations ---------------------------------------------------------------------

Backend activeBackend() noexcept {
    return &kpke() == &portableKpke() ? Backend::portable : Backend::avx2;
}

bool backendAvailable(Backend backend) noexcept {
    return backend == Backend::portable || usableAvx2() != nullptr;
}

bool selectBackend(Backend backend) noexcept {
    if (!backendAvailable(backend)) return false;
    current().store(backend == Backend::portable ? &portableKpke() : usableAvx2(),
                    std::memory_order_relaxed);
    return true;
}

// ---- The scheme --------------------------------------------------------------------------

KeyPair keyGenInternal(std::span<const std::uint8_t, kSeedBytes> d,
                       std::span<const std::uint8_t, kSeedBytes> z) {
    Hasher hasher;
    alignas(64) std::uint8_t rhoSigma[64];
    const WipeOnExit wipeSeeds(rhoSigma);
    const std::uint8_t k = kK;
    hasher.g(ByteView(d.data(), d.size()), ByteView(&k, 1), rhoSigma);
    const std::uint8_t* rho = rhoSigma;
    const std::uint8_t* sigma = rhoSigma + 32;
    // rho is published in ek; the rejection sampling of the matrix may branch on it.
    halvorn_mlkem_ct_declassify(rho, 32);

    KeyPair pair;
    pair.encapsulationKey.resize(kEncapsulationKeyBytes);
    pair.decapsulationKey = SecretBytes(kDecapsulationKeyBytes);
    std::uint8_t* ek = pair.encapsulationKey.data();
    std::uint8_t* dk = pair.decapsulationKey.data();
    kpke().keyGen(hasher, rho, sigma, ek, dk);
    std::memcpy(ek + kPolyVecBytes, rho, 32);
    std::memcpy(dk + kPolyVecBytes, ek, kEncapsulationKeyBytes);
    hasher.h(ByteView(ek, kEncapsulationKeyBytes), dk + kPolyVecBytes + kEncapsulationKeyBytes);
    std::memcpy(dk + kPolyVecBytes + kEncapsulationKeyBytes + 32, z.data(), 32);
    return pair;
}

KeyPair keyGen() {
    alignas(64) std::uint8_t seeds[2 * kSeedBytes];
    const WipeOnExit wipeSeeds(seeds);
    crypto::randomBytes(seeds);
    return keyGenInternal(
        std::span<const std::uint8_t, kSeedBytes>(seeds, kSeedBytes),
        std::span<const std::uint8_t, kSeedBytes>(seeds + kSeedBytes, kSeedBytes));
}

bool encapsulationKeyIsValid(ByteView ek) noexcept {
    return ek.size() == kEncapsulationKeyBytes && kpke().modulusCheck(ek.data());
}

bool decapsulationKeyIsValid(ByteView dk) noexcept {
    if (dk.size() != kDecapsulationKeyBytes) return false;
    try {
        Hasher hasher;
        return hashCheckPasses(hasher, dk);
    } catch (...) {
        return false;
    }
}

Encapsulation encapsulateInternal(ByteView ek, std::span<const std::uint8_t, kSeedBytes> m) {
    const KpkeOps& ops = kpke();
    if (ek.size() != kEncapsulationKeyBytes || !ops.modulusCheck(ek.data())) {
        throwInvalidEncapsulationKey();
    }
    Hasher hasher;
    Matrix aTransposed;
    std::uint8_t hashOfEk[32];
    ops.sampleMatrix(hasher, ek.data() + kPolyVecBytes, /*transposed=*/true, aTransposed,
                     {.hInput = ek, .hOutput = hashOfEk});
    alignas(64) std::uint8_t kr[64];  // K || r
    const WipeOnExit wipeKr(kr);
    hasher.g(ByteView(m.data(), m.size()), ByteView(hashOfEk, 32), kr);

    Encapsulation result;
    result.ciphertext.resize(kCiphertextBytes);
    ops.encrypt(hasher, aTransposed, ek.data(), m.data(), kr + 32, result.ciphertext.data());
    result.sharedSecret = SecretBytes(ByteView(kr, 32));
    return result;
}

Encapsulation encapsulate(ByteView ek) {
    alignas(64) std::uint8_t m[kSeedBytes];
    const WipeOnExit wipeM(m);
    crypto::randomBytes(m);
    return encapsulateInternal(ek, std::span<const std::uint8_t, kSeedBytes>(m));
}

SecretBytes decapsulate(ByteView dk, ByteView c) {
    if (dk.size() != kDecapsulationKeyBytes) {
        throw PrimitiveError("ML-KEM-1024 decapsulation needs a 3168-byte decapsulation key (got " +
                             std::to_string(dk.size()) + " bytes).");
    }
    if (c.size() != kCiphertextBytes) {
        throw PrimitiveError("ML-KEM-1024 decapsulation needs a 1568-byte ciphertext (got " +
                             std::to_string(c.size()) + " bytes).");
    }
    const KpkeOps& ops = kpke();
    const std::uint8_t* dkPke = dk.data();
    const ByteView ek = dk.subspan(kPolyVecBytes, kEncapsulationKeyBytes);
    const std::uint8_t* h = ek.data() + kEncapsulationKeyBytes;
    const std::uint8_t* z = h + 32;

    alignas(64) std::uint8_t m[32];
    alignas(64) std::uint8_t kr[64];  // K' || r'
    alignas(64) std::uint8_t rejection[32];
    alignas(64) std::uint8_t reencrypted[kCiphertextBytes];
    const WipeOnExit wipeM(m);
    const WipeOnExit wipeKr(kr);
    const WipeOnExit wipeRejection(rejection);
    const WipeOnExit wipeReencrypted(reencrypted);

    // The hash check's H(ek) and the rejection secret J(z || c) come with the matrix.
    Hasher hasher;
    Matrix aTransposed;
    std::uint8_t hashOfEk[32];
    ops.sampleMatrix(hasher, ek.data() + kPolyVecBytes, /*transposed=*/true, aTransposed,
                     {.hInput = ek,
                      .hOutput = hashOfEk,
                      .jFirst = ByteView(z, 32),
                      .jSecond = c,
                      .jOutput = rejection});
    // Both sides are public (ek and its hash).
    if (std::memcmp(hashOfEk, h, 32) != 0) {
        throw PrimitiveError(
            "ML-KEM-1024 decapsulation key is corrupt: the hash of its encapsulation key does "
            "not match.");
    }

    ops.decrypt(dkPke, c.data(), m);
    hasher.g(ByteView(m, 32), ByteView(h, 32), kr);
    // The ek inside dk has passed no modulus check; encrypt reduces its values.
    ops.encrypt(hasher, aTransposed, ek.data(), m, kr + 32, reencrypted);

    // mask = 0xFF when the ciphertexts differ anywhere, else 0: compare every byte.
    std::uint8_t diff = 0;
    for (std::size_t i = 0; i < kCiphertextBytes; ++i) {
        diff = static_cast<std::uint8_t>(diff | (c[i] ^ reencrypted[i]));
    }
    const auto mask = static_cast<std::uint8_t>(
        -static_cast<std::uint32_t>((static_cast<std::uint32_t>(valueBarrier(diff)) + 0xFF) >> 8));
    SecretBytes key(kSharedSecretBytes);
    for (std::size_t i = 0; i < kSharedSecretBytes; ++i) {
        key[i] = static_cast<std::uint8_t>(kr[i] ^ (mask & (kr[i] ^ rejection[i])));
    }
    return key;
}

}  // namespace halvorn::mlkem
