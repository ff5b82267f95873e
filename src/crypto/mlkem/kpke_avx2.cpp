// The AVX2 implementation of K-PKE: sixteen 16-bit coefficients per register, the same
// Montgomery and Barrett arithmetic as the portable code, and the four-way Keccak for
// the matrix rows and the noise.
//
// Only the functions marked with the target attribute use AVX2, so the rest of the
// program still runs on CPUs without it; avx2Kpke() hands this table out only after
// CPUID (and the operating system's XCR0) has said yes.
//
// Layout: a polynomial in the NTT domain is in the split layout of internal.h (register
// k holds the even coefficients 32k, 32k + 2, ..., register 8 + k the odd ones), so the
// base-case products are plain register operations. The NTT reaches that layout by
// regrouping each 32-coefficient block between its last layers: 128-bit halves for the
// layer of span 8, 64-bit words for span 4, 32-bit words for span 2, then 16-bit words to
// part the pairs. The inverse undoes the same moves in reverse order.
//
// Nothing branches on or indexes by secret data: the only data-dependent branches and
// table look-ups are in the rejection sampling of the matrix, whose input is public.
#include <cstring>

#include "crypto/mlkem/internal.h"
#include "crypto/mlkem/keccak_x4.h"

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace halvorn::mlkem::detail {

#if defined(__x86_64__)
namespace {

#define HALVORN_AVX2 __attribute__((target("avx2")))
#define HALVORN_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

using V = __m256i;

// ---- Constants ----------------------------------------------------------------------------

constexpr std::int16_t qinvTimes(std::int16_t x) {
    return mullo(x, kQInv);
}

// zeta and zeta q^-1 mod 2^16 for every entry of kZetas: with the second precomputed, a
// Montgomery product by a constant takes three multiplications instead of four.
inline constexpr std::array<std::int16_t, 128> kZetasQinv = [] {
    std::array<std::int16_t, 128> z{};
    for (std::size_t i = 0; i < 128; ++i) z[i] = qinvTimes(kZetas[i]);
    return z;
}();

// gamma_i of the base-case products, and times q^-1 mod 2^16, aligned for register loads.
struct alignas(32) GammaTable {
    std::int16_t gamma[128];
    std::int16_t gammaQinv[128];
};
inline constexpr GammaTable kGammaTable = [] {
    GammaTable g{};
    for (std::size_t i = 0; i < 128; ++i) {
        g.gamma[i] = kGammas[i];
        g.gammaQinv[i] = qinvTimes(kGammas[i]);
    }
    return g;
}();

// Per 32-coefficient block k, the zetas of the layers with spans 8, 4 and 2, one per
// 16-bit lane in the order the regrouped registers hold the butterflies (see ntt()).
struct alignas(32) LaneZetas {
    std::int16_t zeta[16];
    std::int16_t zetaQinv[16];
};
struct BlockZetas {
    LaneZetas span8, span4, span2;
};

constexpr LaneZetas laneZetas(const std::array<std::size_t, 16>& index) {
    LaneZetas z{};
    for (std::size_t l = 0; l < 16; ++l) {
        z.zeta[l] = kZetas[index[l]];
        z.zetaQinv[l] = kZetasQinv[index[l]];
    }
    return z;
}

// The forward transform walks kZetas up from 128/span, the inverse down from 256/span - 1
// (as zetaIndex does in the portable code); `block` counts the butterfly groups of the
// layer across the whole polynomial.
constexpr std::size_t layerZeta(std::size_t span, bool inverse, std::size_t block) {
    return inverse ? 256 / span - 1 - block : 128 / span + block;
}

constexpr BlockZetas blockZetas(std::size_t k, bool inverse) {
    std::array<std::size_t, 16> s8{}, s4{}, s2{};
    for (std::size_t l = 0; l < 16; ++l) {
        s8[l] = layerZeta(8, inverse, 2 * k + l / 8);  // 128-bit halves
        s4[l] = layerZeta(4, inverse, 4 * k + l / 4);  // 64-bit words
        s2[l] = layerZeta(2, inverse, 8 * k + l / 2);  // 32-bit words
    }
    return {laneZetas(s8), laneZetas(s4), laneZetas(s2)};
}

template <bool Inverse>
inline constexpr std::array<BlockZetas, 8> kBlockZetas = [] {
    std::array<BlockZetas, 8> z{};
    for (std::size_t k = 0; k < 8; ++k) z[k] = blockZetas(k, Inverse);
    return z;
}();

// Compress_D by a multiply-high estimate of floor(2^D x / q) (never more than one too
// small), corrected from the remainder, which the 16-bit lanes hold exactly: the
// rounding adds 1 for a remainder above q/2 and 2 above 3q/2. This scalar model of the
// vector code is checked against Compress_D for every x.
template <int D>
inline constexpr std::uint16_t kCompressMagic = static_cast<std::uint16_t>((1U << (12 + D)) / kQ);

template <int D>
constexpr std::uint16_t compressModel(std::uint16_t x) {
    const auto estimate =
        static_cast<std::uint16_t>((static_cast<std::uint32_t>(x << 4) * kCompressMagic<D>) >> 16);
    const auto remainder = static_cast<std::int16_t>(static_cast<std::uint16_t>(x << D) -
                                                     static_cast<std::uint16_t>(estimate * kQ));
    const int rounded = estimate + (remainder > kQ / 2) + (remainder > kQ + kQ / 2);
    return static_cast<std::uint16_t>(rounded & ((1 << D) - 1));
}

template <int D>
constexpr bool compressModelIsExact() {
    for (int x = 0; x < kQ; ++x) {
        const auto v = static_cast<std::uint16_t>(x);
        if (compressModel<D>(v) != compress<D>(static_cast<std::int16_t>(x))) return false;
    }
    return true;
}
static_assert(compressModelIsExact<kDu>() && compressModelIsExact<kDv>());

// Rejection sampling keeps the accepted candidates of 8 with one byte shuffle: entry m
// moves the 16-bit lanes whose bit is set in m to the front, and counts them.
struct CompactTable {
    alignas(16) std::uint8_t shuffle[256][16];
    std::uint8_t count[256];
};
inline constexpr CompactTable kCompact = [] {
    CompactTable t{};
    for (unsigned m = 0; m < 256; ++m) {
        std::size_t n = 0;
        for (unsigned lane = 0; lane < 8; ++lane) {
            if ((m >> lane) & 1) {
                t.shuffle[m][2 * n] = static_cast<std::uint8_t>(2 * lane);
                t.shuffle[m][2 * n + 1] = static_cast<std::uint8_t>(2 * lane + 1);
                ++n;
            }
        }
        for (std::size_t i = 2 * n; i < 16; ++i) t.shuffle[m][i] = 0x80;
        t.count[m] = static_cast<std::uint8_t>(n);
    }
    return t;
}();

// ---- Register arithmetic -------------------------------------------------------------------

HALVORN_AVX2_INLINE V set16(std::int16_t x) {
    return _mm256_set1_epi16(x);
}
HALVORN_AVX2_INLINE V load(const std::int16_t* p) {
    return _mm256_load_si256(reinterpret_cast<const V*>(p));
}
HALVORN_AVX2_INLINE void store(std::int16_t* p, V v) {
    _mm256_store_si256(reinterpret_cast<V*>(p), v);
}

// a b R^-1 in (-q, q) for |a b| < q 2^15, with bQinv = b q^-1 mod 2^16 (fqmul).
HALVORN_AVX2_INLINE V mulMont(V a, V b, V bQinv) {
    const V t = _mm256_mullo_epi16(a, bQinv);
    return _mm256_sub_epi16(_mm256_mulhi_epi16(a, b), _mm256_mulhi_epi16(t, set16(kQ)));
}

// barrettReduce: a representative in [-q/2, q/2].
HALVORN_AVX2_INLINE V barrett(V a) {
    constexpr std::int16_t v = ((1 << 26) + kQ / 2) / kQ;
    const V t =
        _mm256_srai_epi16(_mm256_add_epi16(_mm256_mulhi_epi16(a, set16(v)), set16(1 << 9)), 10);
    return _mm256_sub_epi16(a, _mm256_mullo_epi16(t, set16(kQ)));
}

// The representative in [0, q).
HALVORN_AVX2_INLINE V canonical(V a) {
    const V r = barrett(a);
    return _mm256_add_epi16(r, _mm256_and_si256(_mm256_srai_epi16(r, 15), set16(kQ)));
}

HALVORN_AVX2_INLINE V zeta(std::size_t i) {
    return set16(kZetas[i]);
}
HALVORN_AVX2_INLINE V zetaQinv(std::size_t i) {
    return set16(kZetasQinv[i]);
}

// (lo, hi) -> (lo + zeta hi, lo - zeta hi)
HALVORN_AVX2_INLINE void butterfly(V& lo, V& hi, V z, V zq) {
    const V t = mulMont(hi, z, zq);
    hi = _mm256_sub_epi16(lo, t);
    lo = _mm256_add_epi16(lo, t);
}
// (lo, hi) -> (lo + hi, zeta (hi - lo))
HALVORN_AVX2_INLINE void invButterfly(V& lo, V& hi, V z, V zq) {
    const V t = lo;
    lo = _mm256_add_epi16(t, hi);
    hi = mulMont(_mm256_sub_epi16(hi, t), z, zq);
}
HALVORN_AVX2_INLINE void butterfly(V& lo, V& hi, const LaneZetas& z) {
    butterfly(lo, hi, load(z.zeta), load(z.zetaQinv));
}
HALVORN_AVX2_INLINE void invButterfly(V& lo, V& hi, const LaneZetas& z) {
    invButterfly(lo, hi, load(z.zeta), load(z.zetaQinv));
}

// The regroupings of a block's two registers x and y. Each is its own inverse.
// 32-bit words: x = (x0, y0, x2, y2, ...), y = (x1, y1, x3, y3, ...).
HALVORN_AVX2_INLINE void swapOdd32(V& x, V& y) {
    const V a = _mm256_blend_epi32(x, _mm256_slli_epi64(y, 32), 0xAA);
    y = _mm256_blend_epi32(_mm256_srli_epi64(x, 32), y, 0xAA);
    x = a;
}
// 16-bit words, the same pattern one size down.
HALVORN_AVX2_INLINE void swapOdd16(V& x, V& y) {
    const V a = _mm256_blend_epi16(x, _mm256_slli_epi32(y, 16), 0xAA);
    y = _mm256_blend_epi16(_mm256_srli_epi32(x, 16), y, 0xAA);
    x = a;
}
// 64-bit words.
HALVORN_AVX2_INLINE void swapOdd64(V& x, V& y) {
    const V a = _mm256_unpacklo_epi64(x, y);
    y = _mm256_unpackhi_epi64(x, y);
    x = a;
}
// 128-bit halves.
HALVORN_AVX2_INLINE void swapHalves(V& x, V& y) {
    const V a = _mm256_permute2x128_si256(x, y, 0x20);
    y = _mm256_permute2x128_si256(x, y, 0x31);
    x = a;
}

// ---- NTT -------------------------------------------------------------------------------------

// Block k's last three layers and the regrouping into the split layout. In: x and y hold
// coefficients 32k..32k+15 and 32k+16..32k+31 after the layer of span 16. Following one
// block's first 8 coefficients (c0..c7) through the moves:
//   halves:  x = c0..7 | c16..23          y = c8..15 | c24..31      span 8: x with y
//   64-bit:  x = c0..3 c8..11 | ...       y = c4..7 c12..15 | ...   span 4
//   32-bit:  x = c0 c1 c4 c5 c8 c9 ...    y = c2 c3 c6 c7 ...       span 2
//   16-bit:  x = c0 c2 c4 c6 ...          y = c1 c3 c5 c7 ...       the split layout
HALVORN_AVX2_INLINE void nttLastLayers(V x, V y, std::size_t k, Poly& out) {
    const BlockZetas& z = kBlockZetas<false>[k];
    swapHalves(x, y);
    butterfly(x, y, z.span8);
    swapOdd64(x, y);
    butterfly(x, y, z.span4);
    swapOdd32(x, y);
    butterfly(x, y, z.span2);
    swapOdd16(x, y);
    store(out.c + 16 * k, barrett(x));
    store(out.c + kN / 2 + 16 * k, barrett(y));
}

// NTT (FIPS 203 Algorithm 9), the same layers and bounds as the portable code: inputs
// below q in magnitude, growth below q per layer, a Barrett pass at the end.
HALVORN_AVX2 void ntt(Poly& p) {
    V* v = reinterpret_cast<V*>(p.c);
    // Spans 128 and 64: registers i, i + 4, i + 8, i + 12.
    for (std::size_t i = 0; i < 4; ++i) {
        V a0 = v[i], a1 = v[i + 4], a2 = v[i + 8], a3 = v[i + 12];
        butterfly(a0, a2, zeta(1), zetaQinv(1));
        butterfly(a1, a3, zeta(1), zetaQinv(1));
        butterfly(a0, a1, zeta(2), zetaQinv(2));
        butterfly(a2, a3, zeta(3), zetaQinv(3));
        v[i] = a0;
        v[i + 4] = a1;
        v[i + 8] = a2;
        v[i + 12] = a3;
    }
    // Spans 32 down to 2, a quarter (two blocks) at a time. The split layout sends block
    // k to registers k and 8 + k, which later quarters still have to read: write apart.
    alignas(64) Poly out;
    for (std::size_t h = 0; h < 4; ++h) {
        V a0 = v[4 * h], a1 = v[4 * h + 1], a2 = v[4 * h + 2], a3 = v[4 * h + 3];
        butterfly(a0, a2, zeta(4 + h), zetaQinv(4 + h));
        butterfly(a1, a3, zeta(4 + h), zetaQinv(4 + h));
        butterfly(a0, a1, zeta(8 + 2 * h), zetaQinv(8 + 2 * h));
        butterfly(a2, a3, zeta(9 + 2 * h), zetaQinv(9 + 2 * h));
        nttLastLayers(a0, a1, 2 * h, out);
        nttLastLayers(a2, a3, 2 * h + 1, out);
    }
    std::memcpy(p.c, out.c, sizeof(out.c));
}

// Block k of an NTT-domain polynomial through the inverse layers of spans 2 to 16, back
// in coefficient order (x = 32k..32k+15, y = 32k+16..32k+31): the moves of
// nttLastLayers in reverse, with the Barrett passes of the portable invNtt before and
// after.
HALVORN_AVX2_INLINE void invNttFirstLayers(const Poly& in, std::size_t k, V& x, V& y) {
    const BlockZetas& z = kBlockZetas<true>[k];
    x = barrett(load(in.c + 16 * k));
    y = barrett(load(in.c + kN / 2 + 16 * k));
    swapOdd16(x, y);
    invButterfly(x, y, z.span2);
    swapOdd32(x, y);
    invButterfly(x, y, z.span4);
    swapOdd64(x, y);
    invButterfly(x, y, z.span8);
    swapHalves(x, y);
    invButterfly(x, y, zeta(15 - k), zetaQinv(15 - k));
    x = barrett(x);
    y = barrett(y);
}

// NTT^-1 (Algorithm 10) of an accumulated product (below 8q, carrying R^-1), ending with
// the scaling by R^2/128: the plain polynomial, below q in magnitude.
HALVORN_AVX2 void invNtt(Poly& p) {
    alignas(64) Poly mid;
    V* v = reinterpret_cast<V*>(mid.c);
    for (std::size_t h = 0; h < 4; ++h) {
        V a0, a1, a2, a3;
        invNttFirstLayers(p, 2 * h, a0, a1);
        invNttFirstLayers(p, 2 * h + 1, a2, a3);
        invButterfly(a0, a2, zeta(7 - h), zetaQinv(7 - h));
        invButterfly(a1, a3, zeta(7 - h), zetaQinv(7 - h));
        v[4 * h] = a0;
        v[4 * h + 1] = a1;
        v[4 * h + 2] = a2;
        v[4 * h + 3] = a3;
    }
    V* out = reinterpret_cast<V*>(p.c);
    const V scale = set16(kInvNttScale), scaleQinv = set16(qinvTimes(kInvNttScale));
    for (std::size_t i = 0; i < 4; ++i) {
        V a0 = v[i], a1 = v[i + 4], a2 = v[i + 8], a3 = v[i + 12];
        invButterfly(a0, a1, zeta(3), zetaQinv(3));
        invButterfly(a2, a3, zeta(2), zetaQinv(2));
        invButterfly(a0, a2, zeta(1), zetaQinv(1));
        invButterfly(a1, a3, zeta(1), zetaQinv(1));
        out[i] = mulMont(a0, scale, scaleQinv);
        out[i + 4] = mulMont(a1, scale, scaleQinv);
        out[i + 8] = mulMont(a2, scale, scaleQinv);
        out[i + 12] = mulMont(a3, scale, scaleQinv);
    }
}

// ---- Products in the NTT domain --------------------------------------------------------------

// The right-hand operand b of products, prepared once for its reuses: b itself (filled
// in by the caller), b1 gamma for each pair, and both times q^-1 mod 2^16.
struct alignas(64) Prepared {
    Poly b;
    std::int16_t bQinv[kN];
    std::int16_t b1Gamma[kN / 2], b1GammaQinv[kN / 2];
};
using PreparedVec = std::array<Prepared, kK>;

HALVORN_AVX2 void prepare(Prepared& p) {
    const V qinv = set16(kQInv);
    for (std::size_t m = 0; m < 8; ++m) {
        const V b0 = load(p.b.c + 16 * m), b1 = load(p.b.c + kN / 2 + 16 * m);
        const V g =
            mulMont(b1, load(kGammaTable.gamma + 16 * m), load(kGammaTable.gammaQinv + 16 * m));
        store(p.bQinv + 16 * m, _mm256_mullo_epi16(b0, qinv));
        store(p.bQinv + kN / 2 + 16 * m, _mm256_mullo_epi16(b1, qinv));
        store(p.b1Gamma + 16 * m, g);
        store(p.b1GammaQinv + 16 * m, _mm256_mullo_epi16(g, qinv));
    }
}

// out = sum over j of a[j] o b[j] (MultiplyNTTs, Algorithm 11), each product
// Montgomery-reduced, so the sum carries R^-1; with a below q and b below q/2 in
// magnitude each term is below 2q and the sum below 8q.
HALVORN_AVX2 void dot(Poly& out, const PolyVec& a, const PreparedVec& b) {
    constexpr std::size_t kH = kN / 2;
    for (std::size_t m = 0; m < 8; ++m) {
        V even = _mm256_setzero_si256(), odd = _mm256_setzero_si256();
        for (std::size_t j = 0; j < kK; ++j) {
            const V a0 = load(a[j].c + 16 * m), a1 = load(a[j].c + kH + 16 * m);
            const V b0 = load(b[j].b.c + 16 * m), b0q = load(b[j].bQinv + 16 * m);
            const V b1 = load(b[j].b.c + kH + 16 * m), b1q = load(b[j].bQinv + kH + 16 * m);
            const V g = load(b[j].b1Gamma + 16 * m), gq = load(b[j].b1GammaQinv + 16 * m);
            even =
                _mm256_add_epi16(even, _mm256_add_epi16(mulMont(a0, b0, b0q), mulMont(a1, g, gq)));
            odd =
                _mm256_add_epi16(odd, _mm256_add_epi16(mulMont(a0, b1, b1q), mulMont(a1, b0, b0q)));
        }
        store(out.c + 16 * m, even);
        store(out.c + kH + 16 * m, odd);
    }
}

// ---- Coefficient-wise steps ------------------------------------------------------------------

HALVORN_AVX2 void addTo(Poly& r, const Poly& a) {
    for (std::size_t i = 0; i < kN; i += 16)
        store(r.c + i, _mm256_add_epi16(load(r.c + i), load(a.c + i)));
}

HALVORN_AVX2 void makeCanonical(Poly& p) {
    for (std::size_t i = 0; i < kN; i += 16) store(p.c + i, canonical(load(p.c + i)));
}

// Takes the R^-1 of dot() off: a Montgomery product with R^2.
HALVORN_AVX2 void toPlain(Poly& p) {
    const V f = set16(kMontSquared), fq = set16(qinvTimes(kMontSquared));
    for (std::size_t i = 0; i < kN; i += 16) store(p.c + i, mulMont(load(p.c + i), f, fq));
}

// Registers a (coefficients 0..15 of a block) and b (16..31) into the block's even and
// odd coefficients, for the split layout. `words` is the byte shuffle that puts each
// 128-bit half's four even coefficients before its four odd ones.
HALVORN_AVX2_INLINE void partEvenOdd(V a, V b, V& even, V& odd) {
    // a = e0..e3 o0..o3 | e4..e7 o4..o7, b = e8..e11 o8..o11 | e12..e15 o12..o15
    even = _mm256_permute4x64_epi64(_mm256_unpacklo_epi64(a, b), 0xD8);
    odd = _mm256_permute4x64_epi64(_mm256_unpackhi_epi64(a, b), 0xD8);
}

// The NTT-domain layout from kN values in coefficient order (for the sampled matrix).
HALVORN_AVX2 void toSplitLayout(Poly& out, const std::int16_t* in) {
    const V evensFirst = _mm256_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15, 0,
                                          1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15);
    for (std::size_t k = 0; k < 8; ++k) {
        const V a = _mm256_shuffle_epi8(load(in + 32 * k), evensFirst);
        const V b = _mm256_shuffle_epi8(load(in + 32 * k + 16), evensFirst);
        V even, odd;
        partEvenOdd(a, b, even, odd);
        store(out.c + 16 * k, even);
        store(out.c + kN / 2 + 16 * k, odd);
    }
}

// ---- Sampling --------------------------------------------------------------------------------

// SamplePolyCBD_2 over 128 bytes of PRF output, into coefficient order. Byte i gives
// coefficients 2i (low nibble) and 2i + 1 (high nibble); a nibble's value is the sum of
// its two low bits minus the sum of its two high bits, formed as a + 2 - b (in [0, 4],
// so no nibble borrows from its neighbour) and shifted back after the split.
HALVORN_AVX2 void sampleCbd2(Poly& p, const std::uint8_t* bytes) {
    const V m55 = _mm256_set1_epi8(0x55), m33 = _mm256_set1_epi8(0x33),
            m0f = _mm256_set1_epi8(0x0F), twos = _mm256_set1_epi8(0x22), two = _mm256_set1_epi8(2);
    for (std::size_t i = 0; i < 4; ++i) {
        const V x = _mm256_loadu_si256(reinterpret_cast<const V*>(bytes + 32 * i));
        // Bit pairs summed: per nibble, a in bits 0-1 and b in bits 2-3.
        const V t = _mm256_add_epi8(_mm256_and_si256(x, m55),
                                    _mm256_and_si256(_mm256_srli_epi16(x, 1), m55));
        const V d = _mm256_sub_epi8(_mm256_add_epi8(_mm256_and_si256(t, m33), twos),
                                    _mm256_and_si256(_mm256_srli_epi16(t, 2), m33));
        const V lo = _mm256_and_si256(d, m0f);
        const V hi = _mm256_and_si256(_mm256_srli_epi16(d, 4), m0f);
        // Interleaved per 128-bit half: first = coefficients 0..15 | 32..47, second =
        // 16..31 | 48..63 of this group of 64.
        const V first = _mm256_sub_epi8(_mm256_unpacklo_epi8(lo, hi), two);
        const V second = _mm256_sub_epi8(_mm256_unpackhi_epi8(lo, hi), two);
        std::int16_t* out = p.c + 64 * i;
        store(out, _mm256_cvtepi8_epi16(_mm256_castsi256_si128(first)));
        store(out + 16, _mm256_cvtepi8_epi16(_mm256_castsi256_si128(second)));
        store(out + 32, _mm256_cvtepi8_epi16(_mm256_extracti128_si256(first, 1)));
        store(out + 48, _mm256_cvtepi8_epi16(_mm256_extracti128_si256(second, 1)));
    }
}

// Jobs for PRF(seed, first + i), i below `count` (at most 2k + 1), kPrfBytes each into
// out[i]; `nonces` holds their input bytes until the jobs have run.
void addPrfJobs(SpongeJob* jobs, std::size_t& n, std::uint8_t (*out)[kPrfBytes],
                std::uint8_t* nonces, const std::uint8_t* seed, std::uint8_t first,
                std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        nonces[i] = static_cast<std::uint8_t>(first + i);
        jobs[n++] = {136, 0x1F, ByteView(seed, 32), ByteView(&nonces[i], 1), out[i], kPrfBytes};
    }
}

// Rejection sampling of SampleNTT over public bytes, from coefficient `count` on, into
// `out`, which has room for kSampleSlack values past kN; returns how many coefficients
// are filled (at most kN: what lands past it is not part of the polynomial). 24 bytes
// give 16 candidates: each 128-bit half takes 12 bytes (8 candidates), keeps those below
// q with one shuffle and stores them. A SHAKE128 block is 7 such steps.
constexpr std::size_t kSampleSlack = 16;
static_assert(kXofBlockBytes % 24 == 0);

HALVORN_AVX2 std::size_t parseUniform(std::int16_t* out, std::size_t count,
                                      const std::uint8_t* bytes, std::size_t size) {
    // Candidate 2g of a half is bytes 3g, 3g+1 (low 12 bits), 2g+1 is 3g+1, 3g+2 (high
    // 12 bits). The upper half is loaded from byte 8, so its 12 bytes start at 4.
    const V spread = _mm256_setr_epi8(0, 1, 1, 2, 3, 4, 4, 5, 6, 7, 7, 8, 9, 10, 10, 11, 4, 5, 5, 6,
                                      7, 8, 8, 9, 10, 11, 11, 12, 13, 14, 14, 15);
    for (std::size_t pos = 0; count < kN && pos + 24 <= size; pos += 24) {
        const V raw = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + pos))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + pos + 8)), 1);
        const V words = _mm256_shuffle_epi8(raw, spread);
        const V d = _mm256_blend_epi16(_mm256_and_si256(words, set16(0x0FFF)),
                                       _mm256_srli_epi16(words, 4), 0xAA);
        const V good = _mm256_cmpgt_epi16(set16(kQ), d);
        const auto mask = static_cast<unsigned>(
            _mm256_movemask_epi8(_mm256_packs_epi16(good, _mm256_setzero_si256())));
        const unsigned lo = mask & 0xFF, hi = (mask >> 16) & 0xFF;
        _mm_storeu_si128(
            reinterpret_cast<__m128i*>(out + count),
            _mm_shuffle_epi8(
                _mm256_castsi256_si128(d),
                _mm_load_si128(reinterpret_cast<const __m128i*>(kCompact.shuffle[lo]))));
        count += kCompact.count[lo];
        _mm_storeu_si128(
            reinterpret_cast<__m128i*>(out + count),
            _mm_shuffle_epi8(
                _mm256_extracti128_si256(d, 1),
                _mm_load_si128(reinterpret_cast<const __m128i*>(kCompact.shuffle[hi]))));
        count += kCompact.count[hi];
    }
    return count < kN ? count : kN;
}

// One matrix entry being sampled: its coefficients in order, with room for what the last
// parsing step stores past kN.
struct SampledEntry {
    alignas(64) std::int16_t coefficients[kN + kSampleSlack];
    std::size_t count = 0;
};

// Takes a SHAKE128 block for an entry; wants more until the entry is full. (Three blocks
// nearly always suffice.)
HALVORN_AVX2 bool parseBlock(void* context, const std::uint8_t* block) {
    auto& entry = *static_cast<SampledEntry*>(context);
    entry.count = parseUniform(entry.coefficients, entry.count, block, kXofBlockBytes);
    return entry.count < kN;
}

// The matrix: one SHAKE128 stream per entry, A[i][j] = SampleNTT(rho || j || i) (the
// transpose swaps the indices), each parsed block by block as it is squeezed. Its jobs go
// into a run together with other sponge jobs.
struct MatrixJobs {
    static constexpr std::size_t kEntries = kK * kK;
    std::uint8_t indices[kEntries][2];
    SampledEntry entries[kEntries];

    void add(SpongeJob* jobs, std::size_t& n, const std::uint8_t* rho, bool transposed) {
        for (std::size_t e = 0; e < kEntries; ++e) {
            const std::size_t i = e / kK, j = e % kK;
            indices[e][0] = static_cast<std::uint8_t>(transposed ? i : j);
            indices[e][1] = static_cast<std::uint8_t>(transposed ? j : i);
            jobs[n++] = {.rate = kXofBlockBytes,
                         .suffix = 0x1F,
                         .first = ByteView(rho, 32),
                         .second = ByteView(indices[e], 2),
                         .sink = parseBlock,
                         .context = &entries[e]};
        }
    }

    HALVORN_AVX2 void finish(Matrix& a) const {
        for (std::size_t e = 0; e < kEntries; ++e) {
            toSplitLayout(a[e / kK][e % kK], entries[e].coefficients);
        }
    }
};

// The matrix and the side hashes in one run of the four-way sponges: the side hashes take
// a lane each while the others work through the entries.
HALVORN_AVX2 void sampleMatrix(Hasher&, const std::uint8_t* rho, bool transposed, Matrix& a,
                               const SideHashes& side) {
    MatrixJobs matrix;
    SpongeJob jobs[2 + MatrixJobs::kEntries];
    std::size_t n = 0;
    if (side.hOutput != nullptr) jobs[n++] = {136, 0x06, side.hInput, {}, side.hOutput, 32};
    if (side.jOutput != nullptr) {
        jobs[n++] = {136, 0x1F, side.jFirst, side.jSecond, side.jOutput, 32};
    }
    matrix.add(jobs, n, rho, transposed);
    runSpongeJobs(std::span<const SpongeJob>(jobs, n));
    matrix.finish(a);
}

// ---- Byte encodings --------------------------------------------------------------------------

// 24 bytes (8 pairs of ByteEncode12) into one register: the even coefficients of the
// first four pairs, their odd ones, then the same for the last four pairs.
HALVORN_AVX2_INLINE V spread12(const std::uint8_t* in) {
    const V raw = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 8)), 1);
    const V words = _mm256_shuffle_epi8(
        raw, _mm256_setr_epi8(0, 1, 3, 4, 6, 7, 9, 10, 1, 2, 4, 5, 7, 8, 10, 11, 4, 5, 7, 8, 10, 11,
                              13, 14, 5, 6, 8, 9, 11, 12, 14, 15));
    return _mm256_blend_epi16(_mm256_and_si256(words, set16(0x0FFF)), _mm256_srli_epi16(words, 4),
                              0xF0);
}

// The 12-bit values of ByteDecode12, before reduction, into the split layout: 48 bytes
// hold pairs 16k..16k+15.
HALVORN_AVX2 void decode12Raw(Poly& p, const std::uint8_t* in) {
    for (std::size_t k = 0; k < 8; ++k) {
        V even, odd;
        partEvenOdd(spread12(in + 48 * k), spread12(in + 48 * k + 24), even, odd);
        store(p.c + 16 * k, even);
        store(p.c + kN / 2 + 16 * k, odd);
    }
}

// ByteDecode12, which reduces mod q (a value below 2^12 is below 2q): subtract q, add it
// back where that went negative.
HALVORN_AVX2 void decode12(Poly& p, const std::uint8_t* in) {
    decode12Raw(p, in);
    for (std::size_t i = 0; i < kN; i += 16) {
        const V r = _mm256_sub_epi16(load(p.c + i), set16(kQ));
        store(p.c + i, _mm256_add_epi16(r, _mm256_and_si256(_mm256_srai_epi16(r, 15), set16(kQ))));
    }
}

// ByteEncode12 of a canonical NTT-domain polynomial (split layout).
HALVORN_AVX2 void encode12(const Poly& p, std::uint8_t* out) {
    // Per pair, even + odd 2^12 in a 32-bit word; its three low bytes are the encoding.
    const V weights = _mm256_set1_epi32(0x10000001);
    const V low3 = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1, 2,
                                    4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    const V packed = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
    for (std::size_t k = 0; k < 8; ++k) {
        const V even = load(p.c + 16 * k), odd = load(p.c + kN / 2 + 16 * k);
        // Pairs 0..3 | 8..11 and 4..7 | 12..15 of the block, 12 bytes per half.
        const V a =
            _mm256_shuffle_epi8(_mm256_madd_epi16(_mm256_unpacklo_epi16(even, odd), weights), low3);
        const V b =
            _mm256_shuffle_epi8(_mm256_madd_epi16(_mm256_unpackhi_epi16(even, odd), weights), low3);
        const V first = _mm256_permutevar8x32_epi32(_mm256_permute2x128_si256(a, b, 0x20), packed);
        const V second = _mm256_permutevar8x32_epi32(_mm256_permute2x128_si256(a, b, 0x31), packed);
        std::uint8_t* o = out + 48 * k;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm256_castsi256_si128(first));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(o + 16), _mm256_extracti128_si256(first, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 24), _mm256_castsi256_si128(second));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(o + 40), _mm256_extracti128_si256(second, 1));
    }
}

// The modulus check: every 12-bit value below q.
HALVORN_AVX2 bool modulusCheck(const std::uint8_t* ek) noexcept {
    alignas(64) Poly p;
    V bad = _mm256_setzero_si256();
    for (std::size_t i = 0; i < kK; ++i) {
        decode12Raw(p, ek + i * kPolyBytes);
        for (std::size_t n = 0; n < kN; n += 16) {
            bad = _mm256_or_si256(bad, _mm256_cmpgt_epi16(load(p.c + n), set16(kQ - 1)));
        }
    }
    return _mm256_testz_si256(bad, bad) != 0;
}

template <int D>
HALVORN_AVX2_INLINE V compressRegister(V x) {
    const V estimate = _mm256_mulhi_epu16(_mm256_slli_epi16(x, 4), set16(kCompressMagic<D>));
    const V remainder =
        _mm256_sub_epi16(_mm256_slli_epi16(x, D), _mm256_mullo_epi16(estimate, set16(kQ)));
    // cmpgt gives -1 where true: subtracting adds the rounding.
    const V rounded =
        _mm256_sub_epi16(_mm256_sub_epi16(estimate, _mm256_cmpgt_epi16(remainder, set16(kQ / 2))),
                         _mm256_cmpgt_epi16(remainder, set16(kQ + kQ / 2)));
    return _mm256_and_si256(rounded, set16((1 << D) - 1));
}

// ByteEncode11(Compress11(p)) of a canonical polynomial: 352 bytes, written 16 at a time
// with 5 bytes of slack after the end (the caller's buffer has room).
HALVORN_AVX2 void compressEncode11(const Poly& p, std::uint8_t* out) {
    const V evenDwords = _mm256_set1_epi64x(0xFFFFFFFF);
    const V byte05 = _mm256_setr_epi8(0, 1, 2, 3, 4, 5, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0,
                                      1, 2, 3, 4, 5, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const V byte914 =
        _mm256_setr_epi8(-1, -1, -1, -1, -1, 9, 10, 11, 12, 13, 14, -1, -1, -1, -1, -1, -1, -1, -1,
                         -1, -1, 9, 10, 11, 12, 13, 14, -1, -1, -1, -1, -1);
    for (std::size_t i = 0; i < kN / 16; ++i) {
        const V c = compressRegister<11>(load(p.c + 16 * i));
        // Pairs into 22 bits, pairs of pairs into 44 bits per 64-bit word ...
        const V w = _mm256_madd_epi16(c, _mm256_set1_epi32(0x08000001));
        const V q = _mm256_or_si256(_mm256_and_si256(w, evenDwords),
                                    _mm256_srli_epi64(_mm256_andnot_si256(evenDwords, w), 10));
        // ... and the upper word moved up by 12 bits, so that after dropping bytes 6..8
        // it continues the lower one at bit 44: 11 bytes per 128-bit half.
        const V s = _mm256_sllv_epi64(q, _mm256_setr_epi64x(0, 12, 0, 12));
        const V bytes =
            _mm256_or_si256(_mm256_shuffle_epi8(s, byte05), _mm256_shuffle_epi8(s, byte914));
        std::uint8_t* o = out + 22 * i;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm256_castsi256_si128(bytes));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 11), _mm256_extracti128_si256(bytes, 1));
    }
}

// ByteEncode5(Compress5(p)) of a canonical polynomial: 160 bytes, written 8 at a time
// with 3 bytes of slack after the end.
HALVORN_AVX2 void compressEncode5(const Poly& p, std::uint8_t* out) {
    const V evenDwords = _mm256_set1_epi64x(0xFFFFFFFF);
    for (std::size_t i = 0; i < kN / 16; ++i) {
        const V c = compressRegister<5>(load(p.c + 16 * i));
        // 10 bits per pair, 20 per 64-bit word, 40 per 128-bit half in its lower word.
        const V w = _mm256_madd_epi16(c, _mm256_set1_epi32(0x00200001));
        const V q = _mm256_or_si256(_mm256_and_si256(w, evenDwords),
                                    _mm256_srli_epi64(_mm256_andnot_si256(evenDwords, w), 22));
        const V h = _mm256_or_si256(q, _mm256_bsrli_epi128(_mm256_slli_epi64(q, 20), 8));
        std::uint8_t* o = out + 10 * i;
        _mm_storel_epi64(reinterpret_cast<__m128i*>(o), _mm256_castsi256_si128(h));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(o + 5), _mm256_extracti128_si256(h, 1));
    }
}

// Eight 11-bit values (11 bytes) as 32-bit words, one 128-bit half holding four:
// coefficient i starts at bit 11i and is read from byte min(11i / 8, 7), so that no word
// reaches past the 11 bytes (the upper half loads its 8 bytes from byte 3).
HALVORN_AVX2_INLINE V unpack11x8(const std::uint8_t* group) {
    const V raw = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(group))),
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(group + 3)), 1);
    const V gather = _mm256_setr_epi8(0, 1, 2, 3, 1, 2, 3, 4, 2, 3, 4, 5, 4, 5, 6, 7, 2, 3, 4, 5, 3,
                                      4, 5, 6, 4, 5, 6, 7, 4, 5, 6, 7);
    const V shifts = _mm256_setr_epi32(0, 3, 6, 1, 4, 7, 10, 21);
    return _mm256_and_si256(_mm256_srlv_epi32(_mm256_shuffle_epi8(raw, gather), shifts),
                            _mm256_set1_epi32(0x7FF));
}

// Decompress11(ByteDecode11(in)) into coefficient order.
HALVORN_AVX2 void decodeDecompress11(Poly& p, const std::uint8_t* in) {
    for (std::size_t i = 0; i < kN / 16; ++i) {
        const V lo = unpack11x8(in + 22 * i), hi = unpack11x8(in + 22 * i + 11);
        // packus interleaves the halves: 0..3, 8..11 | 4..7, 12..15.
        const V words = _mm256_permute4x64_epi64(_mm256_packus_epi32(lo, hi), 0xD8);
        // (y q + 2^10) >> 11 as a rounding multiply-high: (16 y) q 2^-15.
        store(p.c + 16 * i, _mm256_mulhrs_epi16(_mm256_slli_epi16(words, 4), set16(kQ)));
    }
}

// Decompress5(ByteDecode5(in)) into coefficient order. Coefficient i of 16 (10 bytes)
// starts at bit 5i: its two bytes go into a 16-bit lane (the upper half loads from byte
// 2), a multiplication by 2^(11 - 5i mod 8) moves the value to the top, and a shift
// brings it down.
HALVORN_AVX2 void decodeDecompress5(Poly& p, const std::uint8_t* in) {
    const V gather = _mm256_setr_epi8(0, 1, 0, 1, 1, 2, 1, 2, 2, 3, 3, 4, 3, 4, 4, 5, 3, 4, 3, 4, 4,
                                      5, 4, 5, 5, 6, 6, 7, 6, 7, 7, 8);
    const V toTop =
        _mm256_setr_epi16(1 << 11, 1 << 6, 1 << 9, 1 << 4, 1 << 7, 1 << 10, 1 << 5, 1 << 8, 1 << 11,
                          1 << 6, 1 << 9, 1 << 4, 1 << 7, 1 << 10, 1 << 5, 1 << 8);
    for (std::size_t i = 0; i < kN / 16; ++i) {
        const std::uint8_t* group = in + 10 * i;
        const V raw = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(group))),
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(group + 2)), 1);
        const V values =
            _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_shuffle_epi8(raw, gather), toTop), 11);
        // (y q + 2^4) >> 5 as (2^10 y) q 2^-15, rounded.
        store(p.c + 16 * i, _mm256_mulhrs_epi16(_mm256_slli_epi16(values, 10), set16(kQ)));
    }
}

// p += Decompress1(ByteDecode1(m)): (q + 1) / 2 where the message bit is set. Each 16
// coefficients take two message bytes, one bit per lane.
HALVORN_AVX2 void addMessage(Poly& p, const std::uint8_t* m) {
    const V bits = _mm256_setr_epi16(1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096, 8192,
                                     16384, -32768);
    const V half = set16((kQ + 1) / 2);
    for (std::size_t i = 0; i < kN / 16; ++i) {
        std::uint16_t word;
        std::memcpy(&word, m + 2 * i, 2);
        const V set = _mm256_cmpeq_epi16(
            _mm256_and_si256(_mm256_set1_epi16(static_cast<std::int16_t>(word)), bits), bits);
        store(p.c + 16 * i, _mm256_add_epi16(load(p.c + 16 * i), _mm256_and_si256(set, half)));
    }
}

// ByteEncode1(Compress1(p)) of a canonical polynomial: a bit is 1 exactly for a
// coefficient in [833, 2496] (compressBit), tested as x - 833 in [0, 1663].
HALVORN_AVX2 void polyToMessage(std::uint8_t* m, const Poly& p) {
    for (std::size_t i = 0; i < kN / 32; ++i) {
        V inRange[2];
        for (std::size_t h = 0; h < 2; ++h) {
            const V t = _mm256_sub_epi16(load(p.c + 32 * i + 16 * h), set16(833));
            inRange[h] = _mm256_and_si256(_mm256_cmpgt_epi16(set16(1664), t),
                                          _mm256_cmpgt_epi16(t, set16(-1)));
        }
        // packs interleaves the halves: 0..7, 16..23 | 8..15, 24..31.
        const V bytes = _mm256_permute4x64_epi64(_mm256_packs_epi16(inRange[0], inRange[1]), 0xD8);
        const auto bits = static_cast<std::uint32_t>(_mm256_movemask_epi8(bytes));
        std::memcpy(m + 4 * i, &bits, 4);
    }
}

// ---- K-PKE -------------------------------------------------------------------------------

HALVORN_AVX2 void keyGen(Hasher&, const std::uint8_t* rho, const std::uint8_t* sigma,
                         std::uint8_t* tHatOut, std::uint8_t* sHatOut) {
    alignas(32) std::uint8_t noise[2 * kK][kPrfBytes];
    std::uint8_t nonces[2 * kK];
    PreparedVec sHat;
    PolyVec eHat;
    alignas(64) Poly t;
    const WipeOnExit wipeNoise(noise);
    const WipeOnExit wipeS(sHat);
    const WipeOnExit wipeE(eHat);
    const WipeOnExit wipeT(t);
    // The noise of s and e, PRF(sigma, 0 .. 2k - 1), and the matrix in one run.
    Matrix a;
    MatrixJobs matrix;
    SpongeJob jobs[2 * kK + MatrixJobs::kEntries];
    std::size_t n = 0;
    addPrfJobs(jobs, n, noise, nonces, sigma, 0, 2 * kK);
    matrix.add(jobs, n, rho, /*transposed=*/false);
    runSpongeJobs(std::span<const SpongeJob>(jobs, n));
    matrix.finish(a);
    for (std::size_t i = 0; i < kK; ++i) {
        sampleCbd2(sHat[i].b, noise[i]);
        sampleCbd2(eHat[i], noise[kK + i]);
        ntt(sHat[i].b);
        ntt(eHat[i]);
        prepare(sHat[i]);
    }
    // t_hat = A o s_hat + e_hat, row by row.
    for (std::size_t i = 0; i < kK; ++i) {
        dot(t, a[i], sHat);
        toPlain(t);
        addTo(t, eHat[i]);
        makeCanonical(t);
        encode12(t, tHatOut + i * kPolyBytes);
    }
    for (std::size_t i = 0; i < kK; ++i) {
        makeCanonical(sHat[i].b);
        encode12(sHat[i].b, sHatOut + i * kPolyBytes);
    }
}

HALVORN_AVX2 void encrypt(Hasher&, const Matrix& aTransposed, const std::uint8_t* ek,
                          const std::uint8_t* m, const std::uint8_t* r, std::uint8_t* ct) {
    // y, e1 and e2: PRF(r, 0 .. 2k).
    alignas(32) std::uint8_t noise[2 * kK + 1][kPrfBytes];
    PolyVec tHat;
    PreparedVec y;
    alignas(64) Poly acc, e;
    // The encodings write a little past their ends (see compressEncode11): into slack.
    alignas(32) std::uint8_t out[kCiphertextBytes + 16];
    const WipeOnExit wipeNoise(noise);
    const WipeOnExit wipeY(y);
    const WipeOnExit wipeAcc(acc);
    const WipeOnExit wipeE(e);
    const WipeOnExit wipeOut(out);

    for (std::size_t i = 0; i < kK; ++i) decode12(tHat[i], ek + i * kPolyBytes);
    std::uint8_t nonces[2 * kK + 1];
    SpongeJob jobs[2 * kK + 1];
    std::size_t n = 0;
    addPrfJobs(jobs, n, noise, nonces, r, 0, 2 * kK + 1);
    runSpongeJobs(std::span<const SpongeJob>(jobs, n));
    for (std::size_t j = 0; j < kK; ++j) {
        sampleCbd2(y[j].b, noise[j]);
        ntt(y[j].b);
        prepare(y[j]);
    }
    // u = NTT^-1(A^T o y_hat) + e1, row by row.
    for (std::size_t i = 0; i < kK; ++i) {
        dot(acc, aTransposed[i], y);
        invNtt(acc);
        sampleCbd2(e, noise[kK + i]);
        addTo(acc, e);
        makeCanonical(acc);
        compressEncode11(acc, out + i * 32 * kDu);
    }
    // v = NTT^-1(t_hat^T o y_hat) + e2 + Decompress1(m).
    dot(acc, tHat, y);
    invNtt(acc);
    sampleCbd2(e, noise[2 * kK]);
    addTo(acc, e);
    addMessage(acc, m);
    makeCanonical(acc);
    compressEncode5(acc, out + kCtUBytes);
    std::memcpy(ct, out, kCiphertextBytes);
}

HALVORN_AVX2 void decrypt(const std::uint8_t* dkPke, const std::uint8_t* ct, std::uint8_t* m) {
    PolyVec sHat;
    PreparedVec u;
    alignas(64) Poly w, v;
    const WipeOnExit wipeS(sHat);
    const WipeOnExit wipeW(w);
    for (std::size_t i = 0; i < kK; ++i) {
        decodeDecompress11(u[i].b, ct + i * 32 * kDu);
        ntt(u[i].b);
        prepare(u[i]);
        decode12(sHat[i], dkPke + i * kPolyBytes);
    }
    dot(w, sHat, u);
    invNtt(w);
    decodeDecompress5(v, ct + kCtUBytes);
    for (std::size_t i = 0; i < kN; i += 16) {
        store(w.c + i, _mm256_sub_epi16(load(v.c + i), load(w.c + i)));
    }
    makeCanonical(w);
    polyToMessage(m, w);
}

// AVX2 needs the CPU's flag and the operating system's consent: XCR0 must show that it
// saves the SSE and AVX register state (bits 1 and 2), which needs OSXSAVE to read.
bool cpuHasAvx2() noexcept {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0) return false;
    if ((c & bit_OSXSAVE) == 0 || (c & bit_AVX) == 0) return false;
    unsigned xcr0 = 0, xcr0High = 0;
    __asm__("xgetbv" : "=a"(xcr0), "=d"(xcr0High) : "c"(0));
    if ((xcr0 & 0x6) != 0x6) return false;
    if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0) return false;
    return (b & bit_AVX2) != 0;
}

}  // namespace

const KpkeOps* avx2Kpke() noexcept {
    static constexpr KpkeOps kOps{sampleMatrix, keyGen, encrypt, decrypt, modulusCheck};
    static const bool usable = cpuHasAvx2();
    return usable ? &kOps : nullptr;
}

#else

const KpkeOps* avx2Kpke() noexcept {
    return nullptr;
}

#endif

}  // namespace halvorn::mlkem::detail
