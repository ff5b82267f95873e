// Keccak-f[1600] four times at once in AVX2 (FIPS 202): every step of a round is the
// same on each 64-bit lane of a register, so four independent states cost one pass of
// 25 registers. Rotations are two shifts and an OR, except the byte-sized ones (8 and
// 56 bits), which are one byte shuffle.
#include "crypto/mlkem/keccak_x4.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <cstring>
#include <utility>

#include "crypto/bytes.h"

namespace halvorn::mlkem::detail {

#if defined(__x86_64__)
namespace {

#define HALVORN_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

constexpr std::uint64_t kRoundConstants[24] = {
    0x0000000000000001ULL, 0x0000000000008082ULL, 0x800000000000808AULL, 0x8000000080008000ULL,
    0x000000000000808BULL, 0x0000000080000001ULL, 0x8000000080008081ULL, 0x8000000000008009ULL,
    0x000000000000008AULL, 0x0000000000000088ULL, 0x0000000080008009ULL, 0x000000008000000AULL,
    0x000000008000808BULL, 0x800000000000008BULL, 0x8000000000008089ULL, 0x8000000000008003ULL,
    0x8000000000008002ULL, 0x8000000000000080ULL, 0x000000000000800AULL, 0x800000008000000AULL,
    0x8000000080008081ULL, 0x8000000000008080ULL, 0x0000000080000001ULL, 0x8000000080008008ULL};

// The rho rotation of word x + 5y, and where pi moves it: (x, y) -> (y, 2x + 3y).
constexpr int kRho[25] = {0,  1,  62, 28, 27, 36, 44, 6,  55, 20, 3,  10, 43,
                          25, 39, 41, 45, 15, 21, 8,  18, 2,  61, 56, 14};
constexpr std::size_t piTarget(std::size_t i) {
    const std::size_t x = i % 5, y = i / 5;
    return y + 5 * ((2 * x + 3 * y) % 5);
}

template <int N>
HALVORN_AVX2_INLINE __m256i rotateLeft(__m256i x) {
    if constexpr (N == 0) {
        return x;
    } else if constexpr (N == 8) {
        return _mm256_shuffle_epi8(
            x, _mm256_setr_epi8(7, 0, 1, 2, 3, 4, 5, 6, 15, 8, 9, 10, 11, 12, 13, 14, 7, 0, 1, 2, 3,
                                4, 5, 6, 15, 8, 9, 10, 11, 12, 13, 14));
    } else if constexpr (N == 56) {
        return _mm256_shuffle_epi8(
            x, _mm256_setr_epi8(1, 2, 3, 4, 5, 6, 7, 0, 9, 10, 11, 12, 13, 14, 15, 8, 1, 2, 3, 4, 5,
                                6, 7, 0, 9, 10, 11, 12, 13, 14, 15, 8));
    } else {
        return _mm256_or_si256(_mm256_slli_epi64(x, N), _mm256_srli_epi64(x, 64 - N));
    }
}

// rho and pi together, with theta's column parities d applied on the way.
template <std::size_t... I>
HALVORN_AVX2_INLINE void rhoPi(__m256i* b, const __m256i* a, const __m256i* d,
                               std::index_sequence<I...>) {
    ((b[piTarget(I)] = rotateLeft<kRho[I]>(_mm256_xor_si256(a[I], d[I % 5]))), ...);
}

HALVORN_AVX2_INLINE void round(__m256i* a, std::uint64_t roundConstant) {
    __m256i c[5], d[5], b[25];
    for (std::size_t x = 0; x < 5; ++x) {
        c[x] = _mm256_xor_si256(_mm256_xor_si256(_mm256_xor_si256(a[x], a[x + 5]),
                                                 _mm256_xor_si256(a[x + 10], a[x + 15])),
                                a[x + 20]);
    }
    for (std::size_t x = 0; x < 5; ++x) {
        d[x] = _mm256_xor_si256(c[(x + 4) % 5], rotateLeft<1>(c[(x + 1) % 5]));
    }
    rhoPi(b, a, d, std::make_index_sequence<25>{});
    for (std::size_t y = 0; y < 25; y += 5) {
        for (std::size_t x = 0; x < 5; ++x) {
            a[y + x] = _mm256_xor_si256(
                b[y + x], _mm256_andnot_si256(b[y + (x + 1) % 5], b[y + (x + 2) % 5]));
        }
    }
    a[0] = _mm256_xor_si256(a[0], _mm256_set1_epi64x(static_cast<long long>(roundConstant)));
}

}  // namespace

// Two rounds per pass: fully unrolled, the code is larger and no faster.
__attribute__((target("avx2"))) void keccakF1600x4(KeccakX4State& state) noexcept {
    __m256i a[25];
    auto* rows = reinterpret_cast<__m256i*>(state.lanes);
    for (std::size_t i = 0; i < 25; ++i) a[i] = _mm256_load_si256(rows + i);
#pragma GCC unroll 2
    for (std::size_t r = 0; r < 24; ++r) round(a, kRoundConstants[r]);
    for (std::size_t i = 0; i < 25; ++i) _mm256_store_si256(rows + i, a[i]);
}

#else

void keccakF1600x4(KeccakX4State&) noexcept {
    __builtin_trap();  // never chosen: only x86-64 builds have the AVX2 implementation
}

#endif

namespace {

// XORs `size` bytes (at most one block) into sponge j, from byte 0 of its state.
void xorIn(KeccakX4State& state, std::size_t j, const std::uint8_t* in, std::size_t size) {
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, in + i, 8);
        state.lanes[i / 8][j] ^= w;
    }
    for (; i < size; ++i) state.lanes[i / 8][j] ^= std::uint64_t{in[i]} << (8 * (i % 8));
}

void xorByte(KeccakX4State& state, std::size_t j, std::size_t at, std::uint8_t byte) {
    state.lanes[at / 8][j] ^= std::uint64_t{byte} << (8 * (at % 8));
}

}  // namespace

KeccakX4::KeccakX4(std::size_t rate, std::uint8_t suffix, const std::uint8_t* const in[4],
                   std::size_t length) noexcept
    : rate_(rate) {
    std::size_t done = 0;
    for (; length - done >= rate; done += rate) {
        for (std::size_t j = 0; j < 4; ++j) xorIn(state_, j, in[j] + done, rate);
        keccakF1600x4(state_);
    }
    for (std::size_t j = 0; j < 4; ++j) {
        xorIn(state_, j, in[j] + done, length - done);
        xorByte(state_, j, length - done, suffix);
        xorByte(state_, j, rate - 1, 0x80);
    }
}

KeccakX4::~KeccakX4() {
    secureWipe(&state_, sizeof(state_));
}

void KeccakX4::squeezeBlocks(std::uint8_t* const out[4], std::size_t blocks) noexcept {
    for (std::size_t b = 0; b < blocks; ++b) {
        keccakF1600x4(state_);
        for (std::size_t j = 0; j < 4; ++j) {
            std::uint8_t* o = out[j] + b * rate_;
            for (std::size_t i = 0; i < rate_ / 8; ++i)
                std::memcpy(o + 8 * i, &state_.lanes[i][j], 8);
        }
    }
}

}  // namespace halvorn::mlkem::detail
