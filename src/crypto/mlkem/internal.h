// What the two implementations of ML-KEM-1024's arithmetic (portable, and AVX2 where the
// CPU has it) share with each other and with the scheme: the parameters, the scalar
// modular arithmetic with its exhaustive compile-time checks, the polynomial type, the
// hashing of one operation over OpenSSL, and the table of K-PKE operations through
// which the scheme calls an implementation.
//
// Arithmetic: coefficients are int16; products are Montgomery-reduced (R = 2^16) from
// their 16-bit high and low halves, sums are kept in range with lazy Barrett reductions,
// and nothing branches on or indexes by a coefficient.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "crypto/bytes.h"
#include "crypto/mlkem/mlkem1024.h"

struct evp_md_ctx_st;

namespace halvorn::mlkem::detail {

inline constexpr std::size_t kN = 256;
inline constexpr std::size_t kK = 4;
inline constexpr int kQ = 3329;
inline constexpr int kDu = 11;
inline constexpr int kDv = 5;
inline constexpr std::size_t kPolyBytes = 384;
inline constexpr std::size_t kPolyVecBytes = kK * kPolyBytes;  // ByteEncode12 of a vector
inline constexpr std::size_t kCtUBytes = kK * 32 * kDu;        // c1
inline constexpr std::size_t kCtVBytes = 32 * kDv;             // c2
inline constexpr std::size_t kPrfBytes = 64 * 2;               // eta1 = eta2 = 2
// Three SHAKE-128 blocks give 336 candidates for 256 coefficients: enough for all but
// about one matrix entry in a hundred, which is then squeezed again with more output.
inline constexpr std::size_t kXofBlockBytes = 168;
inline constexpr std::size_t kSampleFirstBytes = 3 * kXofBlockBytes;

static_assert(kPolyVecBytes + 32 == kEncapsulationKeyBytes);
// Byte strings are read into integers with memcpy.
static_assert(std::endian::native == std::endian::little);
static_assert(2 * kPolyVecBytes + 3 * 32 == kDecapsulationKeyBytes);
static_assert(kCtUBytes + kCtVBytes == kCiphertextBytes);

// ---- Constants, computed at compile time ---------------------------------------------

constexpr int powMod(int base, unsigned exponent) {
    long long result = 1, b = base % kQ;
    while (exponent != 0) {
        if (exponent & 1) result = result * b % kQ;
        b = b * b % kQ;
        exponent >>= 1;
    }
    return static_cast<int>(result);
}

constexpr unsigned bitRev7(unsigned i) {
    unsigned r = 0;
    for (int b = 0; b < 7; ++b) r |= ((i >> b) & 1) << (6 - b);
    return r;
}

// The representative in [-(q-1)/2, (q-1)/2].
constexpr std::int16_t centred(long long x) {
    x %= kQ;
    if (x < 0) x += kQ;
    if (x > kQ / 2) x -= kQ;
    return static_cast<std::int16_t>(x);
}

inline constexpr long long kMont = (1LL << 16) % kQ;  // R mod q

// q^-1 mod 2^16, as the signed 16-bit value Montgomery reduction multiplies by.
inline constexpr std::int16_t kQInv = [] {
    std::uint32_t x = 1;
    for (int i = 0; i < 5; ++i) x = x * (2 - kQ * x);  // Newton: doubles the correct bits
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(x));
}();
static_assert(static_cast<std::uint16_t>(kQ * kQInv) == 1);

// zeta^BitRev7(i) * R for the NTT layers.
inline constexpr std::array<std::int16_t, 128> kZetas = [] {
    std::array<std::int16_t, 128> z{};
    for (unsigned i = 0; i < 128; ++i) z[i] = centred(powMod(17, bitRev7(i)) * kMont);
    return z;
}();

// zeta^(2 BitRev7(i) + 1) * R for the base-case products.
inline constexpr std::array<std::int16_t, 128> kGammas = [] {
    std::array<std::int16_t, 128> g{};
    for (unsigned i = 0; i < 128; ++i) g[i] = centred(powMod(17, 2 * bitRev7(i) + 1) * kMont);
    return g;
}();

// Multiplying by these through Montgomery reduction: R^2 takes a product (which carries
// R^-1) back to plain form; R^2/128 also undoes the inverse NTT's factor of 128.
inline constexpr std::int16_t kMontSquared = centred(kMont * kMont);
inline constexpr std::int16_t kInvNttScale = centred(kMont * kMont % kQ * powMod(128, kQ - 2));

// ---- Modular arithmetic (no branches, no tables indexed by values) --------------------

// The high and low halves of a 16 x 16-bit product: written this way the vectoriser
// maps them to single 16-bit-lane multiplications.
constexpr std::int16_t mulhi(std::int16_t a, std::int16_t b) {
    return static_cast<std::int16_t>((static_cast<std::int32_t>(a) * b) >> 16);
}
constexpr std::int16_t mullo(std::int16_t a, std::int16_t b) {
    // In unsigned arithmetic: the full product of two 16-bit patterns overflows int.
    return static_cast<std::int16_t>(static_cast<std::uint32_t>(static_cast<std::uint16_t>(a)) *
                                     static_cast<std::uint16_t>(b));
}

// Montgomery multiplication: a b R^-1 mod q, in (-q, q). With t = (a b) q^-1 mod 2^16,
// a b - t q is divisible by 2^16 and the low halves of a b and t q agree, so the
// difference of the high halves is exactly (a b - t q) / 2^16.
inline std::int16_t fqmul(std::int16_t a, std::int16_t b) {
    const std::int16_t t = mullo(mullo(a, b), kQInv);
    return static_cast<std::int16_t>(mulhi(a, b) - mulhi(t, kQ));
}

// A representative of a mod q in [-q/2, q/2]: a - round(a v / 2^26) q, with the
// rounding shift split as (high half + 2^9) >> 10.
constexpr std::int16_t barrettReduce(std::int16_t a) {
    constexpr std::int16_t v = ((1 << 26) + kQ / 2) / kQ;
    const auto t = static_cast<std::int16_t>((mulhi(a, v) + (1 << 9)) >> 10);
    return static_cast<std::int16_t>(a - mullo(t, kQ));
}

constexpr bool barrettIsExact() {
    for (int a = -32768; a <= 32767; ++a) {
        const int r = barrettReduce(static_cast<std::int16_t>(a));
        if ((a - r) % kQ != 0 || r < -kQ / 2 || r > kQ / 2) return false;
    }
    return true;
}
static_assert(barrettIsExact());

// From (-q, q) to [0, q).
inline std::int16_t addQIfNegative(std::int16_t a) {
    return static_cast<std::int16_t>(a + ((a >> 15) & kQ));
}

// Compress_d(x) = round(2^d x / q) mod 2^d for x in [0, q), with the division done as a
// multiplication (division latency can depend on the operand).
template <int D>
constexpr std::uint16_t compress(std::int16_t x) {
    constexpr std::uint32_t kMagic = ((1ULL << 35) + kQ - 1) / kQ;  // ceil(2^35 / q)
    // A 32 x 32 -> 64-bit product, which vector units have.
    const std::uint32_t n = (static_cast<std::uint32_t>(x) << D) + kQ / 2;
    return static_cast<std::uint16_t>((static_cast<std::uint64_t>(n) * kMagic >> 35) &
                                      ((1U << D) - 1));
}

template <int D>
constexpr std::int16_t decompress(std::uint16_t y) {
    return static_cast<std::int16_t>((static_cast<std::uint32_t>(y) * kQ + (1U << (D - 1))) >> D);
}

template <int D>
constexpr bool compressIsExact() {
    for (int x = 0; x < kQ; ++x) {
        const long long exact = ((static_cast<long long>(x) << D) * 2 + kQ) / (2 * kQ);
        if (compress<D>(static_cast<std::int16_t>(x)) != (exact & ((1 << D) - 1))) return false;
    }
    return true;
}
static_assert(compressIsExact<1>() && compressIsExact<kDu>() && compressIsExact<kDv>());

// Compress_1 as a range test: round(2x/q) mod 2 is 1 exactly for x in [833, 2496].
constexpr std::uint8_t compressBit(std::int16_t x) {
    const std::uint32_t t = static_cast<std::uint16_t>(x - 833);
    return static_cast<std::uint8_t>((t - 1664) >> 31);
}
constexpr bool compressBitIsExact() {
    for (int x = 0; x < kQ; ++x) {
        if (compressBit(static_cast<std::int16_t>(x)) !=
            compress<1>(static_cast<std::int16_t>(x))) {
            return false;
        }
    }
    return true;
}
static_assert(compressBitIsExact());

// ---- Polynomials ------------------------------------------------------------------------

// In coefficient order, or in the NTT domain in the split layout: c[i] holds the even
// coefficient 2i and c[128 + i] the odd one 2i + 1, the pair that MultiplyNTTs combines.
// Both implementations use this layout, so their NTT-domain values can be compared.
struct alignas(64) Poly {
    std::int16_t c[kN];
};
using PolyVec = std::array<Poly, kK>;

// The matrix A (or its transpose) in the NTT domain: row i, column j.
using Matrix = std::array<PolyVec, kK>;

// Zeroes memory in a way the optimiser may not remove: the empty asm statement takes the
// pointer and clobbers memory, so the compiler must assume the zeros are read. An
// operation leaves kilobytes of secret temporaries, which memset clears several times
// faster than OPENSSL_cleanse (behind secureWipe).
inline void wipe(void* data, std::size_t size) noexcept {
    std::memset(data, 0, size);
    __asm__ __volatile__("" : : "r"(data) : "memory");
}

// Wipes a secret object when its scope ends, on every way out (exceptions included).
template <typename T>
class WipeOnExit {
  public:
    explicit WipeOnExit(T& value) : value_(value) {}
    ~WipeOnExit() { wipe(&value_, sizeof(T)); }
    WipeOnExit(const WipeOnExit&) = delete;
    WipeOnExit& operator=(const WipeOnExit&) = delete;

  private:
    T& value_;
};

// ---- Hashing over OpenSSL ----------------------------------------------------------------

// The SHA3 and SHAKE calls of one operation. It owns one EVP context per algorithm for
// the length of the operation: re-initialising a context of the same algorithm is cheap,
// switching algorithms is not. Freeing the contexts wipes the Keccak states, which held
// secrets. OpenSSL 3.0 squeezes a SHAKE context only once, so every call asks for all the
// output it needs. Failures throw PrimitiveError.
class Hasher {
  public:
    Hasher() = default;
    ~Hasher();
    Hasher(const Hasher&) = delete;
    Hasher& operator=(const Hasher&) = delete;

    // H = SHA3-256
    void h(ByteView in, std::uint8_t out[32]);
    // G = SHA3-512 of a || b
    void g(ByteView a, ByteView b, std::uint8_t out[64]);
    // J(z || c) = SHAKE256(z || c, 32)
    void j(ByteView z, ByteView c, std::uint8_t out[32]);
    // PRF_2(s, b) = SHAKE256(s || b, 128)
    void prf(const std::uint8_t seed[32], std::uint8_t nonce, std::uint8_t out[kPrfBytes]);
    // The first `size` bytes of SHAKE128(in)
    void xof(ByteView in, std::uint8_t* out, std::size_t size);

  private:
    enum Algorithm { kSha3_256, kSha3_512, kShake128, kShake256, kAlgorithmCount };
    void digest(Algorithm a, std::initializer_list<ByteView> parts, std::uint8_t* out,
                std::size_t outSize);
    std::array<evp_md_ctx_st*, kAlgorithmCount> ctx_{};
};

// ---- Implementations of K-PKE ------------------------------------------------------------

// The hashes of a key or ciphertext that an implementation may compute alongside the
// matrix (the AVX2 one runs them in the same four-way sponges): each one whose output is
// not null.
struct SideHashes {
    ByteView hInput{};  // H(hInput) into hOutput (32 bytes)
    std::uint8_t* hOutput = nullptr;
    ByteView jFirst{}, jSecond{};  // J(jFirst || jSecond) into jOutput (32 bytes)
    std::uint8_t* jOutput = nullptr;
};

// The parts of K-PKE that an implementation provides; the scheme around them (input
// checks, G, the implicit rejection) is shared. All sizes are fixed: seeds and messages
// 32 bytes, ByteEncode12 of a vector kPolyVecBytes, ek kEncapsulationKeyBytes,
// ciphertexts kCiphertextBytes. Every implementation gives bit-identical results.
struct KpkeOps {
    // The matrix of rho, A[i][j] = SampleNTT(rho || j || i), or its transpose; and the
    // side hashes asked for.
    void (*sampleMatrix)(Hasher& hasher, const std::uint8_t* rho, bool transposed, Matrix& a,
                         const SideHashes& side);
    // K-PKE.KeyGen from its seeds rho and sigma: ByteEncode12(t_hat) into tHatOut (the
    // first part of ek) and ByteEncode12(s_hat) into sHatOut (dk_PKE).
    void (*keyGen)(Hasher& hasher, const std::uint8_t* rho, const std::uint8_t* sigma,
                   std::uint8_t* tHatOut, std::uint8_t* sHatOut);
    // K-PKE.Encrypt(ek, m, r) into ct, with ek's matrix given transposed. ek's 12-bit values
    // are reduced mod q, so the ek inside a decapsulation key, which no modulus check has
    // passed, is valid input.
    void (*encrypt)(Hasher& hasher, const Matrix& aTransposed, const std::uint8_t* ek,
                    const std::uint8_t* m, const std::uint8_t* r, std::uint8_t* ct);
    // K-PKE.Decrypt(dk_PKE, c) into m; dk_PKE's 12-bit values are reduced mod q.
    void (*decrypt)(const std::uint8_t* dkPke, const std::uint8_t* ct, std::uint8_t* m);
    // The modulus check of ek: every 12-bit value of its first kPolyVecBytes below q.
    bool (*modulusCheck)(const std::uint8_t* ek) noexcept;
};

const KpkeOps& portableKpke() noexcept;
// Null unless the CPU and the operating system support AVX2 (and the build targets x86-64).
const KpkeOps* avx2Kpke() noexcept;

}  // namespace halvorn::mlkem::detail
