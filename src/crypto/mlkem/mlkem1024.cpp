// ML-KEM-1024 after FIPS 203 (August 2024).
//
// Arithmetic: coefficients are int16; products are Montgomery-reduced (R = 2^16) from
// their 16-bit high and low halves, sums are kept in range with lazy Barrett reductions,
// and nothing branches on or indexes by a coefficient. Every loop is written so that the
// compiler turns it into 16-bit vector code (-O3): the NTT uses precomputed powers of
// zeta = 17 in Montgomery form, and its short last layers run over de-interleaved
// copies. In the NTT domain a polynomial keeps its even and odd coefficients apart,
// which makes the base-case products plain vector loops.
//
// Hashing: SHA3 and SHAKE come from OpenSSL. Each operation owns one EVP context per
// algorithm (freed, and so wiped, when it ends); OpenSSL 3.0 squeezes a SHAKE context
// only once, so every call asks for all the output it needs.
#include "crypto/mlkem/mlkem1024.h"

#include <openssl/evp.h>

#include <array>
#include <bit>
#include <cstring>
#include <string>
#include <type_traits>

#include "crypto/errors.h"
#include "crypto/evp_digests.h"
#include "crypto/mlkem/ct_declassify.h"
#include "crypto/primitives.h"

// Weak, so that the constant-time check can substitute its own; never inlined for the
// same reason.
extern "C" __attribute__((weak, noinline)) void halvorn_mlkem_ct_declassify(const void*,
                                                                            std::size_t) {}

namespace halvorn::mlkem {
namespace {

constexpr std::size_t kN = 256;
constexpr std::size_t kK = 4;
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

// Wipes a secret object when its scope ends, on every way out (exceptions included).
template <typename T>
class WipeOnExit {
  public:
    explicit WipeOnExit(T& value) : value_(value) {}
    ~WipeOnExit() { secureWipe(&value_, sizeof(T)); }
    WipeOnExit(const WipeOnExit&) = delete;
    WipeOnExit& operator=(const WipeOnExit&) = delete;

  private:
    T& value_;
};

void reduce(Poly& p) {
    for (std::size_t i = 0; i < kN; ++i) p.c[i] = barrettReduce(p.c[i]);
}

void makeCanonical(Poly& p) {
    for (std::size_t i = 0; i < kN; ++i) p.c[i] = addQIfNegative(barrettReduce(p.c[i]));
}

void add(Poly& r, const Poly& a) {
    for (std::size_t i = 0; i < kN; ++i) r.c[i] = static_cast<std::int16_t>(r.c[i] + a.c[i]);
}

// The zeta of block b in the layer whose butterflies span Len: the forward transform
// walks the table up from 128/Len, the inverse walks it down from 256/Len - 1.
constexpr std::size_t zetaIndex(std::size_t len, bool inverse, std::size_t block) {
    return inverse ? 256 / len - 1 - block : 128 / len + block;
}

// For the layers with Len < 8 a block is shorter than a vector: those layers copy the
// halves apart, run one loop over all 128 butterflies with a zeta per lane, and copy
// back, which the compiler vectorises where the in-place form stays scalar.
template <std::size_t Len, bool Inverse>
constexpr std::array<std::int16_t, 128> laneZetas() {
    std::array<std::int16_t, 128> z{};
    for (std::size_t i = 0; i < 128; ++i) z[i] = kZetas[zetaIndex(Len, Inverse, i / Len)];
    return z;
}
template <std::size_t Len, bool Inverse>
constexpr std::array<std::int16_t, 128> kLaneZetas = laneZetas<Len, Inverse>();

// Forward butterfly: (lo, hi) -> (lo + zeta hi, lo - zeta hi); the inverse one:
// (lo, hi) -> (lo + hi, zeta (hi - lo)). Neither reduces lo; the callers bound growth.
inline void butterfly(std::int16_t& lo, std::int16_t& hi, std::int16_t zeta) {
    const std::int16_t t = fqmul(zeta, hi);
    hi = static_cast<std::int16_t>(lo - t);
    lo = static_cast<std::int16_t>(lo + t);
}
inline void invButterfly(std::int16_t& lo, std::int16_t& hi, std::int16_t zeta) {
    const std::int16_t t = lo;
    lo = static_cast<std::int16_t>(t + hi);
    hi = fqmul(zeta, static_cast<std::int16_t>(hi - t));
}

// Kept out of line: inlined together, the seven layers come out as slower vector code.
template <std::size_t Len, bool Inverse>
__attribute__((noinline)) void nttLayer(std::int16_t* __restrict r) {
    if constexpr (Len >= 8) {
        for (std::size_t b = 0; b < kN / (2 * Len); ++b) {
            const std::int16_t zeta = kZetas[zetaIndex(Len, Inverse, b)];
            std::int16_t* __restrict lo = r + 2 * b * Len;
            std::int16_t* __restrict hi = lo + Len;
            // Left rolled, the inner loop becomes vector code even for Len = 8.
#pragma GCC unroll 1
            for (std::size_t j = 0; j < Len; ++j) {
                if constexpr (Inverse) {
                    invButterfly(lo[j], hi[j], zeta);
                } else {
                    butterfly(lo[j], hi[j], zeta);
                }
            }
        }
    } else {
        alignas(64) std::int16_t lo[kN / 2], hi[kN / 2];
        // The NTT domain keeps even and odd coefficients apart (see Poly): the last
        // forward layer writes that layout and the first inverse layer reads it. In
        // block b of the Len = 2 layer, lo and hi are f[4b, 4b+1] and f[4b+2, 4b+3].
        constexpr bool kFromSplit = Inverse && Len == 2;
        constexpr bool kToSplit = !Inverse && Len == 2;
        for (std::size_t b = 0; b < kN / (2 * Len); ++b) {
            if constexpr (kFromSplit) {
                lo[2 * b] = r[2 * b];
                hi[2 * b] = r[2 * b + 1];
                lo[2 * b + 1] = r[kN / 2 + 2 * b];
                hi[2 * b + 1] = r[kN / 2 + 2 * b + 1];
            } else {
                std::memcpy(lo + b * Len, r + 2 * b * Len, Len * sizeof(std::int16_t));
                std::memcpy(hi + b * Len, r + 2 * b * Len + Len, Len * sizeof(std::int16_t));
            }
        }
        const auto& zetas = kLaneZetas<Len, Inverse>;
        for (std::size_t i = 0; i < kN / 2; ++i) {
            if constexpr (Inverse) {
                invButterfly(lo[i], hi[i], zetas[i]);
            } else {
                butterfly(lo[i], hi[i], zetas[i]);
            }
        }
        for (std::size_t b = 0; b < kN / (2 * Len); ++b) {
            if constexpr (kToSplit) {
                r[2 * b] = lo[2 * b];
                r[2 * b + 1] = hi[2 * b];
                r[kN / 2 + 2 * b] = lo[2 * b + 1];
                r[kN / 2 + 2 * b + 1] = hi[2 * b + 1];
            } else {
                std::memcpy(r + 2 * b * Len, lo + b * Len, Len * sizeof(std::int16_t));
                std::memcpy(r + 2 * b * Len + Len, hi + b * Len, Len * sizeof(std::int16_t));
            }
        }
    }
}

// NTT (FIPS 203 Algorithm 9). Coefficients enter below q in magnitude and grow by less
// than q per layer, so the result (below 8q) fits in int16; one Barrett pass ends it.
void ntt(Poly& p) {
    nttLayer<128, false>(p.c);
    nttLayer<64, false>(p.c);
    nttLayer<32, false>(p.c);
    nttLayer<16, false>(p.c);
    nttLayer<8, false>(p.c);
    nttLayer<4, false>(p.c);
    nttLayer<2, false>(p.c);
    reduce(p);
}

// NTT^-1 (Algorithm 10) of an accumulated product (below 8q, carrying R^-1); the output
// is the plain polynomial, below q in magnitude. Sums double per layer, so after a
// Barrett pass (to q/2) four layers reach 8q (and hi - lo stays below 8q); a second
// pass then keeps the last three layers and the final scaling within int16.
void invNtt(Poly& p) {
    reduce(p);
    nttLayer<2, true>(p.c);
    nttLayer<4, true>(p.c);
    nttLayer<8, true>(p.c);
    nttLayer<16, true>(p.c);
    reduce(p);
    nttLayer<32, true>(p.c);
    nttLayer<64, true>(p.c);
    nttLayer<128, true>(p.c);
    for (std::size_t i = 0; i < kN; ++i) p.c[i] = fqmul(p.c[i], kInvNttScale);
}

void fillMulCache(MulCache& cache, const Poly& b) {
    for (std::size_t i = 0; i < kN / 2; ++i) cache.c[i] = fqmul(b.c[kN / 2 + i], kGammas[i]);
}

// acc += a o b (MultiplyNTTs, Algorithm 11), each product Montgomery-reduced: the sum
// carries R^-1. With the split layout the pairs (a0, a1) are a[i], a[128 + i]. Each
// term is below 2q, so four accumulated ones stay below 8q.
void baseMulAccumulate(Poly& acc, const Poly& a, const Poly& b, const MulCache& bc) {
    constexpr std::size_t kH = kN / 2;
    for (std::size_t i = 0; i < kH; ++i) {
        const std::int16_t a0 = a.c[i], a1 = a.c[kH + i], b0 = b.c[i], b1 = b.c[kH + i];
        acc.c[i] = static_cast<std::int16_t>(acc.c[i] + fqmul(a0, b0) + fqmul(a1, bc.c[i]));
        acc.c[kH + i] = static_cast<std::int16_t>(acc.c[kH + i] + fqmul(a0, b1) + fqmul(a1, b0));
    }
}

// The NTT-domain layout from coefficient order.
void toSplitLayout(Poly& out, const Poly& in) {
    for (std::size_t i = 0; i < kN / 2; ++i) {
        out.c[i] = in.c[2 * i];
        out.c[kN / 2 + i] = in.c[2 * i + 1];
    }
}

// ---- Sampling -----------------------------------------------------------------------------

// SamplePolyCBD_2 over 128 bytes of PRF output.
void sampleCbd2(Poly& p, const std::uint8_t* bytes) {
    for (std::size_t i = 0; i < kN / 8; ++i) {
        std::uint32_t t;
        std::memcpy(&t, bytes + 4 * i, 4);
        t = (t & 0x55555555U) + ((t >> 1) & 0x55555555U);
        for (std::size_t j = 0; j < 8; ++j) {
            const auto a = static_cast<std::int16_t>((t >> (4 * j)) & 3);
            const auto b = static_cast<std::int16_t>((t >> (4 * j + 2)) & 3);
            p.c[8 * i + j] = static_cast<std::int16_t>(a - b);
        }
    }
}

// Rejection sampling of SampleNTT over public bytes (the matrix is public), starting at
// coefficient `count`; returns how many coefficients are filled.
std::size_t parseUniform(Poly& p, std::size_t count, const std::uint8_t* bytes, std::size_t size) {
    std::size_t pos = 0;
    // Six bytes give four candidates. While four more fit, store each one and advance
    // past the accepted ones, without a branch per candidate.
    while (count <= kN - 4 && pos + 8 <= size) {
        std::uint64_t v;
        std::memcpy(&v, bytes + pos, 8);
        pos += 6;
        for (int k = 0; k < 4; ++k) {
            const auto d = static_cast<std::uint16_t>((v >> (12 * k)) & 0x0FFF);
            p.c[count] = static_cast<std::int16_t>(d);
            count += d < kQ;
        }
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

// Eight D-bit values fill D bytes. A group is handled as one little-endian integer (at
// most 96 bits), moved with native loads and stores of 8, 4, 2 and 1 bytes: a single
// odd-sized copy would go through memory and stall the load that follows it.
__extension__ using Group = unsigned __int128;

// The widest native word (8, 4, 2 or 1 bytes) that fits in what is left of a group.
constexpr int chunkBytes(int left) {
    return left >= 8 ? 8 : left >= 4 ? 4 : left >= 2 ? 2 : 1;
}
template <int N>
using Word =
    std::conditional_t<N == 8, std::uint64_t,
                       std::conditional_t<N == 4, std::uint32_t,
                                          std::conditional_t<N == 2, std::uint16_t, std::uint8_t>>>;

template <int Bytes, int Offset = 0>
inline Group loadGroup(const std::uint8_t* in) {
    if constexpr (Offset == Bytes) {
        return 0;
    } else {
        constexpr int kChunk = chunkBytes(Bytes - Offset);
        Word<kChunk> w;
        std::memcpy(&w, in + Offset, kChunk);
        return static_cast<Group>(w) << (8 * Offset) | loadGroup<Bytes, Offset + kChunk>(in);
    }
}

template <int Bytes, int Offset = 0>
inline void storeGroup(Group v, std::uint8_t* out) {
    if constexpr (Offset < Bytes) {
        constexpr int kChunk = chunkBytes(Bytes - Offset);
        const auto w = static_cast<Word<kChunk>>(v >> (8 * Offset));
        std::memcpy(out + Offset, &w, kChunk);
        storeGroup<Bytes, Offset + kChunk>(v, out);
    }
}

template <int D>
inline void pack8(const std::int16_t* v, std::uint8_t* out) {
    Group acc = 0;
    for (int i = 0; i < 8; ++i)
        acc |= static_cast<Group>(static_cast<std::uint16_t>(v[i])) << (D * i);
    storeGroup<D>(acc, out);
}

template <int D>
inline void unpack8(const std::uint8_t* in, std::int16_t* v) {
    const Group acc = loadGroup<D>(in);
    for (int i = 0; i < 8; ++i)
        v[i] = static_cast<std::int16_t>((acc >> (D * i)) & ((1U << D) - 1));
}

// ByteEncode12 of an NTT-domain polynomial (split layout), coefficients in [0, q).
void encode12(const Poly& p, std::uint8_t* out) {
    constexpr std::size_t kH = kN / 2;
    for (std::size_t i = 0; i < kH; i += 4) {
        const std::int16_t v[8] = {p.c[i],     p.c[kH + i],     p.c[i + 1], p.c[kH + i + 1],
                                   p.c[i + 2], p.c[kH + i + 2], p.c[i + 3], p.c[kH + i + 3]};
        pack8<12>(v, out + 3 * i);
    }
}

// The 12-bit values of ByteDecode12, before reduction, into the split layout; six bytes
// (two pairs) at a time.
void decode12Raw(Poly& p, const std::uint8_t* in) {
    constexpr std::size_t kH = kN / 2;
    for (std::size_t i = 0; i < kH; i += 2) {
        const auto v = static_cast<std::uint64_t>(loadGroup<6>(in + 3 * i));
        p.c[i] = static_cast<std::int16_t>(v & 0xFFF);
        p.c[kH + i] = static_cast<std::int16_t>((v >> 12) & 0xFFF);
        p.c[i + 1] = static_cast<std::int16_t>((v >> 24) & 0xFFF);
        p.c[kH + i + 1] = static_cast<std::int16_t>((v >> 36) & 0xFFF);
    }
}

// ByteDecode12, which reduces mod q; for a secret key that must not branch, hence the
// subtract-and-add-back.
void decode12(Poly& p, const std::uint8_t* in) {
    decode12Raw(p, in);
    for (std::size_t i = 0; i < kN; ++i)
        p.c[i] = addQIfNegative(static_cast<std::int16_t>(p.c[i] - kQ));
}

// The modulus check of an encapsulation key (public), decoding it on the way: every
// 12-bit value below q, so that ByteEncode12(ByteDecode12(ek)) == ek.
bool decodeCheckedKey(const std::uint8_t* ek, PolyVec& tHat) {
    unsigned bad = 0;
    for (Poly& p : tHat) {
        decode12Raw(p, ek);
        ek += kPolyBytes;
        for (std::size_t i = 0; i < kN; ++i) bad |= static_cast<unsigned>(p.c[i] >= kQ);
    }
    return bad == 0;
}

// ByteEncode_D(Compress_D(p)) of a canonical polynomial, eight coefficients at a time
// (nothing secret is left behind in a buffer).
template <int D>
void compressEncode(const Poly& p, std::uint8_t* out) {
    for (std::size_t i = 0; i < kN / 8; ++i) {
        std::int16_t t[8];
        for (std::size_t j = 0; j < 8; ++j)
            t[j] = static_cast<std::int16_t>(compress<D>(p.c[8 * i + j]));
        pack8<D>(t, out + D * i);
    }
}

template <int D>
void decodeDecompress(Poly& p, const std::uint8_t* in) {
    for (std::size_t i = 0; i < kN / 8; ++i) unpack8<D>(in + D * i, p.c + 8 * i);
    for (std::size_t i = 0; i < kN; ++i) p.c[i] = decompress<D>(static_cast<std::uint16_t>(p.c[i]));
}

// p += Decompress_1(ByteDecode_1(m)): (q + 1) / 2 where the message bit is set.
void addMessage(Poly& p, const std::uint8_t* m) {
    for (std::size_t i = 0; i < kN; ++i) {
        const auto bit = static_cast<std::int16_t>((m[i / 8] >> (i % 8)) & 1);
        p.c[i] = static_cast<std::int16_t>(p.c[i] + (-bit & ((kQ + 1) / 2)));
    }
}

void polyToMessage(std::uint8_t* m, const Poly& p) {
    for (std::size_t i = 0; i < 32; ++i) {
        std::uint8_t byte = 0;
        for (std::size_t j = 0; j < 8; ++j) {
            byte = static_cast<std::uint8_t>(byte | (compressBit(p.c[8 * i + j]) << j));
        }
        m[i] = byte;
    }
}

// ---- Hashing over OpenSSL ----------------------------------------------------------------

[[noreturn]] void hashFailure() {
    throw PrimitiveError("ML-KEM-1024 hash computation failed.");
}

enum Algorithm { kSha3_256, kSha3_512, kShake128, kShake256, kAlgorithmCount };

const EVP_MD* fetched(Algorithm a) {
    using crypto::DigestAlgorithm;
    static constexpr DigestAlgorithm kDigests[] = {
        DigestAlgorithm::sha3_256, DigestAlgorithm::sha3_512, DigestAlgorithm::shake128,
        DigestAlgorithm::shake256};
    return crypto::fetchedDigest(kDigests[a]);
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
        const int ok = (a == kShake128 || a == kShake256) ? EVP_DigestFinalXOF(ctx, out, outSize)
                                                          : EVP_DigestFinal_ex(ctx, out, nullptr);
        if (ok != 1) hashFailure();
    }

    // H = SHA3-256
    void h(ByteView in, std::uint8_t out[32]) { digest<1>(kSha3_256, {in}, out, 32); }
    // G = SHA3-512 of a || b
    void g(ByteView a, ByteView b, std::uint8_t out[64]) { digest<2>(kSha3_512, {a, b}, out, 64); }
    // J(z || c) = SHAKE256(z || c, 32)
    void j(ByteView z, ByteView c, std::uint8_t out[32]) { digest<2>(kShake256, {z, c}, out, 32); }
    // PRF_2(s, b) = SHAKE256(s || b, 128)
    void prf(const std::uint8_t seed[32], std::uint8_t nonce, std::uint8_t out[kPrfBytes]) {
        digest<2>(kShake256, {ByteView(seed, 32), ByteView(&nonce, 1)}, out, kPrfBytes);
    }

    // SampleNTT(rho || x || y): the matrix entry A[y][x], in the split layout.
    void sampleNtt(Poly& p, const std::uint8_t rho[32], std::uint8_t x, std::uint8_t y) {
        const std::uint8_t input[34] = {
            rho[0],  rho[1],  rho[2],  rho[3],  rho[4],  rho[5],  rho[6],  rho[7],  rho[8],
            rho[9],  rho[10], rho[11], rho[12], rho[13], rho[14], rho[15], rho[16], rho[17],
            rho[18], rho[19], rho[20], rho[21], rho[22], rho[23], rho[24], rho[25], rho[26],
            rho[27], rho[28], rho[29], rho[30], rho[31], x,       y};
        alignas(64) std::uint8_t buf[kSampleFirstBytes];
        digest<1>(kShake128, {ByteView(input, sizeof(input))}, buf, sizeof(buf));
        Poly sampled;  // in coefficient order
        std::size_t count = parseUniform(sampled, 0, buf, sizeof(buf));
        // Rare: squeeze a longer stream from the start and parse only its new part.
        for (std::size_t size = 2 * kSampleFirstBytes; count < kN; size *= 2) {
            Bytes more(size);
            digest<1>(kShake128, {ByteView(input, sizeof(input))}, more.data(), size);
            count = parseUniform(sampled, count, more.data() + size / 2, size / 2);
        }
        toSplitLayout(p, sampled);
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
    for (std::size_t i = 0; i < kK; ++i) decode12(v[i], in + i * kPolyBytes);
}

// Samples the four CBD polynomials of PRF(seed, first..first+3).
void sampleCbdVec(Hasher& hasher, PolyVec& v, const std::uint8_t seed[32], std::uint8_t first) {
    alignas(64) std::uint8_t buf[kPrfBytes];
    const WipeOnExit wipeBuf(buf);
    for (std::size_t i = 0; i < kK; ++i) {
        hasher.prf(seed, static_cast<std::uint8_t>(first + i), buf);
        sampleCbd2(v[i], buf);
    }
}

// K-PKE.Encrypt(ek, m, r) into ct, with t_hat (canonical) and rho already decoded from ek.
void encrypt(Hasher& hasher, const PolyVec& tHat, const std::uint8_t rho[32],
             const std::uint8_t m[32], const std::uint8_t r[32], std::uint8_t* ct) {
    PolyVec y;
    MulCacheVec yCache;
    Poly a, e, acc;  // e: the error term of the row at hand
    alignas(64) std::uint8_t buf[kPrfBytes];
    const WipeOnExit wipeY(y);
    const WipeOnExit wipeCache(yCache);
    const WipeOnExit wipeE(e);
    const WipeOnExit wipeAcc(acc);
    const WipeOnExit wipeBuf(buf);

    sampleCbdVec(hasher, y, r, 0);
    for (std::size_t i = 0; i < kK; ++i) {
        ntt(y[i]);
        fillMulCache(yCache[i], y[i]);
    }

    // u = NTT^-1(A^T o y_hat) + e1, one row at a time: A^T[i][j] = A[j][i] = SampleNTT(rho||i||j),
    // and e1[i] = CBD(PRF(r, k + i)).
    for (std::size_t i = 0; i < kK; ++i) {
        acc = Poly{};
        for (std::size_t j = 0; j < kK; ++j) {
            hasher.sampleNtt(a, rho, static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(j));
            baseMulAccumulate(acc, a, y[j], yCache[j]);
        }
        invNtt(acc);
        hasher.prf(r, static_cast<std::uint8_t>(kK + i), buf);
        sampleCbd2(e, buf);
        add(acc, e);
        makeCanonical(acc);
        compressEncode<kDu>(acc, ct + i * 32 * kDu);
    }

    // v = NTT^-1(t_hat^T o y_hat) + e2 + Decompress_1(m), with e2 = CBD(PRF(r, 2k)).
    acc = Poly{};
    for (std::size_t j = 0; j < kK; ++j) baseMulAccumulate(acc, tHat[j], y[j], yCache[j]);
    invNtt(acc);
    hasher.prf(r, 2 * kK, buf);
    sampleCbd2(e, buf);
    add(acc, e);
    addMessage(acc, m);
    makeCanonical(acc);
    compressEncode<kDv>(acc, ct + kCtUBytes);
}

// K-PKE.Decrypt(dk_pke, c) into m.
void decrypt(const std::uint8_t* dkPke, const std::uint8_t* ct, std::uint8_t m[32]) {
    PolyVec uHat, sHat;
    MulCacheVec uCache;
    Poly w, v;
    const WipeOnExit wipeS(sHat);
    const WipeOnExit wipeW(w);

    for (std::size_t i = 0; i < kK; ++i) {
        decodeDecompress<kDu>(uHat[i], ct + i * 32 * kDu);
        ntt(uHat[i]);
        fillMulCache(uCache[i], uHat[i]);
    }
    decodeVec12(sHat, dkPke);
    w = Poly{};
    for (std::size_t j = 0; j < kK; ++j) baseMulAccumulate(w, sHat[j], uHat[j], uCache[j]);
    invNtt(w);
    decodeDecompress<kDv>(v, ct + kCtUBytes);
    for (std::size_t i = 0; i < kN; ++i) w.c[i] = static_cast<std::int16_t>(v.c[i] - w.c[i]);
    makeCanonical(w);
    polyToMessage(m, w);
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

    PolyVec sHat, eHat;
    MulCacheVec sCache;
    Poly a, t;
    const WipeOnExit wipeS(sHat);
    const WipeOnExit wipeE(eHat);
    const WipeOnExit wipeCache(sCache);
    const WipeOnExit wipeT(t);
    sampleCbdVec(hasher, sHat, sigma, 0);
    sampleCbdVec(hasher, eHat, sigma, kK);
    for (std::size_t i = 0; i < kK; ++i) {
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
    for (std::size_t i = 0; i < kK; ++i) {
        t = Poly{};
        for (std::size_t j = 0; j < kK; ++j) {
            hasher.sampleNtt(a, rho, static_cast<std::uint8_t>(j), static_cast<std::uint8_t>(i));
            baseMulAccumulate(t, a, sHat[j], sCache[j]);
        }
        // The products carry R^-1: multiplying by R^2 in Montgomery form removes it.
        for (std::size_t n = 0; n < kN; ++n) t.c[n] = fqmul(t.c[n], kMontSquared);
        add(t, eHat[i]);
        makeCanonical(t);
        encode12(t, ek + i * kPolyBytes);
    }
    std::memcpy(ek + kPolyVecBytes, rho, 32);

    for (std::size_t i = 0; i < kK; ++i) {
        makeCanonical(sHat[i]);
        encode12(sHat[i], dk + i * kPolyBytes);
    }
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
    PolyVec tHat;
    return ek.size() == kEncapsulationKeyBytes && decodeCheckedKey(ek.data(), tHat);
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
    PolyVec tHat;
    if (ek.size() != kEncapsulationKeyBytes || !decodeCheckedKey(ek.data(), tHat)) {
        throwInvalidEncapsulationKey();
    }
    const std::uint8_t* rho = ek.data() + kPolyVecBytes;
    Hasher hasher;
    std::uint8_t hashOfEk[32];
    hasher.h(ek, hashOfEk);
    alignas(64) std::uint8_t kr[64];  // K || r
    const WipeOnExit wipeKr(kr);
    hasher.g(ByteView(m.data(), m.size()), ByteView(hashOfEk, 32), kr);

    Encapsulation result;
    result.ciphertext.resize(kCiphertextBytes);
    encrypt(hasher, tHat, rho, m.data(), kr + 32, result.ciphertext.data());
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
    Hasher hasher;
    if (!hashCheckPasses(hasher, dk)) {
        throw PrimitiveError(
            "ML-KEM-1024 decapsulation key is corrupt: the hash of its encapsulation key does "
            "not match.");
    }
    const std::uint8_t* dkPke = dk.data();
    const std::uint8_t* ekPke = dk.data() + kPolyVecBytes;
    const std::uint8_t* h = ekPke + kEncapsulationKeyBytes;
    const std::uint8_t* z = h + 32;

    alignas(64) std::uint8_t m[32];
    alignas(64) std::uint8_t kr[64];  // K' || r'
    alignas(64) std::uint8_t rejection[32];
    alignas(64) std::uint8_t reencrypted[kCiphertextBytes];
    const WipeOnExit wipeM(m);
    const WipeOnExit wipeKr(kr);
    const WipeOnExit wipeRejection(rejection);
    const WipeOnExit wipeReencrypted(reencrypted);

    decrypt(dkPke, c.data(), m);
    hasher.g(ByteView(m, 32), ByteView(h, 32), kr);
    hasher.j(ByteView(z, 32), c, rejection);

    // The ek inside dk has passed no modulus check, so it is decoded with reduction.
    PolyVec tHat;
    decodeVec12(tHat, ekPke);
    encrypt(hasher, tHat, ekPke + kPolyVecBytes, m, kr + 32, reencrypted);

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
