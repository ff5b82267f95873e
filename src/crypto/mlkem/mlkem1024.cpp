// ML-KEM-1024 after FIPS 203 (August 2024).
//
// Arithmetic: coefficients are int16 with int32 products. Multiplications by constants
// go through Montgomery reduction (R = 2^16), everything else is kept small with a
// Barrett reduction, and nothing branches on or indexes by a coefficient. The NTT uses
// precomputed powers of zeta = 17 in Montgomery form. Matrix-vector products accumulate
// all four base-case products of a row in int32 and reduce once.
//
// Hashing: SHA3 and SHAKE come from OpenSSL. Each operation owns one EVP context per
// algorithm (freed, and so wiped, when it ends); OpenSSL 3.0 squeezes a SHAKE context
// only once, so every call asks for all the output it needs.
#include "crypto/mlkem/mlkem1024.h"

#include <openssl/evp.h>

#include <array>
#include <cstring>
#include <string>

#include "crypto/errors.h"
#include "crypto/mlkem/ct_declassify.h"
#include "crypto/primitives.h"

// Weak, so that the constant-time check can substitute its own; never inlined for the
// same reason.
extern "C" __attribute__((weak, noinline)) void halvorn_mlkem_ct_declassify(const void*,
                                                                             std::size_t) {}

namespace halvorn::mlkem {
namespace {

constexpr int kN = 256;
constexpr int kK = 4;
constexpr int kQ = 3329;
constexpr int kDu = 11;
constexpr int kDv = 5;
constexpr std::size_t kPolyBytes = 384;
constexpr std::size_t kPolyVecBytes = kK * kPolyBytes;  // ByteEncode12 of a vector
constexpr std::size_t kCtUBytes = kK * 32 * kDu;        // c1
constexpr std::size_t kCtVBytes = 32 * kDv;             // c2
constexpr std::size_t kPrfBytes = 64 * 2;               // eta1 = eta2 = 2
// Three SHAKE-128 blocks give 336 candidates for 256 coefficients: enough for all but
// about one matrix entry in a hundred, which is then squeezed again with more output.
constexpr std::size_t kXofBlockBytes = 168;
constexpr std::size_t kSampleFirstBytes = 3 * kXofBlockBytes;

static_assert(kPolyVecBytes + 32 == kEncapsulationKeyBytes);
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

constexpr long long kMont = (1LL << 16) % kQ;  // R mod q

// q^-1 mod 2^16, as the signed 16-bit value Montgomery reduction multiplies by.
constexpr std::int16_t kQInv = [] {
    std::uint32_t x = 1;
    for (int i = 0; i < 5; ++i) x = x * (2 - kQ * x);  // Newton: doubles the correct bits
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(x));
}();
static_assert(static_cast<std::uint16_t>(kQ * kQInv) == 1);

// zeta^BitRev7(i) * R for the NTT layers.
constexpr std::array<std::int16_t, 128> kZetas = [] {
    std::array<std::int16_t, 128> z{};
    for (unsigned i = 0; i < 128; ++i) z[i] = centred(powMod(17, bitRev7(i)) * kMont);
    return z;
}();

// zeta^(2 BitRev7(i) + 1) * R for the base-case products.
constexpr std::array<std::int16_t, 128> kGammas = [] {
    std::array<std::int16_t, 128> g{};
    for (unsigned i = 0; i < 128; ++i) g[i] = centred(powMod(17, 2 * bitRev7(i) + 1) * kMont);
    return g;
}();

// Multiplying by these through Montgomery reduction: R^2 takes a product (which carries
// R^-1) back to plain form; R^2/128 also undoes the inverse NTT's factor of 128.
constexpr std::int16_t kMontSquared = centred(kMont * kMont);
constexpr std::int16_t kInvNttScale = centred(kMont * kMont % kQ * powMod(128, kQ - 2));

// ---- Modular arithmetic (no branches, no tables indexed by values) --------------------

inline std::int16_t montgomeryReduce(std::int32_t a) {
    const auto t = static_cast<std::int16_t>(static_cast<std::int16_t>(a) * kQInv);
    return static_cast<std::int16_t>((a - static_cast<std::int32_t>(t) * kQ) >> 16);
}

inline std::int16_t fqmul(std::int16_t a, std::int16_t b) {
    return montgomeryReduce(static_cast<std::int32_t>(a) * b);
}

// A representative of a mod q in about [-q/2, q/2].
inline std::int16_t barrettReduce(std::int16_t a) {
    constexpr std::int32_t v = ((1 << 26) + kQ / 2) / kQ;
    const auto t = static_cast<std::int16_t>((v * a + (1 << 25)) >> 26);
    return static_cast<std::int16_t>(a - t * kQ);
}

// From (-q, q) to [0, q).
inline std::int16_t addQIfNegative(std::int16_t a) {
    return static_cast<std::int16_t>(a + ((a >> 15) & kQ));
}

// Compress_d(x) = round(2^d x / q) mod 2^d for x in [0, q), with the division done as a
// multiplication (division latency can depend on the operand).
template <int D>
constexpr std::uint16_t compress(std::int16_t x) {
    constexpr std::uint64_t kMagic = ((1ULL << 35) + kQ - 1) / kQ;  // ceil(2^35 / q)
    const std::uint64_t n = (static_cast<std::uint64_t>(x) << D) + kQ / 2;
    return static_cast<std::uint16_t>(((n * kMagic) >> 35) & ((1U << D) - 1));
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

// ---- Polynomials ------------------------------------------------------------------------

struct alignas(64) Poly {
    std::int16_t c[kN];
};
using PolyVec = std::array<Poly, kK>;

// For b = (b0, b1, ...) in the NTT domain: b[2i+1] * gamma_i, shared by every product
// with b (a row of the matrix reuses the same vector four times).
struct alignas(64) MulCache {
    std::int16_t c[kN / 2];
};
using MulCacheVec = std::array<MulCache, kK>;

template <typename T>
void wipe(T& value) {
    secureWipe(&value, sizeof(value));
}

void reduce(Poly& p) {
    for (int i = 0; i < kN; ++i) p.c[i] = barrettReduce(p.c[i]);
}

void makeCanonical(Poly& p) {
    for (int i = 0; i < kN; ++i) p.c[i] = addQIfNegative(barrettReduce(p.c[i]));
}

void add(Poly& r, const Poly& a) {
    for (int i = 0; i < kN; ++i) r.c[i] = static_cast<std::int16_t>(r.c[i] + a.c[i]);
}

template <int Len>
inline void nttLayer(std::int16_t* __restrict r, int& k) {
    for (int start = 0; start < kN; start += 2 * Len) {
        const std::int16_t zeta = kZetas[k++];
        std::int16_t* __restrict lo = r + start;
        std::int16_t* __restrict hi = r + start + Len;
        for (int j = 0; j < Len; ++j) {
            const std::int16_t t = fqmul(zeta, hi[j]);
            hi[j] = static_cast<std::int16_t>(lo[j] - t);
            lo[j] = static_cast<std::int16_t>(lo[j] + t);
        }
    }
}

// Coefficients enter below q in magnitude and grow by less than q per layer, so the
// result (below 8q) still fits in int16; it is Barrett-reduced at the end.
void ntt(Poly& p) {
    int k = 1;
    nttLayer<128>(p.c, k);
    nttLayer<64>(p.c, k);
    nttLayer<32>(p.c, k);
    nttLayer<16>(p.c, k);
    nttLayer<8>(p.c, k);
    nttLayer<4>(p.c, k);
    nttLayer<2>(p.c, k);
    reduce(p);
}

template <int Len>
inline void invNttLayer(std::int16_t* __restrict r, int& k) {
    for (int start = 0; start < kN; start += 2 * Len) {
        const std::int16_t zeta = kZetas[k--];
        std::int16_t* __restrict lo = r + start;
        std::int16_t* __restrict hi = r + start + Len;
        for (int j = 0; j < Len; ++j) {
            const std::int16_t t = lo[j];
            lo[j] = barrettReduce(static_cast<std::int16_t>(t + hi[j]));
            hi[j] = fqmul(zeta, static_cast<std::int16_t>(hi[j] - t));
        }
    }
}

// Input: the Montgomery-reduced sum of base-case products (it carries R^-1); output the
// plain polynomial, below q in magnitude.
void invNtt(Poly& p) {
    int k = 127;
    invNttLayer<2>(p.c, k);
    invNttLayer<4>(p.c, k);
    invNttLayer<8>(p.c, k);
    invNttLayer<16>(p.c, k);
    invNttLayer<32>(p.c, k);
    invNttLayer<64>(p.c, k);
    invNttLayer<128>(p.c, k);
    for (int i = 0; i < kN; ++i) p.c[i] = fqmul(p.c[i], kInvNttScale);
}

void fillMulCache(MulCache& cache, const Poly& b) {
    for (int i = 0; i < kN / 2; ++i) cache.c[i] = fqmul(b.c[2 * i + 1], kGammas[i]);
}

// acc += a o b (MultiplyNTTs). With a in [0, q), b at most q/2 and the cache below q,
// four accumulated products stay below 6 q^2 < q 2^15, the Montgomery input bound.
void baseMulAccumulate(std::int32_t* __restrict acc, const Poly& a, const Poly& b,
                       const MulCache& bc) {
    for (int i = 0; i < kN / 2; ++i) {
        const std::int32_t a0 = a.c[2 * i], a1 = a.c[2 * i + 1];
        const std::int32_t b0 = b.c[2 * i], b1 = b.c[2 * i + 1];
        acc[2 * i] += a0 * b0 + a1 * bc.c[i];
        acc[2 * i + 1] += a0 * b1 + a1 * b0;
    }
}

void montgomeryReduce(Poly& r, const std::int32_t* acc) {
    for (int i = 0; i < kN; ++i) r.c[i] = montgomeryReduce(acc[i]);
}

// ---- Sampling -----------------------------------------------------------------------------

// SamplePolyCBD_2 over 128 bytes of PRF output.
void sampleCbd2(Poly& p, const std::uint8_t* bytes) {
    for (int i = 0; i < kN / 8; ++i) {
        std::uint32_t t;
        std::memcpy(&t, bytes + 4 * i, 4);
        t = (t & 0x55555555U) + ((t >> 1) & 0x55555555U);
        for (int j = 0; j < 8; ++j) {
            const auto a = static_cast<std::int16_t>((t >> (4 * j)) & 3);
            const auto b = static_cast<std::int16_t>((t >> (4 * j + 2)) & 3);
            p.c[8 * i + j] = static_cast<std::int16_t>(a - b);
        }
    }
}

// Rejection sampling of SampleNTT over public bytes (the matrix is public), starting at
// coefficient `count`; returns how many coefficients are filled.
int parseUniform(Poly& p, int count, const std::uint8_t* bytes, std::size_t size) {
    std::size_t pos = 0;
    // While two more fit, store both candidates and advance past the accepted ones.
    while (count <= kN - 2 && pos + 3 <= size) {
        const std::uint16_t b0 = bytes[pos], b1 = bytes[pos + 1], b2 = bytes[pos + 2];
        const auto d1 = static_cast<std::uint16_t>(b0 | ((b1 & 0x0F) << 8));
        const auto d2 = static_cast<std::uint16_t>((b1 >> 4) | (b2 << 4));
        pos += 3;
        p.c[count] = static_cast<std::int16_t>(d1);
        count += d1 < kQ;
        p.c[count] = static_cast<std::int16_t>(d2);
        count += d2 < kQ;
    }
    while (count < kN && pos + 3 <= size) {
        const std::uint16_t b0 = bytes[pos], b1 = bytes[pos + 1], b2 = bytes[pos + 2];
        const auto d1 = static_cast<std::uint16_t>(b0 | ((b1 & 0x0F) << 8));
        const auto d2 = static_cast<std::uint16_t>((b1 >> 4) | (b2 << 4));
        pos += 3;
        if (d1 < kQ) p.c[count++] = static_cast<std::int16_t>(d1);
        if (d2 < kQ && count < kN) p.c[count++] = static_cast<std::int16_t>(d2);
    }
    return count;
}

// ---- Byte encodings -----------------------------------------------------------------------

// ByteEncode_D of eight values (each below 2^D) into D bytes; the loops unroll completely.
template <int D>
inline void pack8(const std::int16_t* v, std::uint8_t* out) {
    std::uint32_t acc = 0;
    int bits = 0, o = 0;
    for (int i = 0; i < 8; ++i) {
        acc |= static_cast<std::uint32_t>(static_cast<std::uint16_t>(v[i])) << bits;
        bits += D;
        while (bits >= 8) {
            out[o++] = static_cast<std::uint8_t>(acc);
            acc >>= 8;
            bits -= 8;
        }
    }
}

template <int D>
inline void unpack8(const std::uint8_t* in, std::int16_t* v) {
    std::uint32_t acc = 0;
    int bits = 0, o = 0;
    for (int i = 0; i < 8; ++i) {
        while (bits < D) {
            acc |= static_cast<std::uint32_t>(in[o++]) << bits;
            bits += 8;
        }
        v[i] = static_cast<std::int16_t>(acc & ((1U << D) - 1));
        acc >>= D;
        bits -= D;
    }
}

// Coefficients must be canonical, in [0, q).
void encode12(const Poly& p, std::uint8_t* out) {
    for (int i = 0; i < kN / 2; ++i) {
        const auto a = static_cast<std::uint16_t>(p.c[2 * i]);
        const auto b = static_cast<std::uint16_t>(p.c[2 * i + 1]);
        out[3 * i] = static_cast<std::uint8_t>(a);
        out[3 * i + 1] = static_cast<std::uint8_t>((a >> 8) | (b << 4));
        out[3 * i + 2] = static_cast<std::uint8_t>(b >> 4);
    }
}

// ByteDecode12 reduces mod q; for a secret key that must not branch, hence the
// subtract-and-add-back.
void decode12(Poly& p, const std::uint8_t* in) {
    for (int i = 0; i < kN / 2; ++i) {
        const std::uint16_t b0 = in[3 * i], b1 = in[3 * i + 1], b2 = in[3 * i + 2];
        p.c[2 * i] = static_cast<std::int16_t>(b0 | ((b1 & 0x0F) << 8));
        p.c[2 * i + 1] = static_cast<std::int16_t>((b1 >> 4) | (b2 << 4));
    }
    for (int i = 0; i < kN; ++i) p.c[i] = addQIfNegative(static_cast<std::int16_t>(p.c[i] - kQ));
}

template <int D>
void compressEncode(const Poly& p, std::uint8_t* out) {
    alignas(64) std::int16_t t[kN];
    for (int i = 0; i < kN; ++i) t[i] = static_cast<std::int16_t>(compress<D>(p.c[i]));
    for (int i = 0; i < kN / 8; ++i) pack8<D>(t + 8 * i, out + D * i);
    secureWipe(t, sizeof(t));
}

template <int D>
void decodeDecompress(Poly& p, const std::uint8_t* in) {
    for (int i = 0; i < kN / 8; ++i) unpack8<D>(in + D * i, p.c + 8 * i);
    for (int i = 0; i < kN; ++i) p.c[i] = decompress<D>(static_cast<std::uint16_t>(p.c[i]));
}

void messageToPoly(Poly& p, const std::uint8_t* m) {
    for (int i = 0; i < kN; ++i) {
        const auto bit = static_cast<std::int16_t>((m[i / 8] >> (i % 8)) & 1);
        p.c[i] = static_cast<std::int16_t>(-bit & ((kQ + 1) / 2));  // Decompress_1
    }
}

void polyToMessage(std::uint8_t* m, const Poly& p) {
    for (int i = 0; i < 32; ++i) {
        std::uint8_t byte = 0;
        for (int j = 0; j < 8; ++j) {
            byte = static_cast<std::uint8_t>(byte | (compress<1>(p.c[8 * i + j]) << j));
        }
        m[i] = byte;
    }
}

// ---- Hashing over OpenSSL ----------------------------------------------------------------

[[noreturn]] void hashFailure() { throw PrimitiveError("ML-KEM-1024 hash computation failed."); }

enum Algorithm { kSha3_256, kSha3_512, kShake128, kShake256, kAlgorithmCount };

const EVP_MD* fetched(Algorithm a) {
    static const std::array<EVP_MD*, kAlgorithmCount> mds = {
        EVP_MD_fetch(nullptr, "SHA3-256", nullptr), EVP_MD_fetch(nullptr, "SHA3-512", nullptr),
        EVP_MD_fetch(nullptr, "SHAKE128", nullptr), EVP_MD_fetch(nullptr, "SHAKE256", nullptr)};
    if (mds[a] == nullptr) hashFailure();
    return mds[a];
}

// One context per algorithm for the length of an operation: re-initialising a context of
// the same algorithm is cheap, switching algorithms is not. Freeing the contexts wipes
// the Keccak states, which held secrets.
class Hasher {
public:
    Hasher() = default;
    ~Hasher() {
        for (EVP_MD_CTX* ctx : ctx_) EVP_MD_CTX_free(ctx);
    }
    Hasher(const Hasher&) = delete;
    Hasher& operator=(const Hasher&) = delete;

    template <std::size_t N>
    void digest(Algorithm a, const std::array<ByteView, N>& parts, std::uint8_t* out,
                std::size_t outSize) {
        EVP_MD_CTX* ctx = context(a);
        if (EVP_DigestInit_ex2(ctx, fetched(a), nullptr) != 1) hashFailure();
        for (const ByteView& part : parts) {
            if (EVP_DigestUpdate(ctx, part.data(), part.size()) != 1) hashFailure();
        }
        const int ok = (a == kShake128 || a == kShake256)
                           ? EVP_DigestFinalXOF(ctx, out, outSize)
                           : EVP_DigestFinal_ex(ctx, out, nullptr);
        if (ok != 1) hashFailure();
    }

    // H = SHA3-256
    void h(ByteView in, std::uint8_t out[32]) { digest<1>(kSha3_256, {in}, out, 32); }
    // G = SHA3-512 of a || b
    void g(ByteView a, ByteView b, std::uint8_t out[64]) {
        digest<2>(kSha3_512, {a, b}, out, 64);
    }
    // J(z || c) = SHAKE256(z || c, 32)
    void j(ByteView z, ByteView c, std::uint8_t out[32]) {
        digest<2>(kShake256, {z, c}, out, 32);
    }
    // PRF_2(s, b) = SHAKE256(s || b, 128)
    void prf(const std::uint8_t seed[32], std::uint8_t nonce, std::uint8_t out[kPrfBytes]) {
        digest<2>(kShake256, {ByteView(seed, 32), ByteView(&nonce, 1)}, out, kPrfBytes);
    }

    // SampleNTT(rho || x || y): the matrix entry A[y][x].
    void sampleNtt(Poly& p, const std::uint8_t rho[32], std::uint8_t x, std::uint8_t y) {
        const std::uint8_t input[34] = {
            rho[0],  rho[1],  rho[2],  rho[3],  rho[4],  rho[5],  rho[6],  rho[7],  rho[8],
            rho[9],  rho[10], rho[11], rho[12], rho[13], rho[14], rho[15], rho[16], rho[17],
            rho[18], rho[19], rho[20], rho[21], rho[22], rho[23], rho[24], rho[25], rho[26],
            rho[27], rho[28], rho[29], rho[30], rho[31], x,       y};
        alignas(64) std::uint8_t buf[kSampleFirstBytes];
        digest<1>(kShake128, {ByteView(input, sizeof(input))}, buf, sizeof(buf));
        int count = parseUniform(p, 0, buf, sizeof(buf));
        // Rare: squeeze a longer stream from the start and parse only its new part.
        for (std::size_t size = 2 * kSampleFirstBytes; count < kN; size *= 2) {
            Bytes more(size);
            digest<1>(kShake128, {ByteView(input, sizeof(input))}, more.data(), size);
            count = parseUniform(p, count, more.data() + size / 2, size / 2);
        }
    }

private:
    EVP_MD_CTX* context(Algorithm a) {
        if (ctx_[a] == nullptr) {
            ctx_[a] = EVP_MD_CTX_new();
            if (ctx_[a] == nullptr) hashFailure();
        }
        return ctx_[a];
    }
    std::array<EVP_MD_CTX*, kAlgorithmCount> ctx_{};
};

// ---- K-PKE --------------------------------------------------------------------------------

void decodeVec12(PolyVec& v, const std::uint8_t* in) {
    for (int i = 0; i < kK; ++i) decode12(v[i], in + i * kPolyBytes);
}

// Samples the four CBD polynomials of PRF(seed, first..first+3).
void sampleCbdVec(Hasher& hasher, PolyVec& v, const std::uint8_t seed[32], std::uint8_t first) {
    alignas(64) std::uint8_t buf[kPrfBytes];
    for (int i = 0; i < kK; ++i) {
        hasher.prf(seed, static_cast<std::uint8_t>(first + i), buf);
        sampleCbd2(v[i], buf);
    }
    secureWipe(buf, sizeof(buf));
}

// K-PKE.Encrypt(ek, m, r) into ct, with t_hat (canonical) and rho already decoded from ek.
void encrypt(Hasher& hasher, const PolyVec& tHat, const std::uint8_t rho[32],
             const std::uint8_t m[32], const std::uint8_t r[32], std::uint8_t* ct) {
    PolyVec y, e1;
    Poly e2, a, u, v, mu;
    MulCacheVec yCache;
    alignas(64) std::int32_t acc[kN];
    alignas(64) std::uint8_t buf[kPrfBytes];

    sampleCbdVec(hasher, y, r, 0);
    sampleCbdVec(hasher, e1, r, kK);
    hasher.prf(r, 2 * kK, buf);
    sampleCbd2(e2, buf);
    for (int i = 0; i < kK; ++i) {
        ntt(y[i]);
        fillMulCache(yCache[i], y[i]);
    }

    // u = NTT^-1(A^T o y_hat) + e1, one row at a time: A^T[i][j] = A[j][i] = SampleNTT(rho||i||j).
    for (int i = 0; i < kK; ++i) {
        std::memset(acc, 0, sizeof(acc));
        for (int j = 0; j < kK; ++j) {
            hasher.sampleNtt(a, rho, static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(j));
            baseMulAccumulate(acc, a, y[j], yCache[j]);
        }
        montgomeryReduce(u, acc);
        invNtt(u);
        add(u, e1[i]);
        makeCanonical(u);
        compressEncode<kDu>(u, ct + i * 32 * kDu);
    }

    // v = NTT^-1(t_hat^T o y_hat) + e2 + Decompress_1(m)
    std::memset(acc, 0, sizeof(acc));
    for (int j = 0; j < kK; ++j) baseMulAccumulate(acc, tHat[j], y[j], yCache[j]);
    montgomeryReduce(v, acc);
    invNtt(v);
    add(v, e2);
    messageToPoly(mu, m);
    add(v, mu);
    makeCanonical(v);
    compressEncode<kDv>(v, ct + kCtUBytes);

    wipe(y);
    wipe(e1);
    wipe(e2);
    wipe(u);
    wipe(v);
    wipe(mu);
    wipe(yCache);
    secureWipe(acc, sizeof(acc));
    secureWipe(buf, sizeof(buf));
}

// K-PKE.Decrypt(dk_pke, c) into m.
void decrypt(const std::uint8_t* dkPke, const std::uint8_t* ct, std::uint8_t m[32]) {
    PolyVec uHat, sHat;
    MulCacheVec uCache;
    Poly w, v;
    alignas(64) std::int32_t acc[kN];

    for (int i = 0; i < kK; ++i) {
        decodeDecompress<kDu>(uHat[i], ct + i * 32 * kDu);
        ntt(uHat[i]);
        fillMulCache(uCache[i], uHat[i]);
    }
    decodeVec12(sHat, dkPke);
    std::memset(acc, 0, sizeof(acc));
    for (int j = 0; j < kK; ++j) baseMulAccumulate(acc, sHat[j], uHat[j], uCache[j]);
    montgomeryReduce(w, acc);
    invNtt(w);
    decodeDecompress<kDv>(v, ct + kCtUBytes);
    for (int i = 0; i < kN; ++i) w.c[i] = static_cast<std::int16_t>(v.c[i] - w.c[i]);
    makeCanonical(w);
    polyToMessage(m, w);

    wipe(sHat);
    wipe(w);
    secureWipe(acc, sizeof(acc));
}

// (t_hat, rho) of an encapsulation key (the ek part of a dk has passed no modulus check,
// so decode12 reduces).
void decodeEncapsulationKey(const std::uint8_t* ek, PolyVec& tHat, std::uint8_t rho[32]) {
    decodeVec12(tHat, ek);
    std::memcpy(rho, ek + kPolyVecBytes, 32);
}

// Hides the value from the optimiser so the mask arithmetic below is not turned back into
// a comparison and branch.
inline std::uint8_t valueBarrier(std::uint8_t x) {
    __asm__ volatile("" : "+r"(x));
    return x;
}

void throwInvalidEncapsulationKey() {
    throw PrimitiveError(
        "ML-KEM-1024 encapsulation fails unless a valid 1568-byte key is given (length and "
        "modulus check).");
}

}  // namespace

// ---- The scheme --------------------------------------------------------------------------

KeyPair keyGenInternal(std::span<const std::uint8_t, kSeedBytes> d,
                       std::span<const std::uint8_t, kSeedBytes> z) {
    Hasher hasher;
    alignas(64) std::uint8_t rhoSigma[64];
    const std::uint8_t k = kK;
    hasher.g(ByteView(d.data(), d.size()), ByteView(&k, 1), rhoSigma);
    const std::uint8_t* rho = rhoSigma;
    const std::uint8_t* sigma = rhoSigma + 32;
    // rho is published in ek; the rejection sampling of the matrix may branch on it.
    halvorn_mlkem_ct_declassify(rho, 32);

    PolyVec sHat, eHat;
    MulCacheVec sCache;
    Poly a, t;
    alignas(64) std::int32_t acc[kN];
    sampleCbdVec(hasher, sHat, sigma, 0);
    sampleCbdVec(hasher, eHat, sigma, kK);
    for (int i = 0; i < kK; ++i) {
        ntt(sHat[i]);
        ntt(eHat[i]);
        fillMulCache(sCache[i], sHat[i]);
    }

    KeyPair pair;
    pair.encapsulationKey.resize(kEncapsulationKeyBytes);
    pair.decapsulationKey = SecretBytes(kDecapsulationKeyBytes);
    std::uint8_t* ek = pair.encapsulationKey.data();
    std::uint8_t* dk = pair.decapsulationKey.data();

    // t_hat = A o s_hat + e_hat, row by row: A[i][j] = SampleNTT(rho || j || i).
    for (int i = 0; i < kK; ++i) {
        std::memset(acc, 0, sizeof(acc));
        for (int j = 0; j < kK; ++j) {
            hasher.sampleNtt(a, rho, static_cast<std::uint8_t>(j), static_cast<std::uint8_t>(i));
            baseMulAccumulate(acc, a, sHat[j], sCache[j]);
        }
        montgomeryReduce(t, acc);
        for (int n = 0; n < kN; ++n) t.c[n] = fqmul(t.c[n], kMontSquared);
        add(t, eHat[i]);
        makeCanonical(t);
        encode12(t, ek + i * kPolyBytes);
    }
    std::memcpy(ek + kPolyVecBytes, rho, 32);

    for (int i = 0; i < kK; ++i) {
        makeCanonical(sHat[i]);
        encode12(sHat[i], dk + i * kPolyBytes);
    }
    std::memcpy(dk + kPolyVecBytes, ek, kEncapsulationKeyBytes);
    hasher.h(ByteView(ek, kEncapsulationKeyBytes), dk + kPolyVecBytes + kEncapsulationKeyBytes);
    std::memcpy(dk + kPolyVecBytes + kEncapsulationKeyBytes + 32, z.data(), 32);

    secureWipe(rhoSigma, sizeof(rhoSigma));
    wipe(sHat);
    wipe(eHat);
    wipe(sCache);
    wipe(t);
    secureWipe(acc, sizeof(acc));
    return pair;
}

KeyPair keyGen() {
    alignas(64) std::uint8_t seeds[2 * kSeedBytes];
    crypto::randomBytes(seeds);
    try {
        KeyPair pair = keyGenInternal(std::span<const std::uint8_t, kSeedBytes>(seeds, kSeedBytes),
                                      std::span<const std::uint8_t, kSeedBytes>(seeds + kSeedBytes,
                                                                                kSeedBytes));
        secureWipe(seeds, sizeof(seeds));
        return pair;
    } catch (...) {
        secureWipe(seeds, sizeof(seeds));
        throw;
    }
}

bool encapsulationKeyIsValid(ByteView ek) noexcept {
    if (ek.size() != kEncapsulationKeyBytes) return false;
    // ByteEncode12(ByteDecode12(ek)) == ek exactly when every 12-bit value is below q.
    unsigned bad = 0;
    for (std::size_t i = 0; i < kPolyVecBytes; i += 3) {
        const unsigned b0 = ek[i], b1 = ek[i + 1], b2 = ek[i + 2];
        bad |= static_cast<unsigned>((b0 | ((b1 & 0x0F) << 8)) >= static_cast<unsigned>(kQ));
        bad |= static_cast<unsigned>(((b1 >> 4) | (b2 << 4)) >= static_cast<unsigned>(kQ));
    }
    return bad == 0;
}

bool decapsulationKeyIsValid(ByteView dk) noexcept {
    if (dk.size() != kDecapsulationKeyBytes) return false;
    try {
        Hasher hasher;
        std::uint8_t h[32];
        hasher.h(dk.subspan(kPolyVecBytes, kEncapsulationKeyBytes), h);
        // Both sides are public (ek and its hash).
        return std::memcmp(h, dk.data() + kPolyVecBytes + kEncapsulationKeyBytes, 32) == 0;
    } catch (...) {
        return false;
    }
}

Encapsulation encapsulateInternal(ByteView ek, std::span<const std::uint8_t, kSeedBytes> m) {
    if (!encapsulationKeyIsValid(ek)) throwInvalidEncapsulationKey();
    Hasher hasher;
    std::uint8_t hashOfEk[32];
    hasher.h(ek, hashOfEk);
    alignas(64) std::uint8_t kr[64];  // K || r
    hasher.g(ByteView(m.data(), m.size()), ByteView(hashOfEk, 32), kr);

    PolyVec tHat;
    std::uint8_t rho[32];
    decodeEncapsulationKey(ek.data(), tHat, rho);

    Encapsulation result;
    result.ciphertext.resize(kCiphertextBytes);
    encrypt(hasher, tHat, rho, m.data(), kr + 32, result.ciphertext.data());
    result.sharedSecret = SecretBytes(ByteView(kr, 32));
    secureWipe(kr, sizeof(kr));
    return result;
}

Encapsulation encapsulate(ByteView ek) {
    if (!encapsulationKeyIsValid(ek)) throwInvalidEncapsulationKey();
    alignas(64) std::uint8_t m[kSeedBytes];
    crypto::randomBytes(m);
    try {
        Encapsulation e = encapsulateInternal(ek, std::span<const std::uint8_t, kSeedBytes>(m));
        secureWipe(m, sizeof(m));
        return e;
    } catch (...) {
        secureWipe(m, sizeof(m));
        throw;
    }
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
    if (!decapsulationKeyIsValid(dk)) {
        throw PrimitiveError(
            "ML-KEM-1024 decapsulation key is corrupt: the hash of its encapsulation key does "
            "not match.");
    }
    const std::uint8_t* dkPke = dk.data();
    const std::uint8_t* ekPke = dk.data() + kPolyVecBytes;
    const std::uint8_t* h = ekPke + kEncapsulationKeyBytes;
    const std::uint8_t* z = h + 32;

    Hasher hasher;
    alignas(64) std::uint8_t m[32];
    decrypt(dkPke, c.data(), m);
    alignas(64) std::uint8_t kr[64];  // K' || r'
    hasher.g(ByteView(m, 32), ByteView(h, 32), kr);
    alignas(64) std::uint8_t rejection[32];
    hasher.j(ByteView(z, 32), c, rejection);

    PolyVec tHat;
    std::uint8_t rho[32];
    decodeEncapsulationKey(ekPke, tHat, rho);
    alignas(64) std::uint8_t reencrypted[kCiphertextBytes];
    encrypt(hasher, tHat, rho, m, kr + 32, reencrypted);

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

    secureWipe(m, sizeof(m));
    secureWipe(kr, sizeof(kr));
    secureWipe(rejection, sizeof(rejection));
    secureWipe(reencrypted, sizeof(reencrypted));
    return key;
}

}  // namespace halvorn::mlkem
