// The portable implementation of K-PKE: plain C++ that the compiler turns into vector
// code of whatever width the build targets.
//
// Every loop is written so that the compiler vectorises it (-O3): the NTT uses
// precomputed powers of zeta = 17 in Montgomery form, and its short last layers run over
// de-interleaved copies. Hashing goes through OpenSSL (Hasher).
#include <cstring>
#include <type_traits>

#include "crypto/mlkem/internal.h"

namespace halvorn::mlkem::detail {
namespace {

// For b = (b0, b1, ...) in the NTT domain: b[2i+1] * gamma_i, shared by every product
// with b (a row of the matrix reuses the same vector four times).
struct alignas(64) MulCache {
    std::int16_t c[kN / 2];
};
using MulCacheVec = std::array<MulCache, kK>;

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

// The modulus check of an encapsulation key (public): every 12-bit value below q, so
// that ByteEncode12(ByteDecode12(ek)) == ek.
bool modulusCheck(const std::uint8_t* ek) noexcept {
    Poly p;
    unsigned bad = 0;
    for (std::size_t i = 0; i < kK; ++i) {
        decode12Raw(p, ek + i * kPolyBytes);
        for (std::size_t n = 0; n < kN; ++n) bad |= static_cast<unsigned>(p.c[n] >= kQ);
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

// SampleNTT(rho || x || y): the matrix entry A[y][x], in the split layout.
void sampleNtt(Hasher& hasher, Poly& p, const std::uint8_t rho[32], std::uint8_t x,
               std::uint8_t y) {
    std::uint8_t input[34];
    std::memcpy(input, rho, 32);
    input[32] = x;
    input[33] = y;
    alignas(64) std::uint8_t buf[kSampleFirstBytes];
    hasher.xof(ByteView(input, sizeof(input)), buf, sizeof(buf));
    Poly sampled;  // in coefficient order
    std::size_t count = parseUniform(sampled, 0, buf, sizeof(buf));
    // Rare: squeeze a longer stream from the start and parse only its new part.
    for (std::size_t size = 2 * kSampleFirstBytes; count < kN; size *= 2) {
        Bytes more(size);
        hasher.xof(ByteView(input, sizeof(input)), more.data(), size);
        count = parseUniform(sampled, count, more.data() + size / 2, size / 2);
    }
    toSplitLayout(p, sampled);
}

// ---- K-PKE --------------------------------------------------------------------------------

void sampleMatrix(Hasher& hasher, const std::uint8_t* rho, bool transposed, Matrix& a,
                  const SideHashes& side) {
    for (std::size_t i = 0; i < kK; ++i) {
        for (std::size_t j = 0; j < kK; ++j) {
            // A[i][j] = SampleNTT(rho || j || i); the transpose swaps the two indices.
            const auto x = static_cast<std::uint8_t>(transposed ? i : j);
            const auto y = static_cast<std::uint8_t>(transposed ? j : i);
            sampleNtt(hasher, a[i][j], rho, x, y);
        }
    }
    if (side.hOutput != nullptr) hasher.h(side.hInput, side.hOutput);
    if (side.jOutput != nullptr) hasher.j(side.jFirst, side.jSecond, side.jOutput);
}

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

void encrypt(Hasher& hasher, const Matrix& aTransposed, const std::uint8_t* ek,
             const std::uint8_t* m, const std::uint8_t* r, std::uint8_t* ct) {
    PolyVec tHat;
    decodeVec12(tHat, ek);
    PolyVec y;
    MulCacheVec yCache;
    Poly e, acc;  // e: the error term of the row at hand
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

    // u = NTT^-1(A^T o y_hat) + e1, one row at a time, with e1[i] = CBD(PRF(r, k + i)).
    for (std::size_t i = 0; i < kK; ++i) {
        acc = Poly{};
        for (std::size_t j = 0; j < kK; ++j) {
            baseMulAccumulate(acc, aTransposed[i][j], y[j], yCache[j]);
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

void decrypt(const std::uint8_t* dkPke, const std::uint8_t* ct, std::uint8_t* m) {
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

void keyGen(Hasher& hasher, const std::uint8_t* rho, const std::uint8_t* sigma,
            std::uint8_t* tHatOut, std::uint8_t* sHatOut) {
    Matrix a;
    sampleMatrix(hasher, rho, /*transposed=*/false, a, {});
    PolyVec sHat, eHat;
    MulCacheVec sCache;
    Poly t;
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

    // t_hat = A o s_hat + e_hat, row by row.
    for (std::size_t i = 0; i < kK; ++i) {
        t = Poly{};
        for (std::size_t j = 0; j < kK; ++j) baseMulAccumulate(t, a[i][j], sHat[j], sCache[j]);
        // The products carry R^-1: multiplying by R^2 in Montgomery form removes it.
        for (std::size_t n = 0; n < kN; ++n) t.c[n] = fqmul(t.c[n], kMontSquared);
        add(t, eHat[i]);
        makeCanonical(t);
        encode12(t, tHatOut + i * kPolyBytes);
    }
    for (std::size_t i = 0; i < kK; ++i) {
        makeCanonical(sHat[i]);
        encode12(sHat[i], sHatOut + i * kPolyBytes);
    }
}

}  // namespace

const KpkeOps& portableKpke() noexcept {
    static constexpr KpkeOps kOps{sampleMatrix, keyGen, encrypt, decrypt, modulusCheck};
    return kOps;
}

}  // namespace halvorn::mlkem::detail
