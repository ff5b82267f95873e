// Keccak-f[1600] four times at once in AVX2 (FIPS 202): every step of a round is the
// same on each 64-bit lane of a register, so four independent states cost one pass of
// 25 registers. Rotations are two shifts and an OR, except the byte-sized ones (8 and
// 56 bits), which are one byte shuffle.
#include "crypto/mlkem/keccak_x4.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <cstring>
#include <utility>

#include "crypto/mlkem/internal.h"

namespace halvorn::mlkem::detail {

constexpr std::size_t kMaxRate = 168;
void transposeOut(const KeccakX4State& state, std::uint8_t (*out)[kMaxRate]) noexcept;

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

// The first `rate` bytes of each of the four states, one after the other: word i of
// sponge j to out[j] + 8i. Four rows at a time are a 4 x 4 transpose of 64-bit words.
__attribute__((target("avx2"))) void transposeOut(const KeccakX4State& state,
                                                  std::uint8_t (*out)[kMaxRate]) noexcept {
    const auto* rows = reinterpret_cast<const __m256i*>(state.lanes);
    std::size_t i = 0;
    for (; i + 4 <= kMaxRate / 8; i += 4) {
        const __m256i r0 = _mm256_load_si256(rows + i), r1 = _mm256_load_si256(rows + i + 1),
                      r2 = _mm256_load_si256(rows + i + 2), r3 = _mm256_load_si256(rows + i + 3);
        const __m256i t0 = _mm256_unpacklo_epi64(r0, r1), t1 = _mm256_unpackhi_epi64(r0, r1),
                      t2 = _mm256_unpacklo_epi64(r2, r3), t3 = _mm256_unpackhi_epi64(r2, r3);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out[0] + 8 * i),
                            _mm256_permute2x128_si256(t0, t2, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out[1] + 8 * i),
                            _mm256_permute2x128_si256(t1, t3, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out[2] + 8 * i),
                            _mm256_permute2x128_si256(t0, t2, 0x31));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out[3] + 8 * i),
                            _mm256_permute2x128_si256(t1, t3, 0x31));
    }
    for (; i < kMaxRate / 8; ++i) {
        for (std::size_t j = 0; j < 4; ++j) std::memcpy(out[j] + 8 * i, &state.lanes[i][j], 8);
    }
}

#else

void transposeOut(const KeccakX4State&, std::uint8_t (*)[kMaxRate]) noexcept {
    __builtin_trap();
}

void keccakF1600x4(KeccakX4State&) noexcept {
    __builtin_trap();  // never chosen: only x86-64 builds have the AVX2 implementation
}

#endif

namespace {

// Where a lane is in its job: absorbing until the padded last block is in, then squeezing.
struct Lane {
    const SpongeJob* job = nullptr;
    std::size_t absorbed = 0;
    bool padded = false;
    std::size_t squeezed = 0;
};

void clearLane(KeccakX4State& state, std::size_t j) {
    for (auto& row : state.lanes) row[j] = 0;
}

// XORs the job's next input block into sponge j: a full block while one is left, else the
// rest with the suffix and the final bit of the padding.
void absorbNext(KeccakX4State& state, std::size_t j, Lane& lane, std::uint8_t* block) {
    const SpongeJob& job = *lane.job;
    const std::size_t total = job.first.size() + job.second.size();
    const std::size_t n = std::min(job.rate, total - lane.absorbed);
    // A whole block inside one part is read in place.
    const std::uint8_t* whole = nullptr;
    if (n == job.rate && lane.absorbed + n <= job.first.size()) {
        whole = job.first.data() + lane.absorbed;
    } else if (n == job.rate && lane.absorbed >= job.first.size()) {
        whole = job.second.data() + (lane.absorbed - job.first.size());
    }
    if (whole != nullptr) {
        for (std::size_t i = 0; i < job.rate / 8; ++i) {
            std::uint64_t w;
            std::memcpy(&w, whole + 8 * i, 8);
            state.lanes[i][j] ^= w;
        }
        lane.absorbed += n;
        return;
    }
    std::memset(block, 0, job.rate);
    // The n bytes from offset `absorbed` of first || second.
    std::size_t from = lane.absorbed, copied = 0;
    if (from < job.first.size()) {
        copied = std::min(n, job.first.size() - from);
        std::memcpy(block, job.first.data() + from, copied);
        from = job.first.size();
    }
    if (copied < n)
        std::memcpy(block + copied, job.second.data() + (from - job.first.size()), n - copied);
    lane.absorbed += n;
    if (n < job.rate) {
        block[n] ^= job.suffix;
        block[job.rate - 1] ^= 0x80;
        lane.padded = true;
    }
    for (std::size_t i = 0; i < job.rate / 8; ++i) {
        std::uint64_t w;
        std::memcpy(&w, block + 8 * i, 8);
        state.lanes[i][j] ^= w;
    }
}

// The next output block of sponge j (from the transposed state), or what is left of the
// job's output.
void squeezeNext(const std::uint8_t* bytes, Lane& lane) {
    const SpongeJob& job = *lane.job;
    const std::size_t n = std::min(job.rate, job.outLength - lane.squeezed);
    std::memcpy(job.out + lane.squeezed, bytes, n);
    lane.squeezed += n;
}

}  // namespace

void runSpongeJobs(std::span<const SpongeJob> jobs) noexcept {
    KeccakX4State state{};
    alignas(8) std::uint8_t block[kMaxRate];
    alignas(32) std::uint8_t squeezed[4][kMaxRate];
    Lane lanes[4];
    std::size_t next = 0;
    auto startNext = [&](std::size_t j) {
        clearLane(state, j);
        lanes[j] = Lane{};
        if (next < jobs.size()) {
            lanes[j].job = &jobs[next++];
            absorbNext(state, j, lanes[j], block);
        }
    };
    for (std::size_t j = 0; j < 4; ++j) startNext(j);
    while (lanes[0].job != nullptr || lanes[1].job != nullptr || lanes[2].job != nullptr ||
           lanes[3].job != nullptr) {
        keccakF1600x4(state);
        bool anySqueezing = false;
        for (const Lane& lane : lanes) anySqueezing = anySqueezing || lane.padded;
        if (anySqueezing) transposeOut(state, squeezed);
        for (std::size_t j = 0; j < 4; ++j) {
            Lane& lane = lanes[j];
            if (lane.job == nullptr) continue;
            if (!lane.padded) {
                absorbNext(state, j, lane, block);
                continue;
            }
            if (lane.job->sink != nullptr) {
                if (!lane.job->sink(lane.job->context, squeezed[j])) startNext(j);
                continue;
            }
            squeezeNext(squeezed[j], lane);
            if (lane.squeezed == lane.job->outLength) startNext(j);
        }
    }
    wipe(&state, sizeof(state));
    wipe(block, sizeof(block));
    wipe(squeezed, sizeof(squeezed));
}

}  // namespace halvorn::mlkem::detail
